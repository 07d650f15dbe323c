// The ZELK requests byte by byte, the checks of fields, the client number,
// and the reply reader under random input.
#include <gtest/gtest.h>

#include <random>

#include "korvan3/sources/zelk/ZELKProtocol.h"

namespace k3::zelk {
namespace {

// A short account keeps whole request texts readable; "admin" and "pw" appear verbatim in every
// expected first line.
const TAccount kAccount{"admin", "pw"};

TEST(ZELKProtocolTest, RequestsByteByByte) {
    EXPECT_EQ(request("GETCAMS", kAccount), "GETCAMS /admin:pw@/\r\n");
    EXPECT_EQ(request("GETCAMS", {"admin", ""}), "GETCAMS /admin:@/\r\n") << "an empty password keeps ':' and '@'";
    // ipCamType 3 selects Hik2; the literal 1 after the port is always written by addCamRequest.
    EXPECT_EQ(addCamRequest(kAccount, "Gate", "10.1.1.5", "cam", "cpw", 3, 554),
              "ADDCAMS /admin:pw@/\r\nCAMCOUNT=1\r\nCAM_00=cam:cpw/10.1.1.5/Hik2/554/1/\"Gate\"/\r\n");
    EXPECT_EQ(delCamsRequest(kAccount, {"3", "12"}),
              "DELCAMS /admin:pw@/\r\nCAMCOUNT=2\r\nCAM_00=3\r\nCAM_01=12\r\n");
    // The aggregate order is Login, Pass, addNew, addCam, allowedCams, so both right pairs are
    // added here and neither in the next case.
    EXPECT_EQ(addUserRequest(kAccount, {"op", "secret", true, true, {"01", "Gate"}}),
              "ADD_USER /admin:pw@/\r\nUSERNAME=op\r\nPASSWORD=secret\r\n"
              "RIGHTS=GETINFO/GET_USER_LIST/GETCAMS/DEL_USER/ADD_USER/DELCAMS/ADDCAMS/\r\nALLOWED_CAMS=01/Gate/\r\n");
    EXPECT_EQ(addUserRequest(kAccount, {"v", "x", false, false, {}}),
              "ADD_USER /admin:pw@/\r\nUSERNAME=v\r\nPASSWORD=x\r\nRIGHTS=GETINFO/GET_USER_LIST/GETCAMS/\r\n"
              "ALLOWED_CAMS=\r\n");
    EXPECT_EQ(delUsersRequest(kAccount, {"op", "v"}), "DEL_USER /admin:pw@/\r\nUSER_COUNT=2\r\nop\r\nv\r\n");
    EXPECT_EQ(request("RELOAD", kAccount, {"DEVICE=MACHINE"}), "RELOAD /admin:pw@/\r\nDEVICE=MACHINE\r\n");
    // Each of the eight indices must put its own protocol word between slashes.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(addCamRequest(kAccount, "c", "h", "u", "p", i, 1).find(std::string("/") + kProtocolNames[i] + "/"),
                  std::string::npos);
}

TEST(ZELKProtocolTest, FieldsThatWouldForgeARequestAreRefused) {
    for (const char* ok : {"admin", "Gate 1", "10.0.0.5", "p.w-x_y"}) EXPECT_TRUE(fieldSafe(ok)) << ok;
    for (const char* bad : {"a\r\nDELCAMS", "a/b", "a:b", "a@b", "a\"b", "x\n"}) EXPECT_FALSE(fieldSafe(bad)) << bad;
    for (const char* ok : {"7", "0012"}) EXPECT_TRUE(handleSafe(ok));
    // "-1" fails on its sign and "1234567890" on its ten characters.
    for (const char* bad : {"", "../x", "7a", "1/2", "1234567890", "-1"}) EXPECT_FALSE(handleSafe(bad)) << bad;
}

TEST(ZELKProtocolTest, RtspAddressAndClientNumber) {
    // The client number 0x3412 appears as 13330 after the handle.
    EXPECT_EQ(rtspAddress("10.0.0.9", 9000, kAccount, "7", 0x3412), "rtsp://10.0.0.9:9000/admin:pw@7:13330");
    EXPECT_EQ(clientNumberOf({0x00, 0x11, 0x22, 0x33, 0x12, 0x34}), 0x3412);
}

TEST(ZELKProtocolTest, RepliesAndTheirCounts) {
    // The final CR LF adds no line, so there are exactly four lines: COUNT=5 at index 1 is
    // followed by only two.
    const auto r = parseReply("GETCAMS=OK\r\nCOUNT=5\r\nCAM_00=a/b/3\r\nCAM_01=a/c/7\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "GETCAMS");
    EXPECT_EQ(r->value, "OK");
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->countAt(1), 2u) << "a count is clamped to the lines that follow";
    // There is no final CR LF, and the last line is still read.
    const auto e = parseReply("SET_PORT=ERROR\r\nERROR=Port in use");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->error());
    EXPECT_EQ(e->valueAt(1), "Port in use");
    EXPECT_FALSE(parseReply(""));
    EXPECT_EQ(parseReply("X=1\r\nCOUNT=-4\r\n")->countAt(1), 0u);
    // A count beyond long saturates in strtol and is clamped to the one line after it.
    EXPECT_EQ(parseReply("X=1\r\nCOUNT=99999999999999999999\r\nl\r\n")->countAt(1), 1u);
}

// The fixed seed 11 makes the 3000 texts the same on each run.
TEST(ZELKProtocolTest, FuzzedRepliesNeverReadOutsideTheirLines) {
    std::mt19937 rng(11);
    const std::string alphabet = "GETCAMS=OKERROR/\r\n0123456789-_ ";
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 199, so empty texts occur and must be the only nullopt cases.
        std::string text(rng() % 200, ' ');
        for (auto& c : text) c = alphabet[rng() % alphabet.size()];
        const auto r = parseReply(text);
        if (!r) {
            EXPECT_TRUE(text.empty());
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // Counted lines must end within lines; max covers a k past the end, where the count is
            // 0. valueAt far past the end must return empty rather than read out of range.
            EXPECT_LE(k + 1 + r->countAt(k), std::max(r->lines.size(), k + 1));
            (void)r->valueAt(k + 10);
        }
    }
}

} // namespace
} // namespace k3::zelk
