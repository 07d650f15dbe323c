// ExpandURI's placeholders and the masking of credentials.
#include <gtest/gtest.h>

#include "korvan3/sources/zplay/ExpandURI.h"

namespace k3 {
namespace {

struct ExpandCase {
    const char* templ;
    std::uint16_t C, S, port;
    const char* expected;
};

class ExpandURITable : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandURITable, Expands) {
    const ExpandCase& c = GetParam();
    EXPECT_EQ(ExpandURI(c.templ, "admin", "pw", "10.0.0.5", c.C, c.S, c.port), c.expected) << c.templ;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandURITable,
    ::testing::Values(
        ExpandCase{"cam/realmonitor?channel=%1C&subtype=%0S", 0, 0, 554, "cam/realmonitor?channel=1&subtype=0"},
        ExpandCase{"cam/realmonitor?channel=%1C&subtype=%0S", 2, 1, 554, "cam/realmonitor?channel=3&subtype=1"},
        ExpandCase{"100%x", 0, 0, 554, "100%x"},
        ExpandCase{"%5x", 0, 0, 554, "%5x"},
        ExpandCase{"%h:%p", 0, 0, 554, "10.0.0.5:554"},
        ExpandCase{"no placeholders here", 3, 4, 554, "no placeholders here"},
        ExpandCase{"rtsp://%L:%P@%h:%p/h264/ch%1C/sub/av_stream", 1, 1, 8554,
                   "rtsp://admin:pw@10.0.0.5:8554/h264/ch2/sub/av_stream"},
        // Without a digit: the offset of the last digit placeholder, else 0.
        ExpandCase{"%C/%S", 4, 7, 554, "4/7"},
        ExpandCase{"%2C/%S/%C", 4, 7, 554, "6/9/6"},
        ExpandCase{"%3S-%0C-%C", 4, 7, 554, "10-4-4"},
        // A percent sign that starts nothing, at the end, or before a digit
        // and another letter; case matters.
        ExpandCase{"a%", 0, 0, 554, "a%"},
        ExpandCase{"%%h", 0, 0, 554, "%10.0.0.5"},
        ExpandCase{"%1L%c%H", 0, 0, 554, "%1L%c%H"},
        ExpandCase{"%9", 0, 0, 554, "%9"},
        ExpandCase{"%1C%C", 65535, 0, 554, "6553665536"},
        ExpandCase{"port %p", 0, 0, 0, "port 0"}));

struct MaskCase {
    const char* text;
    const char* expected;
};

class MaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTable, Masks) {
    EXPECT_EQ(maskURICredentials(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTable,
    ::testing::Values(MaskCase{"rtsp://user:secret@host/x", "rtsp://user:***@host/x"},
                      MaskCase{"open rtsp://u:p@ss/w@rd@10.0.0.1:554/live failed",
                               "open rtsp://u:***@10.0.0.1:554/live failed"},
                      MaskCase{"rtsp://token@host/x", "rtsp://***@host/x"},
                      MaskCase{"rtsp://host:554/x and http://a:b@c/", "rtsp://host:554/x and http://a:***@c/"},
                      MaskCase{"no uri", "no uri"}));

} // namespace
} // namespace k3
