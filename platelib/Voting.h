// One plate text out of the readings of a passage: by position (no
// templates), or by layout after lining the readings up with the one that
// agrees best with the others (templates).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace k3::plate {

struct VoteInput {
    std::string text;
    std::string layout;
};

int levenshtein(std::string_view a, std::string_view b);

// For each of `positions` positions, the most frequent symbol (letters, then
// digits: the first in that order on a tie) among the readings long enough;
// "*" when it has fewer than readings × quorum votes. Trailing "*" removed.
std::string voteByPosition(const std::vector<std::string>& texts, int positions = 20, double quorum = 0.2);

struct LayoutVote {
    std::string layout;   // the layout most readings share
    std::string text;     // the chosen character of each position
    int agreeing = 0;     // readings whose text equals the voted text
};

// Readings whose layout contains "*****" take no part, unless every reading's
// does: then the vote runs over the longest readings with a layout of "*"
// as long as they are. At a letter position of the layout only letters
// count, at a digit position only digits.
LayoutVote voteByLayout(const std::vector<VoteInput>& readings);

// Lines up the readings whose layout holds "*" with the reference (the
// reading without "*" whose texts are closest to the others'): each is cut
// to the part that, placed at some offset of the reference, minimises
// offset + cut start + 2 × its edit distance to the reference from there
// on. The aligned reading takes the reference's layout and has "*" where it
// has no character. Without a reference the readings stay as they are.
void alignReadings(std::vector<VoteInput>& readings);

} // namespace k3::plate
