// Runs the recorder simulator (k3dvrsim) for a test or a benchmark
// (testsupport/SimProcess.h): its commands ("channels 8", "drop", ...) go to
// its standard input.
#pragma once

#include "testsupport/SimProcess.h"

namespace k3::testing {

using DvrSimProcess = SimProcess;

} // namespace k3::testing
