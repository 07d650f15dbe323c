/*
 * Collects the readings of one vehicle passage and, once the plate has been quiet long enough,
 * votes them into one report. addReading is called for each counted reading, and endIfOver is
 * called on every frame. After voting, endIfOver clears the counters so the next reading starts a
 * new passage. It then uses acceptable to decide whether the report differs enough from the last
 * one reported. The last reported text and direction outlive the passage; only reset clears them.
 */
#include "Passage.h"

#include "CharacterSets.h"
#include "Voting.h"

#include <algorithm>
#include <cstdlib>

namespace k3::plate {

bool TPassage::addReading(const Reading& reading, const PlateRect& rect, int angle, int scale, std::uint32_t nowMs) {
    // Writes at count_, which stops at kMaxCount (199). Once the store is full, every further
    // reading overwrites slot 199 and never goes past the 200 slots.
    Stored& slot = readings_[static_cast<std::size_t>(count_)];
    slot = {reading.text, reading.layout, reading.score, rect};
    // The movement is measured within the passage: the first reading starts
    // from its own edges, not from the previous vehicle's.
    if (count_ == 0) {
        keptLeft_[0] = keptLeft_[1] = rect.left;
        keptBottom_[0] = keptBottom_[1] = rect.bottom;
    }
    // The movement lags one reading. With lefts 100, 130, 150: the first gives |100−100| = 0, the
    // second |100−100| = 0, and the third |130−100| = 30.
    horizontalMove_ = std::abs(keptLeft_[0] - keptLeft_[1]);
    verticalMove_ = std::abs(keptBottom_[0] - keptBottom_[1]);
    keptLeft_[1] = keptLeft_[0];
    keptBottom_[1] = keptBottom_[0];
    keptLeft_[0] = rect.left;
    keptBottom_[0] = rect.bottom;
    lastReadingMs_ = nowMs;
    if (count_ == 0) first_ = rect;
    last_ = rect;
    bool best = false;
    // Strict comparison, so on a tie the earlier reading stays best. Because bestConfidence_
    // starts at 0, a score of 0 or less never becomes best.
    if (reading.score > bestConfidence_) {
        bestConfidence_ = reading.score;
        bestRect_ = rect;
        bestAngle_ = angle;
        bestScale_ = scale;
        best = true;
    }
    if (count_ < kMaxCount) ++count_;
    return best;
}

bool TPassage::acceptable(const std::string& text, int direction, bool force) const {
    int plateCharacters = 0, digits = 0;
    for (char c : text) {
        plateCharacters += isOcrCharacter(c);
        digits += isPlateDigit(c);
    }
    // Needs at least three characters counted by isOcrCharacter and at least two counted by
    // isPlateDigit, whatever force says.
    if (plateCharacters <= 2 || digits <= 1) return false;
    // The product is negative only for two opposite non-zero directions. The explicit kNoDirection
    // test covers a direction of 0, whose product with −100 is 0.
    return force || levenshtein(text, lastEmittedText_) > 1 || direction * lastEmittedDirection_ < 0 ||
           lastEmittedDirection_ == kNoDirection;
}

bool TPassage::endIfOver(std::uint32_t nowMs, int frameHeight, bool force,
                         const std::vector<PlateTemplateRecord>& templates, Report& out) {
    // An empty passage never ends, so no report is made between vehicles.
    if (count_ < 1) return false;
    const std::int32_t quiet = elapsedMs(lastReadingMs_, nowMs);
    const bool still = horizontalMove_ + verticalMove_ < std::max(frameHeight, 0) / 5;
    // With frameHeight 576, "still" means a summed movement under 115. Such a plate ends after 850
    // ms of quiet, any plate after 2000 ms. A frame time earlier than the last reading gives a
    // negative quiet and never ends the passage.
    if (!((quiet > kStillEndMs && still) || quiet > kMovingEndMs)) return false;

    out = Report{};
    if (templates.empty()) {
        std::vector<std::string> texts;
        for (int i = 0; i < count_; ++i) texts.push_back(readings_[static_cast<std::size_t>(i)].text);
        out.text = voteByPosition(texts, 20, 0.2);
        out.layout = layoutOf(out.text);
    } else {
        std::vector<VoteInput> inputs;
        for (int i = 0; i < count_; ++i) {
            const Stored& s = readings_[static_cast<std::size_t>(i)];
            inputs.push_back({s.text, s.layout});
        }
        alignReadings(inputs);
        const LayoutVote vote = voteByLayout(inputs);
        out.text = vote.text;
        out.layout = vote.layout;
        // The first template whose layout equals the voted layout names the report; with no match
        // templateName stays empty.
        for (const PlateTemplateRecord& t : templates) {
            if (t.layout() == vote.layout) {
                out.templateName = t.name;
                break;
            }
        }
    }
    out.rect = bestRect_;
    // Bottom grows down the frame, so a bottom that increased from the first to the last reading
    // gives 1.
    out.direction = first_.bottom < last_.bottom ? 1 : first_.bottom > last_.bottom ? -1 : 0;
    out.angle = bestAngle_;
    out.scale = bestScale_;
    out.readings = count_;

    // first_, last_ and the kept edges are not cleared; the next first reading overwrites them in
    // addReading.
    bestConfidence_ = 0;
    horizontalMove_ = verticalMove_ = 0;
    count_ = 0;

    // Tested after the passage is cleared, so a rejected passage still ends and returns true. Only
    // a reported one becomes the text and direction the next passage is compared with.
    out.reported = acceptable(out.text, out.direction, force);
    if (out.reported) {
        lastEmittedText_ = out.text;
        lastEmittedDirection_ = out.direction;
    }
    return true;
}

} // namespace k3::plate
