# Gives the data package in the script SCRIPT a UUID made from the package file DATA's
# SHA-256 in place of the random one the packager wrote.
#   cmake -DSCRIPT=meridel.js -DDATA=meridel.data -P package_name.cmake
file(SHA256 ${DATA} hash)
string(REGEX REPLACE "^(........)(....)(....)(....)(............).*" "\\1-\\2-\\3-\\4-\\5" uuid ${hash})
file(READ ${SCRIPT} text)
set(pattern "\"package_uuid\": *\"[0-9a-f-]+\"")
string(REGEX MATCHALL "${pattern}" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SCRIPT}: ${count} package UUIDs, not one")
endif()
string(REGEX REPLACE "${pattern}" "\"package_uuid\":\"${uuid}\"" text "${text}")
file(WRITE ${SCRIPT}.part "${text}")
file(RENAME ${SCRIPT}.part ${SCRIPT})
