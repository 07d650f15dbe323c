/*
 * Shows pictures in a plain Xlib window for diagnosis. The X struct owns the display connection,
 * the window and a BGRA copy of the last picture. show converts and stores that copy, resizes and
 * repaints the window, then handles pending events; waitKey keeps handling events until a key is
 * pressed or the window is closed. Every exchange with the display runs inside a QuietErrors
 * guard, and destroy drops the whole X struct, closing both window and connection. When the window
 * manager closes the window, only the window is forgotten, so the next create reopens it on the
 * same connection.
 */
#include "DiagnosticWindow.h"

#include "platform/SystemInfo.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace k3::plate {

namespace {

// Returning 0 lets every protocol error pass unnoticed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib's default reaction to a protocol error (a window killed from
// outside, say) is to end the process: while we talk to the display, errors
// are ignored instead, and they are all in before the host's handler returns.
class QuietErrors {
public:
    explicit QuietErrors(Display* d) : display_(d), previous_(XSetErrorHandler(ignoreXError)) {}
    ~QuietErrors() {
        // XSync makes the server answer every request sent so far, so their errors reach
        // ignoreXError before the previous handler is put back.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
    XErrorHandler previous_;
};

} // namespace

struct DiagnosticWindow::X {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteAtom = 0;
    cv::Mat shown;                     // BGRA, what Expose redraws
    // Refilled from shown at each redraw and kept here because the XImage points into it.
    std::vector<unsigned char> pixels; // XImage data (owned here, not by Xlib)

    ~X() {
        if (!display) return;
        if (window) {
            // The window may already be gone, so it is destroyed with errors ignored; the guard
            // ends before the display is closed.
            const QuietErrors quiet(display);
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }

    void redraw() {
        if (!window || shown.empty()) return;
        Visual* visual = DefaultVisual(display, DefaultScreen(display));
        const int depth = DefaultDepth(display, DefaultScreen(display));
        pixels.assign(shown.datastart, shown.dataend);
        XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(shown.cols),
                                     static_cast<unsigned>(shown.rows), 32, static_cast<int>(shown.step));
        if (!image) return;
        XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0,
                  static_cast<unsigned>(shown.cols), static_cast<unsigned>(shown.rows));
        // XDestroyImage would also free the data pointer; clearing it first leaves the vector's
        // memory alone.
        image->data = nullptr;   // the pixels belong to us
        XDestroyImage(image);
        XFlush(display);
    }

    // Handles what has queued up; returns true when a key was pressed or the
    // window was closed.
    bool pump(bool block) {
        // With block set, XNextEvent waits for events indefinitely, and the loop ends only on a
        // key press or a close.
        while (block || XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            // Expose events arrive in series and count 0 marks the last one, so the window is
            // repainted once per series.
            if (e.type == Expose && e.xexpose.count == 0) redraw();
            if (e.type == KeyPress) return true;
            // The close button arrives as this message because create registered WM_DELETE_WINDOW.
            // The window is destroyed and forgotten, but the connection stays open.
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom) {
                XDestroyWindow(display, window);
                window = 0;
                return true;
            }
        }
        return false;
    }
};

DiagnosticWindow::DiagnosticWindow(std::string title) : title_(std::move(title)) {}
DiagnosticWindow::~DiagnosticWindow() = default;

bool DiagnosticWindow::screenAllowed() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    // Only the first nine characters are compared, so any value starting with "offscreen" counts.
    // An unset or empty DISPLAY also rules out windows.
    if (qpa && std::strncmp(qpa, "offscreen", 9) == 0) return false;
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

void DiagnosticWindow::create() {
    if (x_ && x_->window) return;
    if (!screenAllowed()) return;
    // A connection kept from a window closed earlier is reused; only the first call opens one.
    if (!x_) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        x_ = std::make_unique<X>();
        x_->display = d;
    }
    const QuietErrors quiet(x_->display);
    const int depth = DefaultDepth(x_->display, DefaultScreen(x_->display));
    // On other depths the connection stays open with no window, and every later create checks
    // again.
    if (depth != 24 && depth != 32) return;   // true-colour screens only
    // The window starts at 352x288; show resizes it to each picture.
    x_->window = XCreateSimpleWindow(x_->display, DefaultRootWindow(x_->display), 0, 0, 352, 288, 0, 0, 0);
    XStoreName(x_->display, x_->window, title_.c_str());
    XSelectInput(x_->display, x_->window, ExposureMask | KeyPressMask | StructureNotifyMask);
    // Registering WM_DELETE_WINDOW makes the close button send a ClientMessage instead of the
    // window manager breaking the connection.
    x_->deleteAtom = XInternAtom(x_->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x_->display, x_->window, &x_->deleteAtom, 1);
    XMapWindow(x_->display, x_->window);
    XFlush(x_->display);
}

void DiagnosticWindow::destroy() { x_.reset(); }

bool DiagnosticWindow::isOpen() const { return x_ && x_->window; }

void DiagnosticWindow::show(const cv::Mat& picture) {
    if (picture.empty()) return;
    create();
    if (!isOpen()) return;
    const QuietErrors quiet(x_->display);
    // shown keeps the converted copy so that Expose can repaint it later.
    if (picture.channels() == 1)
        cv::cvtColor(picture, x_->shown, cv::COLOR_GRAY2BGRA);
    else
        cv::cvtColor(picture, x_->shown, cv::COLOR_BGR2BGRA);
    XResizeWindow(x_->display, x_->window, static_cast<unsigned>(picture.cols), static_cast<unsigned>(picture.rows));
    x_->redraw();
    // Does not block: it handles only events that have already queued up.
    x_->pump(false);
}

void DiagnosticWindow::waitKey() {
    if (!isOpen()) return;
    const QuietErrors quiet(x_->display);
    x_->pump(true);
}

void DiagnosticWindow::beep(int frequencyHz, int durationMs) {
    platform::Beep(frequencyHz, durationMs);
    if (isOpen()) {
        const QuietErrors quiet(x_->display);
        // A percent of 0 rings the bell at the display's base volume.
        XBell(x_->display, 0);
    }
}

} // namespace k3::plate
