// A loadable library for the loader tests. It links its own copy of the
// platform library, as the storage and player libraries do, so the tests can
// check that such a copy reaches the program's message-box handler.
#include "platform/MessageBox.h"

extern "C" __attribute__((visibility("default"))) int k3ProbeAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) int k3ProbeMessageBox(const char* text) {
    return k3::platform::MessageBox(text, "probe", k3::platform::MB_YESNO);
}
