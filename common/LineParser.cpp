#include "common/LineParser.h"

namespace k3 {

TLineParser::TLineParser(std::string splitter) : FSplitter(std::move(splitter)) {}

void TLineParser::SetLine(const std::string& value) {
    FLine = value;
    split();
}

void TLineParser::SetSplitter(const std::string& value) {
    FSplitter = value;
    split();
}

// Splitting: an item at every occurrence of the splitter and one at
// the end of the line; empty items dropped unless AllowEmpty.
void TLineParser::split() {
    Items.clear();
    if (FLine.empty() || FSplitter.empty()) return;
    std::size_t start = 0;
    for (;;) {
        std::size_t hit = FLine.find(FSplitter, start);
        std::size_t end = hit == std::string::npos ? FLine.size() : hit;
        if (AllowEmpty || end > start) Items.emplace_back(FLine, start, end - start);
        if (hit == std::string::npos) break;
        start = hit + FSplitter.size();
    }
}

} // namespace k3
