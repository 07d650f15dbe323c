// Shared by the controls tests: one QApplication for the whole test binary
// and a fresh station home and resource folder per test.
#pragma once

#include "platform/ProgramFolder.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/StationTest.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace k3::test {

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new k3::testing::QtApplicationEnvironment); // gtest owns it

using k3::testing::StationTest;

} // namespace k3::test
