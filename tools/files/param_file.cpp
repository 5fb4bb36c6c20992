// The generators' parameter files, line by line.
#include "tools/files/param_file.h"

#include <fstream>

namespace {

bool separates(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one line, the comment left out.
std::vector<std::string> line_words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        // A '#' ends the line even straight after a word: "12#note" gives the word 12. Inside
        // quotes it never reaches this test, since the quoted branch steps over it.
        if (line[i] == '#') break;
        if (separates(line[i])) {
            i++;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // A quote left open takes the rest of the line; i then passes the end and the loop
            // stops.
            if (end == std::string::npos) end = line.size();
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !separates(line[i]) && line[i] != '#') word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

} // namespace

bool param_file_load(const std::string &path, ParamFile *file) {
    std::ifstream in(path);
    if (!in) return false;
    file->path = path;
    file->lines.clear();
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = line_words(line);
        if (words.empty()) continue;
        std::string key = words[0];
        words.erase(words.begin());
        // Every key stored has at least one entry, possibly an empty one for a key without words;
        // text() in canvas.cpp relies on that when it takes lines[0].
        file->lines[key].push_back(words);
    }
    // getline also fails at the ordinary end of the file, so only bad() tells a read error.
    return !in.bad();
}
