#!/bin/sh
# Starts the demo from the folder this launcher is in, whatever the working directory and
# whoever runs it: the program reads its content from data/ beside it and writes nothing.
here=$(dirname "$(readlink -f "$0")")
cd "$here" || exit 1
exec "$here/bin/meridel" "$@"
