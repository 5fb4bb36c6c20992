// The parameter files of the content generators (content/models/*.txt,
// content/images/images.txt): lines of a key and its words. '#' outside a quoted word starts
// a comment that runs to the end of the line; "..." is one word that keeps its spaces (and
// any '#'); spaces, tabs and carriage returns separate words. A key may come on several lines.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ParamFile {
    std::string path;
    std::map<std::string, std::vector<std::vector<std::string>>> lines; // key: its lines' words, in order
};

// Reads the file; false when it cannot be read.
bool param_file_load(const std::string &path, ParamFile *file);
