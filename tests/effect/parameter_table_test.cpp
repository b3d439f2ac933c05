// The parameter table against what is written about it: docs/formats.md's table of
// the parameters in use, and the names formats will show.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "effect/parameters.h"

namespace korvelin {
namespace {

// Holds the global parameter table to its documentation and to its own naming rules. One test
// reads the Markdown table from docs/formats.md into rows of trimmed cells, builds the same rows
// from kGlobalParameters, and compares them as text, in order. The other walks the parameters in
// use and collects their names and symbols in sets to catch repeats.
struct Row {
    std::vector<std::string> cells;
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the first table under the heading, header and rule left out.
std::vector<Row> tableUnder(const std::string& heading) {
    std::ifstream in(KORVELIN_SOURCE_DIR "/docs/formats.md");
    EXPECT_TRUE(in.good()) << "docs/formats.md not found";
    std::vector<Row> rows;
    std::string line;
    bool inSection = false;
    int seen = 0;
    while (std::getline(in, line)) {
        // rfind from position 0 is a prefix test. A "### " line does not match, so subheadings
        // stay within the section.
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == heading;
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("|", 0) != 0) {
            if (seen > 0) break;  // the table has ended
            continue;
        }
        if (seen++ < 2) continue;
        Row row;
        // Dropping the leading bar avoids an empty first cell, and getline yields nothing after a
        // closing one: "| 3 | Mix |" gives "3" and "Mix".
        std::stringstream cells(line.substr(1));
        std::string cell;
        while (std::getline(cells, cell, '|')) row.cells.push_back(trimmed(cell));
        rows.push_back(row);
    }
    return rows;
}

std::string shortest(float v) {
    char text[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float, and
    // no terminating zero, hence the end pointer below.
    const auto result = std::to_chars(text, text + sizeof text, v);
    return std::string(text, result.ptr);
}

TEST(ParameterTable, TheReadmeListsEveryParameterInUseAsTheTableDoes) {
    std::vector<Row> expected;
    for (const GlobalParameter& p : kGlobalParameters) {
        if (!p.inUse()) continue;
        expected.push_back(
            {{std::to_string(p.index), p.control, shortest(p.defaultValue), p.drives}});
    }
    const std::vector<Row> readme = tableUnder("## Parameters");
    // Fatal on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(readme.size(), expected.size()) << "rows in docs/formats.md's parameter table";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(readme[i].cells, expected[i].cells) << "row " << i + 1;
    }
}

TEST(ParameterTable, ParametersInUseHaveTheirOwnNamesAndSymbols) {
    std::set<std::string> names;
    std::set<std::string> symbols;
    for (const GlobalParameter& p : kGlobalParameters) {
        if (!p.inUse()) continue;
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_TRUE(symbols.insert(p.symbol).second) << p.symbol;
        const std::string symbol = p.symbol;
        EXPECT_EQ(symbol.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos)
            << symbol << ": a symbol is a lower-case identifier";
        EXPECT_TRUE(p.hasDefault) << p.index;
    }
    EXPECT_EQ(names.size(), 12u) << "the page tabs and the eleven knobs";
}

}  // namespace
}  // namespace korvelin
