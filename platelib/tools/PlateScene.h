// The plate test set: vehicle passages drawn from fixed seeds. A passage is
// a road-like scene (asphalt, lane marks, buildings) with a vehicle whose
// plate carries a known text in a plate font (DejaVu Sans Condensed Bold),
// moving up or down the frame over 12 to 16 frames 40 ms apart, with blur,
// noise, perspective and lighting that differ from passage to passage.
// Plate-free passages have the same scenes with a vehicle that carries no
// plate, or none at all. The same seed always gives the same frames.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k3::plate::testset {

inline constexpr int kFrameWidth = 704;
inline constexpr int kFrameHeight = 576;
inline constexpr int kFrameIntervalMs = 40;

// Layouts drawn, with the gaps between character groups ("aa 8888 aa").
std::vector<std::string> plateLayouts();
// The letters used on the plates: those that read alike in Latin and
// Cyrillic, as on the plates of the region the set imitates.
inline constexpr const char* kPlateLetters = "ABCEHIKMOPTX";

struct PassageOptions {
    bool plate = true;                  // false: a plate-free passage
    std::string text;                   // empty: random for the layout
    std::string layout;                 // grouped ("aa 8888 aa"); empty: random
    int direction = 0;                  // 1 down the frame, -1 up, 0 random
    std::optional<double> angleDeg;     // plate rotation; default random within ±6°
    std::optional<double> charHeight;   // character height in pixels mid-passage; default random 17…28
    int frames = 0;                     // 0: random 12…16
    bool effects = true;                // blur, noise, perspective, lighting
};

struct Passage {
    std::uint32_t seed = 0;
    bool plate = true;
    std::string text;     // the truth ("" without a plate)
    std::string layout;   // layout string of the text ("aa8888aa")
    int direction = 0;
    double angleDeg = 0;
    std::vector<cv::Mat> frames;                        // kFrameWidth × kFrameHeight, 8-bit grey
    std::vector<std::array<cv::Point2f, 4>> corners;    // plate corners per frame (tl, tr, br, bl)
    std::vector<cv::Rect> plateBoxes;                   // bounding boxes of the corners, inside the frame
    std::vector<double> charHeights;                    // character height per frame, pixels
};

Passage generatePassage(std::uint32_t seed, const PassageOptions& options = {});

// The plate-free frames of a scene without any vehicle, for timing and the
// end of passages.
cv::Mat emptyRoad(std::uint32_t seed);

// The standard set: `count` passages from seeds base, base + 1, …, every
// `plateFreeEvery`-th one without a plate.
struct SetOptions {
    int count = 100;
    std::uint32_t baseSeed = 1000;
    int plateFreeEvery = 10;   // 0: none
};
PassageOptions standardOptions(int index, const SetOptions& set);

// "plate AB1234CE\nlayout aa8888aa\ndirection 1\nframes 14\n" ("plate -"
// without one), written beside the frames of a passage.
std::string truthText(const Passage& p);
// Writes frame_00.png … and truth.txt into folder (created).
bool writePassage(const Passage& p, const std::filesystem::path& folder);

// The font file of the plates; empty when it is not installed.
std::filesystem::path plateFontFile();

} // namespace k3::plate::testset
