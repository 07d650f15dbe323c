// A fresh temporary directory per test, removed afterwards.
#pragma once

#include "testsupport/TempDir.h"

namespace k3test {
using TempDir = k3::testing::TempDir;
} // namespace k3test
