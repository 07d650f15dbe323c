// Whether a thread is inside a vendor library's callback (CallbackTable.h).
#include "korvan3/core/CallbackTable.h"

namespace k3::netthread {
namespace {
thread_local int gDepth = 0;
}
bool inCallback() { return gDepth > 0; }
CallbackScope::CallbackScope() { ++gDepth; }
CallbackScope::~CallbackScope() { --gDepth; }
} // namespace k3::netthread
