// Letters and digits that look alike ("O" and "0", "I" and "1" ...) told
// apart by the group they stand in. Plates print their characters in groups
// set apart by gaps wider than those between characters; a group is all
// letters or all digits, and groups of letters and groups of digits take
// turns ("AB 1234 CE", "A 123 BC 77", "123 ABC 45"). A look-alike read as
// the wrong kind in a group whose kind is plain from its other characters,
// or from its neighbours when every character of it is a look-alike, is
// turned into its twin of the group's kind.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace k3::plate {

// The twin of the other kind ("O" for "0", "1" for "I" ...); 0 when the
// character has none.
char lookAlikeTwin(char c);

// How many characters each group of a line of separated characters holds,
// left to right (8-bit, characters non-zero on 0). A character is a run of
// columns with ink; a new group starts after a blank run that is wide both
// against the characters' height and against the line's usual gap.
std::vector<int> characterGroups(const cv::Mat& characters);

// Settles look-alikes of text in place; groups as characterGroups gives
// them. Nothing changes when the groups do not account for every character
// of the text (the engine joined or split characters, so which group a
// character stands in is not known), when there are fewer than two groups,
// or in a group that holds both firm letters and firm digits: there the
// reading gives no kind to trust.
void settleLookAlikes(std::string& text, const std::vector<int>& groups);

} // namespace k3::plate
