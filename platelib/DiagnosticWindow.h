// The diagnostic window "video": shows a picture, waits for a key, beeps.
// It opens only where there is a screen to show it on (DISPLAY set and
// reachable, and the process not told to run off-screen by
// QT_QPA_PLATFORM=offscreen); everywhere else every call returns at once, so
// a headless host never blocks or aborts. Plain Xlib: the window must not
// bring a second GUI toolkit into a host that runs Qt.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace k3::plate {

class DiagnosticWindow {
public:
    explicit DiagnosticWindow(std::string title);
    ~DiagnosticWindow();
    DiagnosticWindow(const DiagnosticWindow&) = delete;
    DiagnosticWindow& operator=(const DiagnosticWindow&) = delete;

    // Whether this process may open windows at all.
    static bool screenAllowed();

    void create();
    void destroy();
    bool isOpen() const;
    // 8-bit grey or 3-channel BGR; creates the window when needed.
    void show(const cv::Mat& picture);
    // Until a key is pressed or the window is closed; at once without a window.
    void waitKey();
    // The speaker beep: the platform's observer, and the display's bell when
    // a window is open.
    void beep(int frequencyHz, int durationMs);

private:
    struct X;
    std::string title_;
    std::unique_ptr<X> x_;
};

} // namespace k3::plate
