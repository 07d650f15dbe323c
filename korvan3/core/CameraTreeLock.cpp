// The process-wide camera tree lock.
#include "korvan3/core/CameraTreeLock.h"

namespace k3 {

std::recursive_mutex& CameraTreeLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace k3
