// Credentials never reach the log.
#include "Log.h"

#include <gtest/gtest.h>

using namespace k3::zplay;

TEST(Log, CredentialsOfUrisAreMasked) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"rtsp://admin:s3cret@10.0.0.5:554/h264", "rtsp://***@10.0.0.5:554/h264"},
        {"open rtsp://u:p@h/x failed, retry rtsp://h2/y", "open rtsp://***@h/x failed, retry rtsp://h2/y"},
        {"rtsp://10.0.0.5/live?user=a", "rtsp://10.0.0.5/live?user=a"},
        {"no uri here", "no uri here"},
        {"rtsp://", "rtsp://"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskCredentials(c.in), c.out) << c.in;
}

TEST(Log, PasswordsWithSlashOrAtAreCoveredInTheConnectionsUri) {
    const std::string uri = "rtsp://admin:pa/ss@w0rd@10.0.0.5:554/cam/realmonitor?channel=1";
    EXPECT_EQ(userInfoOf(uri), "admin:pa/ss@w0rd");
    EXPECT_EQ(maskedUri(uri), "rtsp://***@10.0.0.5:554/cam/realmonitor?channel=1");
    EXPECT_EQ(userInfoOf("rtsp://10.0.0.5/x"), "");
    EXPECT_EQ(maskedUri("rtsp://10.0.0.5/x"), "rtsp://10.0.0.5/x");
}

TEST(Log, RegisteredSecretsNeverAppear) {
    addSecret("pa/ss@w0rd");
    testing::internal::CaptureStderr();
    log("server said: wrong password pa/ss@w0rd for rtsp://admin:pa/ss@w0rd@host/x");
    const std::string out = testing::internal::GetCapturedStderr();
    removeSecret("pa/ss@w0rd");
    EXPECT_EQ(out.find("pa/ss"), std::string::npos) << out;
    EXPECT_NE(out.find("ZPlay: server said"), std::string::npos) << out;
}
