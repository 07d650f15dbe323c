// The readings of one vehicle passage and the rules that end it and turn it
// into one report. Times are frame times in milliseconds; differences are
// taken modulo 2^32 so that a wrapping clock keeps working.
#pragma once

#include "PlateLocator.h"
#include "PlateReader.h"
#include "PlateTemplate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k3::plate {

class TPassage {
public:
    static constexpr int kSlots = 200;
    static constexpr int kMaxCount = 199;
    static constexpr int kStillEndMs = 850;    // a plate that stopped moving
    static constexpr int kMovingEndMs = 2000;  // any plate
    static constexpr int kNoDirection = -100;

    struct Report {
        PlateRect rect;            // of the best reading
        int direction = 0;         // 1 down the frame (first bottom above the last), -1 up, 0 still
        int angle = 0, scale = 0;  // of the best reading
        int readings = 0;
        std::string text, layout, templateName;
        bool reported = false;     // passed the acceptance tests
    };

    // Stores a counted reading; true when it is the best of the passage so far.
    bool addReading(const Reading& reading, const PlateRect& rect, int angle, int scale, std::uint32_t nowMs);

    // Ends the passage when its time is up: votes, fills the report, starts a
    // new passage. frameHeight sets how much movement counts as a moving plate.
    bool endIfOver(std::uint32_t nowMs, int frameHeight, bool force,
                   const std::vector<PlateTemplateRecord>& templates, Report& out);

    // Forgets everything, the last reported plate included.
    void reset() { *this = TPassage(); }

    int count() const { return count_; }

    // Whether a voted text may be reported: more than two plate characters,
    // more than one digit, and force, or a different text (edit distance
    // above 1), or the other direction, or no report yet.
    bool acceptable(const std::string& text, int direction, bool force) const;

private:
    struct Stored {
        std::string text, layout;
        int score = 0;
        PlateRect rect;
    };
    std::vector<Stored> readings_ = std::vector<Stored>(kSlots);
    int count_ = 0;
    PlateRect first_, last_;
    std::uint32_t lastReadingMs_ = 0;
    int horizontalMove_ = 0, verticalMove_ = 0;
    // Left and bottom edges of the latest reading and of the one before it.
    int keptLeft_[2] = {0, 0}, keptBottom_[2] = {0, 0};
    int bestConfidence_ = 0;
    PlateRect bestRect_;
    int bestAngle_ = 0, bestScale_ = 0;
    std::string lastEmittedText_;
    int lastEmittedDirection_ = kNoDirection;
};

// b − a for frame times, wrap-around included.
inline std::int32_t elapsedMs(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a); }

} // namespace k3::plate
