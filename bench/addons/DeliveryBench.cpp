// Host overhead of picture delivery to add-ons. 16 cameras, each on a
// delivery thread of its own as with a driver, hand I420 pictures (CIF,
// BufSize = width x height x 3 / 2) to DispatchData; every camera's face has
// 8 receivers registered through AddImgStreamCallBack, each reading one byte
// of the picture. As the baseline, the same threads call the same 8 receivers
// with the same picture as plain function calls through a table. Prints both
// rates, the host's cost per picture beyond the plain calls and the ratio.
//
//   addons_delivery_bench [pictures per camera]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/core/testing/TestCamServer.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCameras = 16, kReceivers = 8, kWidth = 352, kHeight = 288;
constexpr int kBufSize = kWidth * kHeight * 3 / 2;

struct alignas(64) Sink {
    std::uint64_t sum = 0;
    std::uint64_t calls = 0;
};

void receive(void* context, int32_t, const uint8_t* pBuf, int32_t BufSize, int32_t, int32_t, const void*, int32_t) {
    auto* s = static_cast<Sink*>(context);
    s->sum += pBuf[s->calls % static_cast<std::uint64_t>(BufSize)];
    ++s->calls;
}

// Runs `one` (camera index) on kCameras threads, `pictures` times each.
template <class F>
double run(int pictures, F one) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kCameras; ++c)
        threads.emplace_back([&, c] {
            ++ready;
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < pictures; ++i) one(c);
        });
    while (ready.load() < kCameras) std::this_thread::yield();
    const auto t0 = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::vector<std::uint8_t> picture(kBufSize, 0x80);
    std::vector<std::unique_ptr<k3::testing::TTestCam>> cams;
    std::vector<Sink> hostSinks(kCameras * kReceivers), plainSinks(kCameras * kReceivers);
    for (int c = 0; c < kCameras; ++c) {
        cams.push_back(std::make_unique<k3::testing::TTestCam>("Cam" + std::to_string(c + 1), ""));
        K3SimpleCam* face = k3::addons::TSimpleCamFace::of(*cams.back())->c();
        for (int r = 0; r < kReceivers; ++r)
            face->AddImgStreamCallBack(face, &receive, &hostSinks[c * kReceivers + r]);
    }
    // The plain calls go through a table the compiler cannot see through.
    volatile K3ImgStreamProc table[kReceivers];
    for (auto& f : table) f = &receive;

    auto host = [&](int c) {
        cams[c]->DispatchData(0, picture.data(), kBufSize, kWidth, kHeight, nullptr, 0);
    };
    auto plain = [&](int c) {
        for (int r = 0; r < kReceivers; ++r)
            table[r](&plainSinks[c * kReceivers + r], 0, picture.data(), kBufSize, kWidth, kHeight, nullptr, 0);
    };
    run(pictures / 10, host);   // warm up
    run(pictures / 10, plain);
    const double tHost = run(pictures, host);
    const double tPlain = run(pictures, plain);

    std::uint64_t calls = 0;
    for (const Sink& s : hostSinks) calls += s.calls;
    const double total = static_cast<double>(kCameras) * pictures;
    if (calls != static_cast<std::uint64_t>(total * 1.1) * kReceivers) {
        std::fprintf(stderr, "receivers missed pictures: %llu calls\n", static_cast<unsigned long long>(calls));
        return 1;
    }
    std::printf("%d cameras x %d pictures (%dx%d I420), %d receivers each, %u cores\n", kCameras, pictures, kWidth,
                kHeight, kReceivers, std::thread::hardware_concurrency());
    std::printf("host delivery:  %12.0f pictures/s  (%7.1f ns per picture)\n", total / tHost, tHost * 1e9 / total);
    std::printf("plain calls:    %12.0f pictures/s  (%7.1f ns per picture)\n", total / tPlain, tPlain * 1e9 / total);
    std::printf("host overhead per picture: %.1f ns wall (%.1f ns per receiver)\n", (tHost - tPlain) * 1e9 / total,
                (tHost - tPlain) * 1e9 / total / kReceivers);
    std::printf("ratio host / plain: %.2f\n", tHost / tPlain);
    for (auto& cam : cams) {
        K3SimpleCam* face = k3::addons::TSimpleCamFace::of(*cam)->c();
        for (int r = 0; r < kReceivers; ++r)
            face->DelImgStreamCallBack(face, &receive, &hostSinks[(&cam - cams.data()) * kReceivers + r]);
    }
    return 0;
}
