// The process-wide lock of the camera tree. It serialises changes of the
// source list and of the sources' camera lists (user-interface thread) with
// the walks of the tree's threads (record plan checker, detector plan
// checker, pinger, status thread) and with the settings screen's access to a
// camera's detectors. Recursive, like the critical section it stands for:
// a removal that destroys a source re-enters it in the source's destructor.
//
// Lock order: CameraTreeLock before a camera's record lock. A thread that
// holds a record lock (a driver's delivery thread) never takes this lock.
#pragma once

#include <mutex>

namespace k3 {

std::recursive_mutex& CameraTreeLock();

} // namespace k3
