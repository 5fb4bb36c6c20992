// Running a program of ours as a child under a file-size limit, the way `ulimit -f` runs it,
// to see what it leaves behind when a write fails half-way. POSIX only.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] with these arguments (no shell): standard output discarded (or written to the
// file `output` names, as a shell's "> output" does), error output in *errors. A
// fileSizeLimit above 0 is the most bytes any file it writes may hold. Returns the exit code,
// or -1 when it could not be run or did not exit.
int runLimited(const std::vector<std::string> &argv, std::string *errors, long long fileSizeLimit = 0,
               const char *output = nullptr);
