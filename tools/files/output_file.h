// Files the tools write: each goes to a temporary name beside its place and is renamed over
// it only when whole, so a reader sees the old file or the new one, never a part; a set of
// files that belong together is renamed only once every one of them is whole.
//
// The place is where the path leads: a symlink is followed (through every link of a chain)
// and its target replaced, the link itself staying as it is. An output that exists and is
// not a regular file (a pipe, a terminal, /dev/stdout, /dev/null) is written directly, with
// no temporary and no rename; opening a pipe waits for its reader, as a shell's ">" does. A
// folder is refused. Nothing but the target is ever replaced or removed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct OutputFile {
    std::string path;      // the name asked for, as the messages give it
    std::string target;    // where the file goes once whole: path with its symlinks followed
    std::string temporary; // the name it is written under until then ("" when none is open)
    std::FILE *file = nullptr;
    int error = 0;       // the first write's errno that failed, 0 while all went well
    bool direct = false; // not a regular file: written in place under target, never renamed
};

// The name to write the output under: the temporary, or the target itself when direct.
const char *output_name(const OutputFile *out);

// Opens a new temporary file beside the target of `path` (same folder, a hidden name ending
// in a random suffix) for writing, with the mode of the file it replaces or, for a new one,
// the mode a plain create gives; a direct output is opened as it is. On failure *error says
// why ("PATH: No such file or directory").
bool output_open(OutputFile *out, const std::string &path, std::string *error);
// Makes an empty temporary beside the target of `path` for another program to write by name
// (output_name; it ends in the same extension, so a program that picks the format by it picks
// the same); commit or discard it as one opened here. A direct output is only looked at.
bool output_reserve(OutputFile *out, const std::string &path, std::string *error);
// Writes through the file, keeping the system's reason for the first failure.
bool output_write(OutputFile *out, const void *bytes, size_t size);
// Flushes, syncs and closes the temporary, which stays under its temporary name; on any
// failure (an earlier write's included) the temporary is removed and *error says why. A
// direct output is flushed and closed; its failure is reported the same way.
bool output_close(OutputFile *out, std::string *error);
// Closes the temporary as above (when open) and renames it over the target, then syncs the
// target's folder.
bool output_commit(OutputFile *out, std::string *error);
// Closes and removes the temporary: the target stays as it was (a direct output keeps what
// was written to it).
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
// Symlinks are followed as above; an entry that is not a regular file cannot be put back and
// is refused before anything is written. Every folder the set touches is synced.
bool output_write_set(const std::vector<OutputEntry> &files, std::string *error);
