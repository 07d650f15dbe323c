/*
 * Turns the readings of one passage into one text. voteByPosition counts letters and digits column
 * by column. With templates, alignReadings rewrites in place each reading whose layout holds '*'
 * onto the length and layout of a reference reading, using levenshtein both to pick the reference
 * and to place the others. voteByLayout then takes the most common layout and, at each position,
 * lets chooseCharacter pick among the characters that suit that layout symbol.
 */
#include "Voting.h"

#include "CharacterSets.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace k3::plate {

// Only one row of the edit-distance table is kept; diagonal holds the previous row's value at j −
// 1 before it is overwritten. Example: "AB12" and "A812" give 1, and an empty string against b
// gives b's length.
int levenshtein(std::string_view a, std::string_view b) {
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string voteByPosition(const std::vector<std::string>& texts, int positions, double quorum) {
    static const std::string symbols = std::string(kLetters) + std::string(kDigits);
    // Example: 10 texts with quorum 0.2 need at least 2 votes at a position.
    const double needed = static_cast<double>(texts.size()) * quorum;
    std::string voted;
    for (int pos = 0; pos < positions; ++pos) {
        std::array<int, 36> counts{};
        for (const std::string& t : texts) {
            if (static_cast<int>(t.size()) <= pos) continue;
            const std::size_t k = symbols.find(t[static_cast<std::size_t>(pos)]);
            // Characters outside letters and digits, such as '*', cast no vote.
            if (k != std::string::npos) ++counts[k];
        }
        std::size_t best = 0;
        // Strict > keeps the earlier symbol on a tie, so letters win over digits.
        for (std::size_t k = 1; k < counts.size(); ++k)
            if (counts[k] > counts[best]) best = k;
        // counts > 0 keeps a quorum of 0 from filling empty positions with the first letter.
        voted.push_back(counts[best] > 0 && counts[best] >= needed ? symbols[best] : '*');
    }
    while (!voted.empty() && voted.back() == '*') voted.pop_back();
    return voted;
}

namespace {

bool countsInLayoutVote(const VoteInput& r) { return r.layout.find("*****") == std::string::npos; }

// The character of one position: ascending character order; a character
// takes the place when it has at least the current count, except that "I"
// (a stroke that noise easily makes) needs more than twice the current count,
// and displaces nothing unless the other has at least half its count.
char chooseCharacter(const std::map<char, int>& counts) {
    char chosen = '*';
    int chosenCount = 0;
    for (const auto& [c, n] : counts) {
        bool replace;
        // The map iterates in ascending order, so among ordinary characters a tie goes to the
        // later one: {A:2, B:2} gives B. {1:3, I:5} keeps 1, since 5 is not above 6. {I:3, J:2}
        // gives J, since 4 ≥ 3.
        if (chosen == '*')
            replace = true;
        else if (c == 'I')
            replace = n > 2 * chosenCount;
        else if (chosen == 'I')
            replace = 2 * n >= chosenCount;
        else
            replace = n >= chosenCount;
        if (replace) {
            chosen = c;
            chosenCount = n;
        }
    }
    return chosen;
}

} // namespace

LayoutVote voteByLayout(const std::vector<VoteInput>& readings) {
    LayoutVote vote;
    std::vector<const VoteInput*> voters;
    for (const VoteInput& r : readings)
        if (countsInLayoutVote(r)) voters.push_back(&r);

    if (voters.empty()) {
        // Nothing matched a template: a layout of unknown characters as long
        // as the longest reading, voted over the readings of that length.
        std::size_t longest = 0;
        for (const VoteInput& r : readings) longest = std::max(longest, r.text.size());
        if (longest == 0) return vote;
        vote.layout.assign(longest, '*');
        for (const VoteInput& r : readings)
            if (r.text.size() == longest) voters.push_back(&r);
    } else {
        int bestCount = 0;
        for (std::size_t i = 0; i < voters.size(); ++i) {
            int n = 0;
            // Counting only from i on gives each layout's first occurrence its full count, and
            // strict > keeps the earliest layout on a tie: layouts X, Y, Y, X give X.
            for (std::size_t j = i; j < voters.size(); ++j) n += voters[j]->layout == voters[i]->layout;
            if (n > bestCount) {
                bestCount = n;
                vote.layout = voters[i]->layout;
            }
        }
        std::erase_if(voters, [&](const VoteInput* r) { return r->layout != vote.layout; });
    }
    for (std::size_t pos = 0; pos < vote.layout.size(); ++pos) {
        // Only characters of the kind the layout asks for count: a digit read
        // where the layout has a letter must not make the voted text
        // contradict its own layout.
        const char symbol = vote.layout[pos];
        std::map<char, int> counts;
        for (const VoteInput* r : voters) {
            // Short readings and '*' add nothing; a position with no votes becomes '*'.
            if (pos >= r->text.size() || r->text[pos] == '*') continue;
            const char c = r->text[pos];
            if ((symbol == 'a' && !isPlateLetter(c)) || (symbol == '8' && !isPlateDigit(c))) continue;
            ++counts[c];
        }
        vote.text.push_back(chooseCharacter(counts));
    }
    // agreeing counts over all readings, including those left out of the vote.
    for (const VoteInput& r : readings) vote.agreeing += r.text == vote.text;
    return vote;
}

void alignReadings(std::vector<VoteInput>& readings) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (readings[i].layout.find('*') == std::string::npos && !readings[i].text.empty()) candidates.push_back(i);
    if (candidates.empty()) return;
    // The reference is the candidate with the least sum of edit distances to the other candidates,
    // the first on a tie; a lone candidate is its own reference.
    std::size_t reference = candidates.front();
    int bestSum = std::numeric_limits<int>::max();
    for (std::size_t i : candidates) {
        int sum = 0;
        for (std::size_t j : candidates)
            if (j != i) sum += levenshtein(readings[i].text, readings[j].text);
        if (sum < bestSum) {
            bestSum = sum;
            reference = i;
        }
    }
    const std::string ref = readings[reference].text;
    const std::string refLayout = readings[reference].layout;
    const int refLen = static_cast<int>(ref.size());

    for (VoteInput& r : readings) {
        // The reference and other readings without '*' in their layout stay as they are.
        if (r.layout.find('*') == std::string::npos || r.text.empty()) continue;
        const int len = static_cast<int>(r.text.size());
        int bestCost = std::numeric_limits<int>::max();
        int bestOffset = 0, bestStart = 0, bestLength = 0;
        // Every substring is tried at every offset, so the work grows with len² × refLen edit
        // distances. Example: with reference "AB1234CE" and text "XAB1234CE", start 1, length 8,
        // offset 0 costs 1, while the whole text at offset 0 costs 2, so the X is dropped. On
        // equal cost the first found wins: smallest start, then shortest part, then smallest
        // offset.
        for (int start = 0; start < len; ++start) {
            for (int length = 1; start + length <= len; ++length) {
                const std::string_view part = std::string_view(r.text).substr(static_cast<std::size_t>(start),
                                                                              static_cast<std::size_t>(length));
                for (int offset = 0; offset < refLen; ++offset) {
                    // Against the rest of the reference from the offset: a part
                    // that leaves reference characters uncovered pays for them.
                    const std::string_view rest = std::string_view(ref).substr(static_cast<std::size_t>(offset));
                    const int cost = offset + start + 2 * levenshtein(part, rest);
                    if (cost < bestCost) {
                        bestCost = cost;
                        bestOffset = offset;
                        bestStart = start;
                        bestLength = length;
                    }
                }
            }
        }
        std::string aligned(static_cast<std::size_t>(refLen), '*');
        // Characters that would fall past the reference's end are dropped, and uncovered positions
        // keep '*'.
        for (int i = 0; i < bestLength && bestOffset + i < refLen; ++i)
            aligned[static_cast<std::size_t>(bestOffset + i)] = r.text[static_cast<std::size_t>(bestStart + i)];
        r.text = aligned;
        r.layout = refLayout;
    }
}

} // namespace k3::plate
