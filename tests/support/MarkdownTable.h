#pragma once
// The rows of a table in a Markdown page, for tests that hold a hand-kept page
// to the code it describes. Header only.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace anigif::support {

inline std::string TrimSpaces(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The cells of every row under the heading that starts with `heading` (up to
// the next heading of any level) whose first cell is a name in backticks; the
// name comes without them. Nothing when the page or the heading is missing.
inline std::vector<std::vector<std::string>> NamedTableRows(const std::string& path, const std::string& heading) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('#', 0) == 0) inSection = line.rfind(heading, 0) == 0;
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream cellsOf(line.substr(1));
        for (std::string cell; std::getline(cellsOf, cell, '|');) cells.push_back(TrimSpaces(cell));
        cells[0] = cells[0].substr(1, cells[0].size() - 2);
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace anigif::support
