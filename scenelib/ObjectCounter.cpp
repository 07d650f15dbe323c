// Counter slots, lanes and the exports CNT_start, CNT_run, CNT_rgb2bw, CNT_load_templ.
#include "ObjectCounter.h"

#include "Blobs.h"
#include "Debug.h"
#include "Frame.h"
#include "ParallelPort.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace k3::scene {

namespace {

// A counter's slot is the index of its code in this array, found by slotOf. Group codes 0, 8 and
// 16 keep their three lanes at code + 100, + 101 and + 102, and these are listed here too.
constexpr std::array<int, 21> kSlotCodes = {0, 1, 4, 5, 8, 9, 10, 11, 16, 17, 18, 19, 100, 101, 102, 108, 109, 110, 116, 117, 118};
// Cap on the rolling window of per-call counts; Scene.historyLength is clamped to it.
constexpr int kHistory = 100;
constexpr int kMaxLanePoints = 50;
// After the contact reads 1, the port is not read again for this many working calls of that slot.
constexpr int kPortHoldCalls = 1500;
constexpr int kPortSlots = 4;          // slots 0..3 read port bits 0..3
// Middle-lane split position in inner-zone columns, restored by CNT_start.
constexpr int kDefaultSplit = 352;
constexpr int kSplitReach = 60;        // how far from the middle an object may move the split

// Per-code counter state: call counter for step skipping, running total, port hold, and a peak
// detector over the recent counts.
struct Slot {
    std::atomic_flag busy;   // set while a CNT_run works on this slot
    // The fields below are guarded by CounterTable::lock.
    std::uint32_t calls = 0;
    int total = 0;
    int portHold = 0;
    bool portEvent = false;
    // Ring of recent per-call counts; only its first historyLength entries are written and read.
    std::array<int, kHistory> history{};
    std::uint32_t historyIndex = 0;
    int previousMax = 0;
    // Peak detector flags: armed is set once the window maximum stops rising, and is cleared when
    // the peak is added to total.
    bool rising = false, falling = false, armed = false;
    int split = kDefaultSplit;
};

struct CounterTable {
    std::mutex lock;   // guards the bookkeeping fields of every slot (not `busy`)
    std::array<Slot, kSlotCodes.size()> slots;
};

// A function-local static, so it is built on first use and shared by every export.
CounterTable& counters() {
    static CounterTable t;
    return t;
}

// -1 for a code not in the table; callers check for it before indexing slots.
int slotOf(int code) {
    const auto it = std::find(kSlotCodes.begin(), kSlotCodes.end(), code);
    return it == kSlotCodes.end() ? -1 : static_cast<int>(it - kSlotCodes.begin());
}

// Codes 0, 8 and 16 name groups of three lanes (code + 100, + 101, + 102).
bool isGroup(int code) { return code == 0 || code == 8 || code == 16; }

// Appends a lane's points to the caller's array.
void putPoints(const std::vector<cv::Point>& from, int points[][2], int& written) {
    // No bound is checked here; runLane caps each lane at 50 points, so a group writes up to 150.
    for (const cv::Point& p : from) {
        points[written][0] = p.x;
        points[written][1] = p.y;
        ++written;
    }
}

// Claims the busy flags of a set of slots, all or none.
class BusyClaim {
public:
    // test_and_set returns the earlier value, so a set flag means another call holds that slot.
    // Flags already taken are then released, leaving ok false.
    explicit BusyClaim(std::vector<Slot*> slots) {
        for (Slot* s : slots) {
            if (s->busy.test_and_set(std::memory_order_acquire)) {
                release();
                return;
            }
            held_.push_back(s);
        }
        ok_ = true;
    }
    // Releasing in the destructor clears the flags when the working scope ends, however it ends.
    ~BusyClaim() { release(); }
    bool ok() const { return ok_; }

private:
    void release() {
        for (Slot* s : held_) s->busy.clear(std::memory_order_release);
        held_.clear();
    }
    std::vector<Slot*> held_;
    bool ok_ = false;
};

// What the lanes of one working call share.
struct Scene {
    cv::Mat crop;              // the grown zone of the frame
    std::vector<Blob> blobs;   // regions of the mask larger than the smallest area
    int margin = 0;
    int innerWidth = 0, innerHeight = 0;
    int left = 0, top = 0;     // the crop's corner in the frame
    int historyLength = 1;
    const char* name = "";
};

struct LaneResult {
    int count = 0;    // objects inside the lane now
    int passed = 0;   // objects counted by this call
    std::vector<cv::Point> points;
};

// True within a tenth of innerWidth of the inner zone's centre. Example: innerWidth 200, margin 10
// accepts centroids 90 to 130.
bool nearMiddle(double centroidX, const Scene& s) {
    return std::abs(centroidX - s.margin - s.innerWidth / 2) <= 0.1 * s.innerWidth;
}

// One lane over the shared scene; `split` is read (and, in the middle lane, moved).
LaneResult runLane(int slotIndex, Slot& lane, const Scene& s, int laneX, int laneWidth, int maximum, bool middle,
                   int& split) {
    LaneResult r;
    std::vector<const Blob*> kept;
    if (middle) {
        // The object nearest the middle from the left may move the split.
        const double half = s.innerWidth / 2;
        const Blob* nearest = nullptr;
        for (const Blob& b : s.blobs) {
            const double pos = b.centroidX - s.margin;
            // Picks the blob at or left of the middle whose centroid is closest to it.
            if (pos <= half && (!nearest || pos > nearest->centroidX - s.margin)) nearest = &b;
        }
        if (nearest) {
            const double pos = nearest->centroidX - s.margin;
            // Example: half 176 and pos 130 give 46 < 60, so split becomes 130. An object farther
            // away leaves split unchanged.
            if (half - pos < kSplitReach && pos > 0) split = static_cast<int>(pos);
        }
        const int line = s.margin + split;
        for (const Blob& b : s.blobs)
            if (b.minX <= line && b.maxX >= line) kept.push_back(&b);
    } else {
        // Side lanes keep only blobs lying strictly inside columns laneX..laneX + laneWidth of the
        // crop.
        for (const Blob& b : s.blobs)
            if (b.minX > laneX && b.maxX < laneX + laneWidth + 1) kept.push_back(&b);
    }

    std::vector<const Blob*> tall, counted;
    // Tall blobs span more than innerHeight - 2 rows. Counted ones lie inside the vertical
    // margins. A blob can be in both lists.
    for (const Blob* b : kept)
        if (b->height() > s.innerHeight - 2) tall.push_back(b);
    for (const Blob* b : kept)
        if (b->minY > s.margin && b->maxY < s.crop.rows - s.margin + 1) counted.push_back(b);
    int d = static_cast<int>(tall.size());
    int count = static_cast<int>(counted.size());
    for (const Blob* b : counted) {
        // Points are moved to frame coordinates by adding the crop's corner.
        if (r.points.size() < kMaxLanePoints)
            r.points.emplace_back(static_cast<int>(s.left + b->centroidX), static_cast<int>(s.top + b->centroidY));
    }
    // The split then follows the last counted blob. This runs after kept was chosen, so it only
    // affects the side lanes run later.
    if (middle && !counted.empty() && counted.back()->centroidX - s.margin > 0)
        split = static_cast<int>(counted.back()->centroidX - s.margin);
    // These lanes face a post in the middle of the passage: one object there is the post.
    if (slotIndex % 4 == 3) {
        if (d == 1 && nearMiddle(tall.front()->centroidX, s)) d = 0;
        if (count == 1 && nearMiddle(counted.back()->centroidX, s)) count = 0;
    }

    // Clamped per lane: the middle lane is given a maximum of 1, and each side lane half of
    // maxCount.
    const int now = std::min(count + d, maximum);
    const int length = s.historyLength;
    lane.history[lane.historyIndex % static_cast<std::uint32_t>(length)] = now;
    ++lane.historyIndex;
    // The window maximum drives the counting, so a momentary drop in the per-call count is
    // smoothed over.
    const int highest = *std::max_element(lane.history.begin(), lane.history.begin() + length);
    const bool rising = lane.previousMax < highest, falling = highest < lane.previousMax;
    if (lane.rising && lane.previousMax >= highest) lane.armed = true;
    // Example: window maxima 1, 2, 2, 1 give rise, rise, flat (arms), fall. At the fall, the peak
    // 2 is added to total once and passed is 2. Maxima 1, 2, 1 arm and count in the same falling
    // call.
    if (falling && !lane.falling && lane.armed) {
        lane.total += lane.previousMax;
        r.passed = lane.previousMax;
        lane.armed = false;
    }
    lane.rising = rising;
    lane.falling = falling;
    lane.previousMax = highest;
    // Reports the contained-object count from before the tall blobs are added and the maximum
    // clamps it.
    r.count = count;

    // Debug view: tall blobs get red boxes and counted ones green boxes, plus the lane box and the
    // split line. The window is named after the slot code plus one.
    if (showing()) {
        cv::Mat view = s.crop.clone();
        for (const Blob* b : tall)
            cv::rectangle(view, cv::Rect(b->minX, b->minY, b->width(), b->height()), cv::Scalar(0, 0, 255), 1);
        for (const Blob* b : counted)
            cv::rectangle(view, cv::Rect(b->minX, b->minY, b->width(), b->height()), cv::Scalar(0, 255, 0), 1);
        char text[96];
        std::snprintf(text, sizeof text, "S=%d, s=%d, d=%d", lane.total, now, d);
        cv::putText(view, text, cv::Point(s.margin + laneX + 3, s.margin + 14), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar(255, 255, 255), 1, cv::LINE_AA);
        cv::rectangle(view, cv::Point(laneX, s.margin), cv::Point(laneX + laneWidth, s.crop.rows - s.margin),
                      cv::Scalar(255, 255, 0), 1);
        if (middle)
            cv::line(view, cv::Point(s.margin + split, s.margin), cv::Point(s.margin + split, s.crop.rows - s.margin),
                     cv::Scalar(0, 255, 255), 1);
        char window[160];
        std::snprintf(window, sizeof window, "%s %d", s.name, kSlotCodes[slotIndex] + 1);
        show(window, view);
    }
    return r;
}

} // namespace

cv::Mat objectMask(const cv::Mat& colour, int threshold, int k, bool keep3rd, bool keep2nd, bool keep1st) {
    cv::Mat kept, hsv;
    // Channels whose flag is false are zeroed; keep1st controls channel 0, the first Scalar entry.
    cv::bitwise_and(colour, cv::Scalar(keep1st ? 255 : 0, keep2nd ? 255 : 0, keep3rd ? 255 : 0), kept);
    cv::cvtColor(kept, hsv, cv::COLOR_BGR2HSV);
    cv::Mat h, v, diff, mask;
    cv::extractChannel(hsv, h, 0);
    cv::extractChannel(hsv, v, 2);
    // V minus H is taken in 16-bit signed values, so negative differences are not saturated to
    // zero before the comparison.
    cv::subtract(v, h, diff, cv::noArray(), CV_16S);
    cv::compare(diff, cv::Scalar(threshold), mask, cv::CMP_GT);
    // The opening removes specks narrower than a (4k + 3) by (2k + 1) rectangle, anchored at its
    // centre; k = 0 gives a 3 by 1 kernel.
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(4 * k + 3, 2 * k + 1), cv::Point(2 * k + 1, k)));
    return mask;
}

} // namespace k3::scene

using namespace k3::scene;

// An unknown code leaves codes empty, so nothing is reset. A group code resets its three lanes
// fully but only the split of its own slot. The last argument is ignored.
extern "C" void CNT_start(const char* name, int code, int) {
    std::vector<int> codes;
    if (isGroup(code))
        codes = {code, code + 100, code + 101, code + 102};
    else if (slotOf(code) >= 0)
        codes = {code};
    CounterTable& t = counters();
    std::lock_guard l(t.lock);
    for (const int c : codes) {
        Slot& s = t.slots[static_cast<std::size_t>(slotOf(c))];
        s.split = kDefaultSplit;
        if (c == code && codes.size() > 1) continue;   // a group keeps its call counter and total
        s.history.fill(0);
        s.historyIndex = 0;
        s.calls = 0;
        s.total = 0;
        s.previousMax = 0;
        s.rising = s.falling = s.armed = false;
        s.portEvent = false;
    }
}

extern "C" void CNT_load_templ(void) {}

extern "C" void CNT_rgb2bw(const uint8_t* colour, int width, int height, int, int, int threshold, int k,
                           scenelib_bool keep3rd, scenelib_bool keep2nd, scenelib_bool keep1st, uint8_t* mask) {
    // k is bounded because it sets the size of the opening kernel.
    if (!colour || !mask || !validSize(width, height) || k < 0 || k > width + height) return;
    guardedVoid([&] {
        const cv::Mat m = objectMask(wrapFrame(colour, width, height, 3), threshold, k, keep3rd, keep2nd, keep1st);
        m.copyTo(wrapFrame(mask, width, height, 1));
    });
}

// Returns the slot's total, -1 once per port event, or 0 for unusable input or an empty zone.
extern "C" int CNT_run(const char* name, int code, const uint8_t* frame, int width, int height, int points[][2],
                       int* count, int threshold, int margin, int x1, int y1, int x2, int y2, int window, int* maxCount,
                       int, int* passed, int, int, int* minArea, scenelib_bool keep3rd, scenelib_bool keep2nd,
                       scenelib_bool keep1st, int step) {
    if (!frame || !points || !count || !maxCount || !passed || !minArea) return 0;
    *passed = 0;
    *count = 0;
    const int slotIndex = slotOf(code);
    if (slotIndex < 0 || step < 1 || window < 0 || margin < 0 || !validSize(width, height)) return 0;
    CounterTable& t = counters();
    Slot& slot = t.slots[static_cast<std::size_t>(slotIndex)];
    {
        std::lock_guard l(t.lock);
        const std::uint32_t n = slot.calls++;
        // With step 3, calls 0, 3, 6 and so on do the work; the others only return the total.
        if (n % static_cast<std::uint32_t>(step) != 0) return slot.total;
    }

    // The zone, grown by the margin within the frame, and the inner zone inside it.
    const long long left = std::min(x1, x2), top = std::min(y1, y2);
    // The zone may be given by its corners in either order. 64-bit values keep margin arithmetic
    // from overflowing.
    const long long w = std::llabs(static_cast<long long>(x2) - x1), h = std::llabs(static_cast<long long>(y2) - y1);
    if (w <= 0 || h <= 0) return 0;
    const long long growLeft = std::max(0LL, left - margin), growTop = std::max(0LL, top - margin);
    const long long growWidth = std::min(w + 2LL * margin, width - growLeft);
    const long long growHeight = std::min(h + 2LL * margin, height - growTop);
    // Example: x1 100, x2 300, margin 10, width 704 give growLeft 90, growWidth 220 and innerWidth
    // 200. innerWidth is rounded down to an even number.
    const long long innerWidth = 2 * ((growWidth - 2LL * margin) / 2), innerHeight = growHeight - 2LL * margin;
    if (innerWidth <= 0 || innerHeight <= 0) return 0;

    if (slotIndex < kPortSlots) {
        std::lock_guard l(t.lock);
        // The contact is only read when no hold is running. The event is reported at the end of
        // the call.
        if (slot.portHold == 0 && readContact(slotIndex) == 1) {
            slot.portHold = kPortHoldCalls;
            slot.portEvent = true;
        }
        if (slot.portHold > 0) --slot.portHold;
    }

    const bool group = isGroup(code);
    // A group claims its own slot and its three lanes together, so overlapping calls on any of
    // them skip the work.
    std::vector<Slot*> claimed{&slot};
    if (group)
        for (int lane = 100; lane <= 102; ++lane) claimed.push_back(&t.slots[static_cast<std::size_t>(slotOf(code + lane))]);
    {
        BusyClaim busy(claimed);
        if (!busy.ok()) {
            std::lock_guard l(t.lock);
            return slot.total;
        }
        const bool worked = guarded(false, [&] {
            Scene s;
            s.name = name ? name : "";
            s.margin = margin;
            s.innerWidth = static_cast<int>(innerWidth);
            s.innerHeight = static_cast<int>(innerHeight);
            s.left = static_cast<int>(growLeft);
            s.top = static_cast<int>(growTop);
            // Example: window 10 and step 2 give 11 entries, covering about two windows of frames.
            s.historyLength = static_cast<int>(std::min<long long>(2LL * window / step + 1, kHistory));
            s.crop = wrapFrame(frame, width, height, 3)(
                cv::Rect(s.left, s.top, static_cast<int>(growWidth), static_cast<int>(growHeight)));
            // margin also sets the size of the opening kernel.
            cv::Mat mask = objectMask(s.crop, threshold, margin, keep3rd, keep2nd, keep1st);
            cv::Mat inside = cv::Mat::zeros(mask.size(), CV_8U);
            cv::rectangle(inside, cv::Point(margin, margin), cv::Point(s.crop.cols - margin, s.crop.rows - margin),
                          cv::Scalar(255), cv::FILLED);
            // Mask pixels outside the inner rectangle are zeroed, so blobs lie within the margins.
            mask &= inside;
            for (const Blob& b : findBlobs(mask, 0).blobs)
                if (b.area > *minArea) s.blobs.push_back(b);

            // The lock is held through the lane bookkeeping, which updates slot fields shared with
            // CNT_start.
            std::lock_guard l(t.lock);
            if (!group) {
                int unused = 0;
                // The single lane spans the inner width from the margin and never moves a split.
                const LaneResult r = runLane(slotIndex, slot, s, margin, s.innerWidth, *maxCount, false, unused);
                int written = 0;
                putPoints(r.points, points, written);
                *count = r.count;
                *passed = r.passed;
                return true;
            }
            Slot* lanes[3];
            int laneSlots[3];
            for (int i = 0; i < 3; ++i) {
                laneSlots[i] = slotOf(code + 100 + i);
                lanes[i] = &t.slots[static_cast<std::size_t>(laneSlots[i])];
            }
            // The split persists in the group's own slot between calls. It is clamped to the inner
            // width before and after the middle lane may move it.
            int& split = slot.split;
            split = std::clamp(split, 0, s.innerWidth);
            const LaneResult middle = runLane(laneSlots[1], *lanes[1], s, 0, s.innerWidth, 1, true, split);
            split = std::clamp(split, 0, s.innerWidth);
            const int half = *maxCount / 2;
            // The left lane covers split columns from the margin, and the right lane covers the
            // rest.
            const LaneResult leftLane = runLane(laneSlots[0], *lanes[0], s, margin, split, half, false, split);
            const LaneResult rightLane =
                runLane(laneSlots[2], *lanes[2], s, margin + split, s.innerWidth - split, half, false, split);
            int written = 0;
            for (const LaneResult* r : {&leftLane, &middle, &rightLane}) putPoints(r->points, points, written);
            *count = leftLane.count + middle.count + rightLane.count;
            *passed = std::clamp(leftLane.passed + middle.passed + rightLane.passed, 0, std::max(0, *maxCount));
            // A group's total is the sum of its lanes' totals, so the group slot itself never
            // accumulates.
            slot.total = lanes[0]->total + lanes[1]->total + lanes[2]->total;
            return true;
        });
        (void)worked;
    }
    std::lock_guard l(t.lock);
    // A port event replaces the total for exactly one returned value and is then cleared.
    if (slot.portEvent) {
        slot.portEvent = false;
        return -1;
    }
    return slot.total;
}
