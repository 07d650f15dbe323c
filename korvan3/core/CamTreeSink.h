// What a camera asks of the camera tree and the cells: the tree's thread-safe
// posting operations, the snapshot folder, the event log and the first free
// cell. The camera tree implements ICamTreeSink; tests fake it. A camera only
// ever holds a pointer to its sink, never the tree itself, so the core builds
// and tests without a window.
#pragma once

#include <cstdint>
#include <string>

namespace k3 {

class TCam;
class ICamCell;

class ICamTreeSink {
public:
    virtual ~ICamTreeSink() = default;

    // Posting operations: callable from any thread, they only queue work for
    // the user-interface thread (WM_USER+1 with cpAllCam / cpCamIco / cpCamDet,
    // WM_USER+2, WM_USER+5).
    virtual void DrawCamAsync(TCam* cam) = 0;
    virtual void DrawCamIcoAsync(TCam* cam) = 0;
    virtual void DrawCamDetIcoAsync(TCam* cam) = 0;
    virtual void DrawAsync() = 0;
    virtual void SetAlarmDetector_Async(TCam* cam, std::int32_t det) = 0;
    // An alarm for the camera by detector index det (detection and add-ons).
    virtual void Alarm(TCam* cam, std::int32_t det) = 0;

    // Root of all snapshot folders ("<disk dir>/_CaptureImage_").
    virtual std::string CaptureFolder() = 0;

    // A camera is being destroyed: its after-record timer must never fire for it.
    virtual void KillAfterRecTimer(TCam* cam) = 0;

    // The event log (event types 2, 3, 10, 11 come from cameras). The tree
    // forwards to the event logger once it exists.
    virtual bool IsEventEnabled(int /*type*/) { return false; }
    virtual void AddEvent(int /*type*/, const std::string& /*sender*/, const std::string& /*caption*/) {}

    // First cell whose Used is false: of the main window's multi-screen
    // (Play without argument), or walking every monitor (add-ons' play).
    virtual ICamCell* FreeMainCell() { return nullptr; }
    virtual ICamCell* FreeCellAnyMonitor() { return nullptr; }
};

} // namespace k3
