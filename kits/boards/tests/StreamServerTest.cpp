// The serving faces over loopback, through a small client of the wire format
// of ServerWire.h: a peer that passes the password callback gets the header
// and frames, one that fails is refused before any video; both faces.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "BoardSim.h"
#include "BoardTypes.h"
#include "HikServer.h"
#include "ServerWire.h"
#include "common/LittleEndian.h"
#include "dhvecserver.h"
#include "platform/ProgramFolder.h"
#include "testsupport/TempDir.h"

namespace {

namespace wire = k3::boards::wire;

// Accepts only the camera name "01" with the password "admin|secret" and returns 0 for it; every
// other pair returns -1. The callback never sees a channel number.
int checkPassword(const char* name, int nameLen, const char* pass, int passLen) {
    return std::string(pass, passLen) == "admin|secret" && std::string(name, nameLen) == "01" ? 0 : -1;
}

// Binds one server's C entry points to a shared shape so each test body can run against both
// servers. recordSize and countOffset describe where that server's start record keeps its channel
// count.
struct Face {
    const char* name;
    int recordSize, countOffset;
    int (*setPort)(uint16_t, uint16_t);
    int (*checkCb)(SERVER_CHECK_PASSWORD_CALLBACK);
    int (*start)(const void*);
    int (*write)(int, const void*, int, int, int, int);
    int (*stop)();
    k3::boards::ServingPorts (*ports)();
};

// The two servers under test: "hik" keeps its count at byte 64 of its record, "vec" at byte 128.
const Face kFaces[] = {
    {"hik", MP4_SERVER_START_RECORD_SIZE, 64, MP4_ServerSetNetPort, MP4_ServerCheckPassword, MP4_ServerStart,
     MP4_ServerWriteDataEx, MP4_ServerStop, k3::boards::hikServingPorts},
    {"vec", DH_SERVER_START_RECORD_SIZE, 128, DH_ServerSetNetPort, DH_ServerCheckPassword, DH_ServerStart,
     DH_ServerWriteDataEx, DH_ServerStop, k3::boards::vecServingPorts},
};

// Sets a 5-second receive timeout so a server that never answers makes recv fail instead of
// hanging the test. Returns -1 when the connect fails.
int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because recv may return fewer bytes than asked. Fails on a closed connection (0), an
// error, or the receive timeout (both below 0).
bool readExact(int fd, std::uint8_t* p, std::size_t n) {
    while (n) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= k;
    }
    return true;
}

// One message: kind and payload; false at the end of the connection.
bool readMessage(int fd, wire::MessageKind& kind, std::vector<std::uint8_t>& payload) {
    std::uint8_t h[wire::kHeaderSize];
    // Header layout: four magic bytes, the message kind as a 16-bit little-endian value at offset
    // 4, and the payload length as a 32-bit value at offset 8. A wrong magic is treated like the
    // end of the connection.
    if (!readExact(fd, h, sizeof h) || std::memcmp(h, wire::kMagic, 4) != 0) return false;
    kind = static_cast<wire::MessageKind>(k3::loadLE<std::uint16_t>(h + 4));
    // The payload is sized from the declared length before it is read, so a zero length yields an
    // empty payload and a true result.
    payload.resize(k3::loadLE<std::uint32_t>(h + 8));
    return readExact(fd, payload.data(), payload.size());
}

// Builds a Login message. The payload is a 32-bit channel at offset 0, a zero byte at 4, and the
// name and password lengths as single bytes at 5 and 6. Byte 7 stays zero from the vector's
// initialisation. The name starts at offset 8 and the password follows it.
void sendLogin(int fd, int channel, const std::string& name, const std::string& pass) {
    std::vector<std::uint8_t> m(wire::kHeaderSize + wire::kLoginFixedSize + name.size() + pass.size());
    std::memcpy(m.data(), wire::kMagic, 4);
    k3::storeLE<std::uint16_t>(m.data() + 4, static_cast<std::uint16_t>(wire::MessageKind::Login));
    // The header's length field counts everything after the header: the fixed part plus both
    // strings.
    k3::storeLE<std::uint32_t>(m.data() + 8, static_cast<std::uint32_t>(m.size() - wire::kHeaderSize));
    std::uint8_t* p = m.data() + wire::kHeaderSize;
    k3::storeLE<std::int32_t>(p, channel);
    p[4] = 0;
    p[5] = static_cast<std::uint8_t>(name.size());
    p[6] = static_cast<std::uint8_t>(pass.size());
    std::memcpy(p + 8, name.data(), name.size());
    std::memcpy(p + 8 + name.size(), pass.data(), pass.size());
    ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
}

// A station home whose board settings serve on loopback only.
class ServingHome {
public:
    ServingHome() : home_(k3::testing::makeTempDir("k3serve")) {
        std::filesystem::create_directories(home_ / "Settings");
        std::ofstream(home_ / "Settings" / "CaptureBoards.ini")
            << "[DS40xx]\nServingAddress=127.0.0.1\n[VEC]\nServingAddress=127.0.0.1\n";
        k3::platform::setProgramFolder(home_);
    }
    // Removes the whole temporary tree, including the Settings file.
    ~ServingHome() { std::filesystem::remove_all(home_); }

private:
    std::filesystem::path home_;
};

// Builds a zeroed start record and sets one byte of 50 per channel from offset 0. It puts the
// channel count at countOffset and a 32-bit 2 four bytes after it. For hik with 2 channels, bytes
// 0 and 1 are 50, byte 64 is 2, and bytes 68 to 71 hold 2.
std::vector<std::uint8_t> startRecord(const Face& f, int channels) {
    std::vector<std::uint8_t> record(f.recordSize, 0);
    for (int i = 0; i < channels; ++i) record[i] = 50;
    record[f.countOffset] = static_cast<std::uint8_t>(channels);
    k3::storeLE<std::int32_t>(record.data() + f.countOffset + 4, 2);
    return record;
}

// Returns 1 in place of a server code when no LoginReply arrives or its payload is under four
// bytes.
std::int32_t loginResult(int fd) {
    wire::MessageKind kind;
    std::vector<std::uint8_t> payload;
    if (!readMessage(fd, kind, payload) || kind != wire::MessageKind::LoginReply || payload.size() < 4) return 1;
    return k3::loadLE<std::int32_t>(payload.data());
}

// Counts entries in /proc/self/task, one per thread of this process, to see how many threads the
// server started.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The callback alone would accept the second case, since it sees only the name and the password.
// Refusing channel 1 with name "01" must come from the server tying the name to the channel asked
// for.
TEST(StreamServerTest, ALoginIsJudgedOnTheChannelItAsksFor) {
    ServingHome home;
    for (const Face& f : kFaces) {
        SCOPED_TRACE(f.name);
        const auto record = startRecord(f, 2);
        f.setPort(0, 0);
        f.checkCb(&checkPassword);   // allows the user camera 01 only
        ASSERT_NE(f.start(record.data()), 0);
        // The port is read back after start because setPort was given 0.
        const int port = f.ports().video;
        struct Case { int channel; const char* name; std::int32_t result; } cases[] = {
            {0, "01", wire::kLoginAccepted},
            {1, "01", wire::kLoginRefused},   // the name of a camera the user may see, another's channel
            {1, "02", wire::kLoginRefused},
        };
        for (const auto& c : cases) {
            const int fd = connectTo(port);
            ASSERT_GE(fd, 0);
            sendLogin(fd, c.channel, c.name, "admin|secret");
            EXPECT_EQ(loginResult(fd), c.result) << c.channel << " " << c.name;
            ::close(fd);
        }
        // Stopped before the next face so each face starts from its own start call.
        f.stop();
    }
}

// Runs against the hik face only.
TEST(StreamServerTest, PeersThatNeverLogInAreBoundedAndServeOnTheSetAddress) {
    ServingHome home;
    const Face& f = kFaces[0];
    const auto record = startRecord(f, 2);
    f.setPort(0, 0);
    f.checkCb(&checkPassword);
    ASSERT_NE(f.start(record.data()), 0);
    const auto ports = f.ports();
    EXPECT_EQ(ports.address, "127.0.0.1");
    const int before = threadCount();
    // Forty peers connect and say nothing.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectTo(ports.video);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // Gives the server time to accept the silent peers and close those past its limit before
    // threads and closed sockets are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Allows at most 18 more threads for 40 silent peers, so the server cannot be running a thread
    // per connection.
    EXPECT_LE(threadCount() - before, 16 + 2) << "a thread per silent peer";
    int closedByServer = 0;
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        std::uint8_t b;
        // A readable socket whose nonblocking recv returns 0 has seen an orderly close from the
        // server.
        if (::poll(&p, 1, 0) > 0 && ::recv(fd, &b, 1, MSG_DONTWAIT) == 0) ++closedByServer;
    }
    // With at most 16 peers held open, at least 40 - 16 = 24 of the 40 must have been closed by
    // the server.
    EXPECT_GE(closedByServer, 40 - 16);
    for (int fd : idle) ::close(fd);
    // Once they are gone, a real client gets in.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int good = connectTo(ports.video);
    ASSERT_GE(good, 0);
    sendLogin(good, 0, "01", "admin|secret");
    EXPECT_EQ(loginResult(good), wire::kLoginAccepted);
    ::close(good);
    f.stop();
}

TEST(StreamServerTest, OnlyPeersThatPassThePasswordCallbackGetVideo) {
    ServingHome home;
    for (const Face& f : kFaces) {
        SCOPED_TRACE(f.name);
        // The same record startRecord(f, 2) would build, written out by hand.
        std::vector<std::uint8_t> record(f.recordSize, 0);
        record[0] = record[1] = 50;
        record[f.countOffset] = 2;
        k3::storeLE<std::int32_t>(record.data() + f.countOffset + 4, 2);
        f.setPort(0, 0);
        f.checkCb(&checkPassword);
        ASSERT_NE(f.start(record.data()), 0);
        const auto ports = f.ports();
        ASSERT_GT(ports.video, 0);
        const std::uint8_t header[] = {0, 0, 0, 1, 6, 5, 1, 0x80};
        // The header is written on channel 0 before any peer connects. The accepted peer below
        // must still receive it, as its first frame after the login reply.
        f.write(0, header, sizeof header, PktSysHeader, 0, 0);

        // Refused: a reply saying so, then the end; no frame ever.
        int bad = connectTo(ports.video);
        ASSERT_GE(bad, 0);
        sendLogin(bad, 0, "01", "admin|wrong");
        wire::MessageKind kind;
        std::vector<std::uint8_t> payload;
        ASSERT_TRUE(readMessage(bad, kind, payload));
        EXPECT_EQ(kind, wire::MessageKind::LoginReply);
        EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data()), wire::kLoginRefused);
        // This passes whether the server closes the connection or sends nothing until the 5-second
        // receive timeout.
        EXPECT_FALSE(readMessage(bad, kind, payload));
        ::close(bad);

        // Accepted: the reply, the stored header, then frames from a key frame on.
        int good = connectTo(ports.video);
        ASSERT_GE(good, 0);
        sendLogin(good, 0, "01", "admin|secret");
        ASSERT_TRUE(readMessage(good, kind, payload));
        EXPECT_EQ(kind, wire::MessageKind::LoginReply);
        EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data()), wire::kLoginAccepted);
        // The accepted reply carries a second 32-bit value, and it equals the 2 written into the
        // start record.
        EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data() + 4), 2);
        ASSERT_TRUE(readMessage(good, kind, payload));
        EXPECT_EQ(kind, wire::MessageKind::Frame);
        // Frame payload layout: a 32-bit channel at offset 0, a 32-bit packet type at 4, and the
        // data from kFrameFixedSize on.
        EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data() + 4), PktSysHeader);
        const std::uint8_t frame[] = {0, 0, 0, 1, 0x65, 1, 2, 3};
        f.write(0, frame, sizeof frame, PktPFrames, 0, 0);   // before any key frame: held back
        f.write(0, frame, sizeof frame, PktIFrames, 1, 0);
        f.write(1, frame, sizeof frame, PktIFrames, 1, 0);   // another channel: not for this peer
        f.write(0, frame, sizeof frame, PktPFrames, 0, 0);
        for (int expected : {PktIFrames, PktPFrames}) {
            ASSERT_TRUE(readMessage(good, kind, payload));
            EXPECT_EQ(kind, wire::MessageKind::Frame);
            EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data()), 0);
            EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data() + 4), expected);
            ASSERT_EQ(payload.size(), wire::kFrameFixedSize + sizeof frame);
            EXPECT_EQ(std::memcmp(payload.data() + wire::kFrameFixedSize, frame, sizeof frame), 0);
        }

        // The channel count on the second port.
        int info = connectTo(ports.info);
        std::uint8_t q[wire::kHeaderSize] = {'K', '3', 'B', 'S', 5, 0, 0, 0, 0, 0, 0, 0};
        ::send(info, q, sizeof q, MSG_NOSIGNAL);
        ASSERT_TRUE(readMessage(info, kind, payload));
        EXPECT_EQ(kind, wire::MessageKind::ChannelCount);
        EXPECT_EQ(k3::loadLE<std::int32_t>(payload.data()), 2);
        ::close(info);

        f.stop();
        // After stop, the open peer sees the end of its connection, and the reported video port
        // goes back to 0.
        EXPECT_FALSE(readMessage(good, kind, payload));   // disconnected by the stop
        ::close(good);
        EXPECT_EQ(f.ports().video, 0);
    }
}

} // namespace
