// Running the capture, the benchmark and ffmpeg from the tests: argument vectors, output in
// files of a scratch folder, exit codes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct RunResult {
    int status = -1; // exit code, or 128 + signal
    std::string out, err;
};

// A fresh folder under TMPDIR, removed with its files by remove_scratch.
std::string make_scratch();
void remove_scratch(const std::string &dir);

// The program built beside the tests (MERIDEL_BINARY_DIR).
std::string built_program(const char *name);

// Starts argv[0] (looked up on PATH) with extra "NAME=value" environment entries; its output
// goes to outPath and errPath.
pid_t start_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &outPath, const std::string &errPath);
// Waits for a started program; its exit code, or 128 + signal. One that runs past the limit
// is killed and gives -2.
int wait_program(pid_t pid, int limitSeconds = 600);
// Runs a program to its end.
RunResult run_program(const std::vector<std::string> &argv, const std::string &scratch,
                      const std::vector<std::string> &env = {});
std::string read_file(const std::string &path);
// An executable shell script `name` in dir with the given body (after "#!/bin/sh"); its path.
std::string write_script(const std::string &dir, const char *name, const std::string &body);
