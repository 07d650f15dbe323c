// Shared by the controls tests: one QApplication for the whole test binary
// and a fresh station home and resource folder per test.
#pragma once

#include "platform/ProgramFolder.h"
#include "testsupport/QtTestApp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace k3::test {

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment); // gtest owns it

// Points the program folder and the shipped resources at empty folders of
// its own, so no test sees the user's home or the build's skins.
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

} // namespace k3::test
