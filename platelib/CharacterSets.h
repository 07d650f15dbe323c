// The character sets of the reader and the layout string of a text: every
// letter becomes "a", every digit "8", anything else "*" ("AB1234CE" has the
// layout "aa8888aa").
#pragma once

#include <string>
#include <string_view>

namespace k3::plate {

inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// What the OCR engine may answer: digits followed by letters.
inline constexpr std::string_view kOcrCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

inline bool isPlateDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isPlateLetter(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isOcrCharacter(char c) { return isPlateDigit(c) || isPlateLetter(c); }

inline std::string layoutOf(std::string_view text) {
    std::string layout(text.size(), '*');
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isPlateLetter(text[i]))
            layout[i] = 'a';
        else if (isPlateDigit(text[i]))
            layout[i] = '8';
    }
    return layout;
}

} // namespace k3::plate
