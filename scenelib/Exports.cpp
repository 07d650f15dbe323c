// The library's C exports that have no other home (the rest are defined
// beside what they run).
#include "scenelib.h"
