// Command line of k3rtspserver: defaults, mount syntax, rejected input, and the
// launch line each mount gets.
#include "ServerOptions.h"

#include <gtest/gtest.h>

using namespace k3::rtsp;

namespace {

// Takes the arguments by value so each test can pass a braced list of strings; the list holds
// options only, with no program name, as the empty list in the defaults test shows.
bool parse(std::vector<std::string> args, ServerOptions& out, std::string& error)
{
    return parseCommandLine(args, out, error);
}

}  // namespace

TEST(ServerOptions, DefaultsServeOneLoopbackMount)
{
    ServerOptions options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error)) << error;
    EXPECT_EQ(options.port, 8554);
    EXPECT_EQ(options.address, "127.0.0.1");
    ASSERT_EQ(options.mounts.size(), 1u);
    EXPECT_EQ(options.mounts[0].path, "/live");
    EXPECT_EQ(options.mounts[0].width, 704);
    EXPECT_EQ(options.mounts[0].height, 576);
    EXPECT_EQ(options.mounts[0].fps, 25);
    EXPECT_EQ(options.bitrateKbps, 2000);
    EXPECT_TRUE(options.user.empty());
    // mountUrl takes the port apart from options.port, so the URL can name the port the server
    // actually bound; here both are 8554.
    EXPECT_EQ(mountUrl(options, 8554, options.mounts[0]), "rtsp://127.0.0.1:8554/live");
}

TEST(ServerOptions, AcceptsEveryOption)
{
    ServerOptions options;
    std::string error;
    // "p:w" shows that a password may hold a colon, while the rejected cases show that a user name
    // with one is refused. Port 0 is accepted.
    ASSERT_TRUE(parse({"--port", "0", "--address", "0.0.0.0", "--mount", "/a/b:320x240@10",
                       "--mount", "/c:640x480", "--user", "u", "--password", "p:w",
                       "--key-int", "7", "--bitrate", "500"},
                      options, error))
        << error;
    EXPECT_EQ(options.port, 0);
    ASSERT_EQ(options.mounts.size(), 2u);
    EXPECT_EQ(options.mounts[0].path, "/a/b");
    EXPECT_EQ(options.mounts[0].width, 320);
    EXPECT_EQ(options.mounts[0].height, 240);
    EXPECT_EQ(options.mounts[0].fps, 10);
    EXPECT_EQ(options.mounts[1].path, "/c");
    EXPECT_EQ(options.mounts[1].width, 640);
    // The second mount gave only a size, so its frame rate falls back to the default 25.
    EXPECT_EQ(options.mounts[1].fps, 25);
    EXPECT_EQ(options.user, "u");
    EXPECT_EQ(options.password, "p:w");
    EXPECT_EQ(options.keyInt, 7);
    EXPECT_EQ(options.bitrateKbps, 500);
    // A wildcard address is announced as the loopback one local clients use.
    EXPECT_EQ(mountUrl(options, 4000, options.mounts[0]), "rtsp://127.0.0.1:4000/a/b");
}

TEST(ServerOptions, RejectsBadInputWithAReason)
{
    // Every case must fail with a non-empty reason: a port out of range, non-numeric or without a
    // value, a path without a leading slash, a bare slash, a space or quote in a path, a size
    // without a height, a width of 641 where 640 passes, an empty or zero rate, an 8x8 size, the
    // same path twice, a user without a password or the reverse, a user with a colon, a zero key
    // interval, a non-numeric bitrate, an unknown option and a stray argument.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port", "12a"},
        {"--port"},
        {"--mount", "live"},
        {"--mount", "/"},
        {"--mount", "/a b"},
        {"--mount", "/a\"b"},
        {"--mount", "/a:640"},
        {"--mount", "/a:641x480"},
        {"--mount", "/a:640x480@"},
        {"--mount", "/a:640x480@0"},
        {"--mount", "/a:8x8"},
        {"--mount", "/a", "--mount", "/a:320x240"},
        {"--user", "u"},
        {"--password", "p"},
        {"--user", "a:b", "--password", "p"},
        {"--key-int", "0"},
        {"--bitrate", "x"},
        {"--frobnicate"},
        {"stray"},
    };
    for (const auto& args : cases) {
        ServerOptions options;
        std::string error;
        std::string joined;
        // joined only labels the failing case in the test output.
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_FALSE(parse(args, options, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

TEST(ServerOptions, ErrorsNeverCarryThePassword)
{
    ServerOptions options;
    std::string error;
    // The first call fails on the port after the password was taken. The second fails because a
    // password came without a user. Neither reason may echo the password.
    ASSERT_FALSE(parse({"--password", "TopSecret1", "--port", "x"}, options, error));
    EXPECT_EQ(error.find("TopSecret1"), std::string::npos);
    ASSERT_FALSE(parse({"--password", "TopSecret1"}, options, error));
    EXPECT_EQ(error.find("TopSecret1"), std::string::npos);
}

TEST(ServerOptions, LaunchLineCarriesSizeRateGopAndName)
{
    ServerOptions options;
    std::string error;
    // No --key-int is given, so the key-int-max=20 expected below is what this 10 fps mount gets
    // without one.
    ASSERT_TRUE(parse({"--mount", "/cam2:320x240@10", "--bitrate", "800"}, options, error));
    const std::string line = launchLine(options.mounts[0], options);
    for (const char* part : {"videotestsrc is-live=true", "width=320,height=240,framerate=10/1",
                             "clockoverlay time-format=\"%H:%M:%S\"", "text=\"/cam2\"",
                             "timeoverlay", "key-int-max=20", "bitrate=800",
                             "rtph264pay name=pay0 pt=96 config-interval=1"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    options.keyInt = 5;
    // The trailing space in "key-int-max=5 " keeps a longer number such as 50 from matching.
    EXPECT_NE(launchLine(options.mounts[0], options).find("key-int-max=5 "), std::string::npos);
    // A moving mount carries horizontal-speed=3. The still form checked below carries
    // horizontal-speed=0.
    EXPECT_NE(line.find("horizontal-speed=3"), std::string::npos);
    // A still pattern: only the overlays change.
    ASSERT_TRUE(parse({"--mount", "/calm:320x240@10,still", "--mount", "/calm2,still"}, options, error));
    EXPECT_TRUE(options.mounts[0].still);
    EXPECT_EQ(options.mounts[0].width, 320);
    EXPECT_EQ(options.mounts[0].fps, 10);
    EXPECT_EQ(options.mounts[1].path, "/calm2");
    EXPECT_NE(launchLine(options.mounts[0], options).find("horizontal-speed=0"), std::string::npos);
}
