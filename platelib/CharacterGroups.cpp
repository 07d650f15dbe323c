#include "CharacterGroups.h"

#include "CharacterSets.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace k3::plate {
namespace {

// Pairs that a plate font draws nearly alike, letter first.
constexpr std::pair<char, char> kTwins[] = {{'O', '0'}, {'I', '1'}, {'Z', '2'}, {'S', '5'}, {'G', '6'}, {'B', '8'}};

// A blank run opens a new group when it is wider than this share of the
// characters' height (the gap between groups is about half a character
// height, that between characters of a group about a seventh) ...
constexpr double kGroupGapOfHeight = 0.25;
// ... and than this multiple of the line's usual gap.
constexpr double kGroupGapOfUsual = 1.5;

enum class Kind { Open, Letters, Digits, Mixed };

Kind opposite(Kind k) { return k == Kind::Letters ? Kind::Digits : Kind::Letters; }
bool decided(Kind k) { return k == Kind::Letters || k == Kind::Digits; }

// [begin, end) of each run of non-zero entries of a projection.
std::vector<std::pair<int, int>> runs(const cv::Mat& projection) {
    std::vector<std::pair<int, int>> out;
    const int n = static_cast<int>(projection.total());
    const std::uint8_t* p = projection.ptr<std::uint8_t>();
    for (int i = 0; i < n;) {
        if (!p[i]) {
            ++i;
            continue;
        }
        const int begin = i;
        while (i < n && p[i]) ++i;
        out.emplace_back(begin, i);
    }
    return out;
}

} // namespace

char lookAlikeTwin(char c) {
    for (const auto& [letter, digit] : kTwins) {
        if (c == letter) return digit;
        if (c == digit) return letter;
    }
    return 0;
}

std::vector<int> characterGroups(const cv::Mat& characters) {
    std::vector<int> groups;
    if (characters.empty() || characters.type() != CV_8UC1) return groups;
    cv::Mat columns, rows;
    cv::reduce(characters, columns, 0, cv::REDUCE_MAX);
    cv::reduce(characters, rows, 1, cv::REDUCE_MAX);
    const auto inked = runs(columns);
    const auto lines = runs(rows);
    if (inked.empty()) return groups;
    const double height = lines.back().second - lines.front().first;
    std::vector<int> gaps;
    for (std::size_t i = 1; i < inked.size(); ++i) gaps.push_back(inked[i].first - inked[i - 1].second);
    std::vector<int> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double usual = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    groups.push_back(1);
    for (const int gap : gaps) {
        if (gap > kGroupGapOfHeight * height && gap > kGroupGapOfUsual * usual)
            groups.push_back(1);
        else
            ++groups.back();
    }
    return groups;
}

void settleLookAlikes(std::string& text, const std::vector<int>& groups) {
    if (groups.size() < 2 || std::accumulate(groups.begin(), groups.end(), std::size_t{0}) != text.size()) return;
    std::vector<std::pair<std::size_t, std::size_t>> spans;   // [first, end) of each group in text
    for (std::size_t first = 0; const int n : groups) {
        spans.emplace_back(first, first + static_cast<std::size_t>(n));
        first += static_cast<std::size_t>(n);
    }
    // The kind each group's firm characters (those without a twin) give it.
    std::vector<Kind> kinds;
    for (const auto& [first, end] : spans) {
        bool letters = false, digits = false;
        for (std::size_t i = first; i < end; ++i) {
            if (lookAlikeTwin(text[i])) continue;
            letters = letters || isPlateLetter(text[i]);
            digits = digits || isPlateDigit(text[i]);
        }
        kinds.push_back(letters && digits ? Kind::Mixed : letters ? Kind::Letters : digits ? Kind::Digits : Kind::Open);
    }
    // A group of look-alikes only takes the other kind than its neighbours,
    // when the neighbours whose kind is known agree; each round uses only
    // what the rounds before it settled.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<Kind> next = kinds;
        for (std::size_t g = 0; g < kinds.size(); ++g) {
            if (kinds[g] != Kind::Open) continue;
            Kind neighbours = Kind::Open;
            bool agree = true;
            for (const std::size_t h : {g - 1, g + 1}) {
                if (h >= kinds.size() || !decided(kinds[h])) continue;   // g - 1 wraps round for the first group
                if (neighbours != Kind::Open && neighbours != kinds[h]) agree = false;
                neighbours = kinds[h];
            }
            if (agree && neighbours != Kind::Open) {
                next[g] = opposite(neighbours);
                changed = true;
            }
        }
        kinds = std::move(next);
    }
    for (std::size_t g = 0; g < spans.size(); ++g) {
        if (!decided(kinds[g])) continue;
        for (std::size_t i = spans[g].first; i < spans[g].second; ++i) {
            const bool wrongKind = kinds[g] == Kind::Letters ? isPlateDigit(text[i]) : isPlateLetter(text[i]);
            if (wrongKind && lookAlikeTwin(text[i])) text[i] = lookAlikeTwin(text[i]);
        }
    }
}

} // namespace k3::plate
