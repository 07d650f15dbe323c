/*
 * Checks two helpers: discPaths, which maps recorded file paths to paths on the disc, and
 * progressOf, which reads a percentage out of an xorriso status line.
 */
#include "DiscLayout.h"

#include <gtest/gtest.h>

namespace k3::recorder {
namespace {

TEST(DiscLayout, EveryFileGetsAPlaceOfItsOwn) {
    const std::vector<std::string> files = {
        "/c/_RecordVideo_/\xE2\x80\xA2Srv_240131/cam1/1000001a.264",
        "/c/_RecordVideo_/\xE2\x80\xA2Srv_240131/cam2/1000001a.264",
        "/d/_RecordVideo_/\xE2\x80\xA2Srv_240131/cam1/1000001a.264",   // the same place, another disk
        "/x.264",
    };
    // The prefix up to and including "_RecordVideo_" is dropped. The third file would land on the
    // same path as the first, so it gets "~2" before its extension. A path without that prefix
    // stays as it is.
    EXPECT_EQ(discPaths(files), (std::vector<std::string>{"/\xE2\x80\xA2Srv_240131/cam1/1000001a.264",
                                                          "/\xE2\x80\xA2Srv_240131/cam2/1000001a.264",
                                                          "/\xE2\x80\xA2Srv_240131/cam1/1000001a~2.264", "/x.264"}));
}

TEST(DiscLayout, ProgressLines) {
    EXPECT_DOUBLE_EQ(progressOf("xorriso : UPDATE :  42.5% done"), 42.5);
    EXPECT_DOUBLE_EQ(progressOf("xorriso : UPDATE : Writing:   1s  100% fifo 100%  buf  50%"), 100.0);
    // A line without a percentage gives a negative value.
    EXPECT_LT(progressOf("xorriso : NOTE : Disc status unsuitable"), 0);
}

} // namespace
} // namespace k3::recorder
