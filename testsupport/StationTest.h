// A test with a fresh station home and an empty folder of shipped resources:
// the program folder and the resources point at folders of its own, so no
// test sees the user's home or the build's skins.
#pragma once

#include "platform/ProgramFolder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace k3::testing {

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        home = std::filesystem::path(tmp_.path().toStdString()) / "home";
        shipped = std::filesystem::path(tmp_.path().toStdString()) / "share";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(shipped);
        platform::setProgramFolder(home);
        platform::setResourceFolder(shipped);
    }

    std::filesystem::path home;
    std::filesystem::path shipped;

private:
    QTemporaryDir tmp_;
};

} // namespace k3::testing
