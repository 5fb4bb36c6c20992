// Helpers of the content tests: paths of the sources, running a tool,
// files, and the section map as the choreography reads it.
#pragma once

#include <string>
#include <vector>

// Path below the repository root (MERIDEL_SOURCE_DIR, else the working directory).
std::string sourcePath(const std::string &relative);
// Runs the program with these arguments (no shell), output discarded; its exit code, or
// -1 when it could not be run.
int runTool(const std::vector<std::string> &argv);
// A new empty directory under the system's temporary directory.
std::string makeTempDir();
std::string readFile(const std::string &path);

struct SectionEntry {
    int first, last;
    std::string name;
    double energy;
};
// The columns every reader of content/music/sections.txt relies on.
std::vector<SectionEntry> readSections(const std::string &path);
