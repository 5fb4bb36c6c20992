// Files the tools write: each goes to a temporary name beside its place and is renamed over
// it only when whole, so a reader sees the old file or the new one, never a part; a set of
// files that belong together is renamed only once every one of them is whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
    std::string path;      // where the file goes once whole
    std::string temporary; // the name it is written under until then ("" when none is open)
    std::FILE *file = nullptr;
    int error = 0; // the first write's errno that failed, 0 while all went well
};

// Opens a new temporary file beside `path` (same folder, a hidden name ending in a random
// suffix) for writing; on failure *error says why ("PATH: No such file or directory").
bool output_open(OutputFile *out, const std::string &path, std::string *error);
// Makes an empty temporary beside `path` for another program to write by name (it ends in
// the same extension, so a program that picks the format by it picks the same); commit or
// discard it as one opened here.
bool output_reserve(OutputFile *out, const std::string &path, std::string *error);
// Writes through the file, keeping the system's reason for the first failure.
bool output_write(OutputFile *out, const void *bytes, size_t size);
// Flushes, syncs and closes the temporary, which stays under its temporary name; on any
// failure (an earlier write's included) the temporary is removed and *error says why.
bool output_close(OutputFile *out, std::string *error);
// Closes the temporary as above (when open) and renames it over `path`.
bool output_commit(OutputFile *out, std::string *error);
// Closes and removes the temporary: `path` stays as it was.
void output_discard(OutputFile *out);

// The whole of `bytes` as the file at `path`, or `path` left as it was.
bool output_write_file(const std::string &path, const void *bytes, size_t size, std::string *error);

// One file of a set: its place and its contents.
struct OutputEntry {
    std::string path;
    std::string bytes;
};
// Writes every file of the set to its temporary and renames them over their places only
// when all are whole; on any failure the files are as they were: a rename that fails after
// others went through puts those back (the old files keep a second name until the end).
bool output_write_set(const std::vector<OutputEntry> &files, std::string *error);
