// Our RTSP session: addresses, session descriptions and control URLs as
// servers write them; a session with the RTSP test server (with and without
// credentials) that delivers the pictures; a prompt interrupt.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RtpH264.h"
#include "RtspSession.h"
#include "kits/rtspserver/RtspTestServer.h"

namespace k3::zplay {
namespace {

using namespace std::chrono_literals;

TEST(RtspSession, Addresses) {
    RtspSession::Url u;
    ASSERT_TRUE(RtspSession::parseUrl("rtsp://op:s%40cret@cam.example:8554/live/ch1?x=1", u));
    EXPECT_EQ(u.user, "op");
    EXPECT_EQ(u.password, "s@cret");
    EXPECT_EQ(u.host, "cam.example");
    EXPECT_EQ(u.port, 8554);
    EXPECT_EQ(u.hostPort, "cam.example:8554");
    EXPECT_EQ(u.path, "/live/ch1?x=1");
    ASSERT_TRUE(RtspSession::parseUrl("RTSP://[::1]/h264", u));
    EXPECT_EQ(u.host, "::1");
    EXPECT_EQ(u.port, 554);
    EXPECT_TRUE(u.user.empty());
    ASSERT_TRUE(RtspSession::parseUrl("rtsp://10.0.0.1", u));
    EXPECT_EQ(u.path, "/");
    for (const char* bad : {"http://a/b", "rtsp://", "rtsp://h:0/", "rtsp://h:99999/", "rtsp://h:x/"})
        EXPECT_FALSE(RtspSession::parseUrl(bad, u)) << bad;
}

TEST(RtspSession, SessionDescriptions) {
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\na=control:rtsp://h/live/\r\n"
        "m=audio 0 RTP/AVP 8\r\na=control:audio\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;profile-level-id=42c01e;sprop-parameter-sets=Z0LAHtoA,aM48gA==\r\n"
        "a=control:stream=0\r\n";
    const auto s = RtspSession::parseSdp(sdp);
    EXPECT_TRUE(s.h264);
    EXPECT_EQ(s.payloadType, 96);
    EXPECT_EQ(s.clockRate, 90000);
    EXPECT_EQ(s.sessionControl, "rtsp://h/live/");
    EXPECT_EQ(s.mediaControl, "stream=0");
    EXPECT_EQ(s.sps, (std::vector<std::uint8_t>{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x00}));
    EXPECT_EQ(s.pps, (std::vector<std::uint8_t>{0x68, 0xCE, 0x3C, 0x80}));
    // Video that is not H.264, or H.264 in the interleaved mode: not ours.
    EXPECT_FALSE(RtspSession::parseSdp("m=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n").h264);
    EXPECT_FALSE(RtspSession::parseSdp("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                       "a=fmtp:96 packetization-mode=2\r\n").h264);
    EXPECT_FALSE(RtspSession::parseSdp("m=audio 0 RTP/AVP 0\r\n").h264);

    EXPECT_EQ(RtspSession::resolveControl("rtsp://h/live/", "stream=0"), "rtsp://h/live/stream=0");
    EXPECT_EQ(RtspSession::resolveControl("rtsp://h/live", "stream=0"), "rtsp://h/live/stream=0");
    EXPECT_EQ(RtspSession::resolveControl("rtsp://h/live", "rtsp://other/x"), "rtsp://other/x");
    EXPECT_EQ(RtspSession::resolveControl("rtsp://h/live", "*"), "rtsp://h/live");
    EXPECT_EQ(RtspSession::resolveControl("rtsp://h/live", ""), "rtsp://h/live");
}

// Pictures of one second from the test server through the session: units
// that begin with a key frame once one came, 25 a second, time stamps 3600
// apart.
void expectPictures(const std::string& url) {
    RtspSession session;
    std::string error;
    ASSERT_EQ(session.open(url, 2000, error), RtspSession::Open::Ok) << error;
    EXPECT_EQ(session.clockRate(), 90000);
    RtpH264 d;
    d.reset(session.sps(), session.pps());
    std::vector<std::int64_t> stamps;
    int keys = 0;
    std::thread stopper([&] {
        std::this_thread::sleep_for(2500ms);
        session.interrupt();
    });
    const auto t0 = std::chrono::steady_clock::now();
    session.read(
        [&](std::span<const std::uint8_t> payload, std::uint32_t ts, bool marker) {
            if (!d.feed(payload, ts, marker)) return;
            stamps.push_back(d.timestamp());
            keys += d.key() ? 1 : 0;
        },
        error);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    EXPECT_EQ(error, "stopped");
    EXPECT_LT(ms, 2500 + 500) << "the interrupt ends the read at once";
    ASSERT_GE(stamps.size(), 30u);
    EXPECT_GE(keys, 1);
    for (std::size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 3600) << i;
}

TEST(RtspSessionWithServer, ReadsThePicturesOfTheTestServer) {
    testing::RtspTestServerOptions options;
    options.keyInt = 25;
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    expectPictures(rtsp.url());
}

TEST(RtspSessionWithServer, AnswersTheServersChallenge) {
    testing::RtspTestServerOptions options;
    options.user = "op";
    options.password = "s3cret";
    testing::RtspTestServer rtsp(options);
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    expectPictures(rtsp.urlWithCredentials());
    RtspSession wrong;
    std::string error;
    std::string url = rtsp.urlWithCredentials();
    url.replace(url.find("s3cret"), 6, "wrong!");
    EXPECT_EQ(wrong.open(url, 2000, error), RtspSession::Open::Failed);
    EXPECT_NE(error.find("401"), std::string::npos) << error;
}

TEST(RtspSessionWithServer, AnInterruptEndsAnOpenThatWaits) {
    // A listener that never answers: the open waits for its answer.
    testing::RtspTestServer rtsp;
    ASSERT_TRUE(rtsp.start()) << rtsp.error();
    ::kill(rtsp.pid(), SIGSTOP);
    RtspSession session;
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        session.interrupt();
    });
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(session.open(rtsp.url(), 10000, error), RtspSession::Open::Ok);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    stopper.join();
    ::kill(rtsp.pid(), SIGCONT);
    EXPECT_LT(ms, 2000);
}

} // namespace
} // namespace k3::zplay
