// TAfterRecTimer: the after-record timers of alarm recordings. An alarm starts
// (or keeps) the camera's recording and re-arms the camera's timer; when it
// fires on the user-interface thread the alarm's stop request goes to the
// camera - only if the camera is still alive - and the timer is killed. The
// timer identifier is the camera's identity in the registry of live objects
// (never reused, unlike its address), looked up before use, and a camera's destruction kills its timer (through
// ICamTreeSink::KillAfterRecTimer), so no stop ever reaches a freed camera.
//
// The camera tree owns one; everything here runs on the user-interface thread.
#pragma once

#include "platform/Messages.h"

namespace k3 {

class TCam;

class TAfterRecTimer final : public platform::MessageTarget {
public:
    // The record reaction of an alarm: StartRec(rtAlarm), then (re)arm the
    // camera's timer with AfterRecValue ms.
    void ReactionRec(TCam* cam);
    void Kill(TCam* cam);
    void handleMessage(platform::Message& m) override;
};

} // namespace k3
