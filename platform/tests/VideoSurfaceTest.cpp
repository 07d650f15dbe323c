// Video surfaces: handles, painting at the owner's size, notification, and
// destruction while a player keeps painting.
#include "platform/VideoSurface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

using k3::platform::VideoCanvas;
using k3::platform::VideoPicture;
using k3::platform::VideoSurface;

namespace {

// Fills w*4 bytes per row at the given stride, which is four bytes per pixel. It returns true so
// that paint counts the frame as accepted.
bool fillWith(std::uint8_t value, std::uint8_t* dst, int stride, int w, int h) {
    for (int y = 0; y < h; ++y) std::memset(dst + y * stride, value, static_cast<std::size_t>(w) * 4);
    return true;
}

} // namespace

// A handle must be nonzero and distinct from the others. It must look up the surface's own canvas
// and stop resolving once the surface is gone. A new surface must not get the handle just freed.
TEST(VideoSurface, HandlesAreNonZeroUniqueAndVanishWithTheSurface) {
    std::set<std::uint32_t> seen;
    std::uint32_t first = 0;
    {
        VideoSurface a;
        VideoSurface b;
        first = a.handle();
        EXPECT_NE(a.handle(), 0u);
        EXPECT_NE(a.handle(), b.handle());
        EXPECT_EQ(VideoSurface::find(a.handle()).get(), &a.canvas());
        EXPECT_EQ(VideoSurface::find(b.handle()).get(), &b.canvas());
    }
    EXPECT_EQ(VideoSurface::find(first), nullptr);
    EXPECT_EQ(VideoSurface::find(0), nullptr);
    VideoSurface c;
    EXPECT_NE(c.handle(), first);   // not reused soon
}

TEST(VideoSurface, PaintsAtTheOwnersSizeAndNotifies) {
    VideoSurface s;
    std::atomic<int> notified{0};
    s.setOnPicture([&] { ++notified; });

    VideoPicture pic;
    // Before any paint there is no picture to copy.
    EXPECT_FALSE(s.copyPicture(pic));
    auto canvas = VideoSurface::find(s.handle());
    ASSERT_TRUE(canvas);

    // No owner size and no fallback: nothing is painted.
    EXPECT_FALSE(canvas->paint(0, 0, [](std::uint8_t* d, int st, int w, int h) { return fillWith(1, d, st, w, h); }));

    // Once the owner size is set, paint ignores the 640x480 the caller asks for and fills 32x16.
    s.setSize(32, 16);
    int askedW = 0, askedH = 0;
    ASSERT_TRUE(canvas->paint(640, 480, [&](std::uint8_t* d, int st, int w, int h) {
        askedW = w;
        askedH = h;
        // Rows are packed: the stride is exactly the width times 4.
        EXPECT_EQ(st, w * 4);
        return fillWith(0x5A, d, st, w, h);
    }));
    EXPECT_EQ(askedW, 32);
    EXPECT_EQ(askedH, 16);
    EXPECT_EQ(notified.load(), 1);
    // Only an accepted paint advances the frame counter and fires the notification.
    EXPECT_EQ(s.frameCount(), 1u);

    ASSERT_TRUE(s.copyPicture(pic));
    EXPECT_EQ(pic.width, 32);
    EXPECT_EQ(pic.height, 16);
    EXPECT_EQ(pic.frame, 1u);
    // 32 × 16 × 4 = 2048 bytes, and the first and last bytes show that the whole area was filled.
    ASSERT_EQ(pic.pixels.size(), 32u * 16u * 4u);
    EXPECT_EQ(pic.pixels.front(), 0x5A);
    EXPECT_EQ(pic.pixels.back(), 0x5A);

    // A second picture goes into the other buffer; the first stays intact until the swap.
    ASSERT_TRUE(canvas->paint(0, 0, [](std::uint8_t* d, int st, int w, int h) { return fillWith(0x11, d, st, w, h); }));
    // withPicture hands the current picture to the callback in place. After the second paint that
    // picture is frame 2, filled with 0x11.
    bool viewed = s.withPicture([](const std::uint8_t* px, int w, int h, int stride, std::uint64_t frame) {
        EXPECT_EQ(px[0], 0x11);
        EXPECT_EQ(stride, w * 4);
        EXPECT_EQ(frame, 2u);
    });
    EXPECT_TRUE(viewed);

    // A refused fill leaves the picture and the counter alone.
    EXPECT_FALSE(canvas->paint(0, 0, [](std::uint8_t*, int, int, int) { return false; }));
    EXPECT_EQ(s.frameCount(), 2u);
    EXPECT_EQ(notified.load(), 2);

    // present() copies only a picture of the target size.
    std::vector<std::uint8_t> src(32 * 16 * 4, 0x77);
    // Both calls pass 2048 bytes, but the 16x32 one has swapped dimensions and is refused. The
    // size must match the target, not just the byte count.
    EXPECT_TRUE(canvas->present(src.data(), 32 * 4, 32, 16));
    EXPECT_FALSE(canvas->present(src.data(), 16 * 4, 16, 32));
    ASSERT_TRUE(s.copyPicture(pic));
    // The 32x16 present replaced the picture, so the 0x77 bytes are visible.
    EXPECT_EQ(pic.pixels[100], 0x77);
}

// Three player threads keep looking up whatever handle is current and painting 64x48 into it. Each
// round the main thread creates a surface with a new owner size, waits for two frames and checks
// the copied picture. It then destroys the surface while the players may still hold its canvas,
// and checks that no notification arrives afterwards.
TEST(VideoSurface, DestroyingWhilePlayersPaintIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> current{0};
    std::atomic<long> painted{0};
    std::vector<std::thread> players;
    for (int i = 0; i < 3; ++i)
        players.emplace_back([&] {
            while (!stop) {
                // The canvas found by handle is held by the thread for the paint call, so it may
                // outlive the surface's destruction on the main thread.
                if (auto c = VideoSurface::find(current.load())) {
                    if (c->paint(64, 48, [](std::uint8_t* d, int st, int w, int h) { return fillWith(3, d, st, w, h); }))
                        ++painted;
                }
            }
        });
    for (int round = 0; round < 100; ++round) {
        auto s = std::make_unique<VideoSurface>();
        std::atomic<int> hits{0};
        s->setOnPicture([&hits] { ++hits; });
        // Sizes cycle through 16..22 by 9..13, so consecutive rounds usually differ.
        s->setSize(16 + round % 7, 9 + round % 5);
        current = s->handle();
        while (s->frameCount() < 2) std::this_thread::yield();
        VideoPicture pic;
        ASSERT_TRUE(s->copyPicture(pic));
        // A byte count that disagrees with width × height × 4 would mean the copy mixed two
        // pictures.
        EXPECT_EQ(pic.pixels.size(), static_cast<std::size_t>(pic.width) * pic.height * 4);
        s.reset();   // players are still painting into it
        // The count is taken right after destruction, and after 200 µs it must still be the same.
        const int after = hits.load();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(hits.load(), after) << "notified after destruction";
    }
    stop = true;
    for (auto& t : players) t.join();
    // This proves the players actually painted and did not just spin on missing handles.
    EXPECT_GT(painted.load(), 0);
}
