// Diagnostics for a person at a desk: the detectors' beeps and the pictures
// of the library's named windows. Off by default; nothing here ever blocks
// or waits for a key.
#pragma once

#include <opencv2/core.hpp>

namespace k3::scene {

// A tone: the installed hook, else a BEL on stderr with diagnostics on, else nothing.
void beep(int frequencyHz, int durationMs);

// Whether showing a picture does anything (a hook or diagnostics are on), so
// that callers can skip preparing one.
bool showing();

// The picture of a named window: the installed hook, else the diagnostics
// folder's <window>.png, else nothing.
void show(const char* window, const cv::Mat& picture);

} // namespace k3::scene
