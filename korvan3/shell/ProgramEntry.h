// The program entry of the main program: station home, single instance,
// the main window and its message loop.
#pragma once

namespace k3 {

int korvan3Main(int argc, char** argv);

} // namespace k3
