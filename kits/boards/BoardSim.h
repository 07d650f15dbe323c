// The control side of the simulated capture boards: what a real board gets
// from the outside world (a camera plugged in or not, something moving in
// front of it), driven by tests and the demo menu, plus the encoders' own CPU
// cost for benchmarks. Each board library has its own boards:
// hikBoardSim() lives in libDS40xxSDK.so, vecBoardSim() in
// libdhvecsystem.so; the serving ports in libHikServer.so / libdhvecserver.so.
//
// Configuration: <station home>/Settings/CaptureBoards.ini, read by InitDSPs,
// section [DS40xx] or [VEC]:
//   Boards=1        boards present (0: none, InitDSPs returns 0)
//   Channels=4      inputs per board (1..16)
//   BoardType=4     model code reported by GetBoardDetail (VEC default 17)
//   FrameRate=25    encoder frame rate until SetIBPMode changes it
//   ServingAddress= the IPv4 address the streaming server listens on
//                   (libHikServer.so / libdhvecserver.so); empty or missing:
//                   every address
// A missing file or key takes the default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#if defined(DS40XXSDK_BUILD) || defined(DHVECSYSTEM_BUILD) || defined(HIKSERVER_BUILD) || defined(DHVECSERVER_BUILD)
#define K3_BOARDSIM_API __attribute__((visibility("default")))
#else
#define K3_BOARDSIM_API
#endif

namespace k3::boards {

// A region of the 704 x 576 input picture.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class BoardSim {
public:
    // Channels of all boards after InitDSPs; 0 before and after DeInitDSPs.
    virtual int channelCount() const = 0;
    // The INI file InitDSPs reads: <station home>/Settings/CaptureBoards.ini.
    virtual std::filesystem::path iniFile() const = 0;
    // The section of this library in it: "DS40xx" or "VEC".
    virtual const char* iniSection() const = 0;

    // Plugs (true) or unplugs (false) the camera of an input. Without signal
    // the channel sends no video packets, GetVideoSignal reports the loss and
    // the preview shows a blue picture; on return the next frame is a key
    // frame. False for an unknown channel.
    virtual bool setSignal(int channel, bool present) = 0;
    virtual bool signal(int channel) const = 0;

    // Something moves in front of the camera (a bright block bouncing inside
    // region; an empty region means the whole picture), or nothing does. The
    // rest of the picture only drifts slowly, below any motion threshold.
    virtual bool setMotion(int channel, bool moving, Region region = {}) = 0;

    // The next `count` pictures of an input are lost before they are drawn
    // (a board whose capture glitches); 0 ends it. False for an unknown channel.
    virtual bool dropPictures(int channel, int count) = 0;

    // CPU time spent by all channel threads (drawing and encoding) of this
    // library since it was loaded, ended threads included, in nanoseconds.
    virtual std::int64_t encoderCpuTimeNs() const = 0;
    // Pictures drawn since the library was loaded, for the same benchmarks.
    virtual std::int64_t encodedFrames() const = 0;

protected:
    ~BoardSim() = default;
};

K3_BOARDSIM_API BoardSim& hikBoardSim();   // libDS40xxSDK.so
K3_BOARDSIM_API BoardSim& vecBoardSim();   // libdhvecsystem.so

// The ports a started streaming server listens on (the bound ones, useful when
// port 0 was asked for); {0, 0} when stopped.
struct ServingPorts {
    int video = 0;
    int info = 0;
    std::string address;   // the address listened on; "0.0.0.0" for every one
};
K3_BOARDSIM_API ServingPorts hikServingPorts();   // libHikServer.so
K3_BOARDSIM_API ServingPorts vecServingPorts();   // libdhvecserver.so

} // namespace k3::boards
