// TZELKServer against the relay server simulator (k3zelksim) on loopback:
// the camera list kept in step (added and deleted cameras), a refused
// request, a port change confirmed and refused, real video from the
// simulator's RTSP, the simulator restarted, the tree file and the cameras'
// settings files, and no password in any log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "korvan3/core/CamStruct.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/sources/zelk/ZELKCamServer.h"
#include "korvan3/sources/zplay/tests/ZPlayTestEnv.h"
#include "zelk/testing/ZelkSimProcess.h"

namespace k3 {
namespace {

using namespace std::chrono_literals;
using zplaytest::waitFor;

constexpr const char* kPassword = "Zk7pw_secret";

// k3zelksim with the test's account.
class ZelkSim : public testing::ZelkSimProcess {
public:
    ZelkSim(std::vector<std::string> cams, std::filesystem::path log)
        : ZelkSimProcess(K3ZELKSIM_BIN, "admin", kPassword, "Relay-7", std::move(cams), std::move(log)) {}
};

class ZELKServerTest : public zplaytest::ZPlayTestEnv {
protected:
    bool pumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds wait = 15s) {
        return dispatcher.pumpUntil(cond, static_cast<int>(wait.count()));
    }
    std::vector<std::string> camNames(const TZELKServer& s) {
        std::vector<std::string> names;
        for (const auto& c : s.CamList) names.push_back(c->Name + "=" + c->Caption);
        return names;
    }
    std::filesystem::path simLog() const { return home / "zelksim.log"; }
};

TEST_F(ZELKServerTest, CameraListFollowsTheServer) {
    ZelkSim sim({"Gate", "Yard"}, simLog());
    ASSERT_TRUE(sim.start());
    TZELKServer server("", "127.0.0.1", "admin", kPassword, static_cast<std::uint32_t>(sim.port()), &tree);
    ASSERT_NE(server.Handle, -1);
    EXPECT_EQ(server.BoardType, TBoardType::btZELKServer);
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 2 && server.Version == "3.1.7"; }));
    EXPECT_EQ(server.State, TServerState::ssOk);
    EXPECT_EQ(camNames(server), (std::vector<std::string>{"01=Gate", "02=Yard"}));
    EXPECT_EQ(server.VDate, "2026-11-30");
    // GETINFO's name is asked for with SET_NAME, and becomes the caption when confirmed.
    ASSERT_TRUE(pumpUntil([&] { return server.SLabel() == "Relay-7"; }));
    EXPECT_FALSE(server.ShowName);
    auto& gate = static_cast<TZSIPCam&>(*server.CamList[0]);
    EXPECT_EQ(gate.Handle_s, "1");
    EXPECT_EQ(gate.CType, TCamType::ctZELKServerIP);
    EXPECT_EQ(gate.DetLabel, "_ZSIP_127.0.0.1\xC2\xA4" "1");
    EXPECT_EQ(gate.uri, zelk::rtspAddress("127.0.0.1", static_cast<std::uint32_t>(sim.port()), {"admin", kPassword},
                                          "1", zelk::clientNumber()));

    // Added and deleted cameras: the driver asks for a fresh list each time.
    int updates = 0;
    server.OnCamListUpdate = [&](TZELKServer*) { ++updates; };
    ASSERT_TRUE(server.AddCam("Door", "10.9.9.9", "u", "p", 6, 554));
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 3; }));
    EXPECT_EQ(server.CamList[2]->Caption, "Door");
    ASSERT_TRUE(server.DelCams({&gate, static_cast<TZSIPCam*>(server.CamList[2].get())}));
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 1; }));
    EXPECT_EQ(camNames(server), std::vector<std::string>{"02=Yard"});
    EXPECT_GE(updates, 2);

    // A field that would forge the request is never sent.
    EXPECT_FALSE(server.AddCam("a\r\nDELCAMS", "h", "u", "p", 0, 1));
    EXPECT_FALSE(server.AddCam("x", "h", "u", "p/w", 0, 1));

    // The users: the list reply and an added user.
    std::vector<TUserRecord> users;
    server.OnGetUserList = [&](TZELKServer*, const std::vector<TUserRecord>& u) { users = u; };
    ASSERT_TRUE(server.AddUser({"op", "opSecret9", true, false, {"02"}}));
    ASSERT_TRUE(server.GetUserList());
    ASSERT_TRUE(pumpUntil([&] { return !users.empty(); }));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].Name, "op");
    EXPECT_TRUE(users[0].Admin);
    EXPECT_TRUE(boxList().empty()) << "no request text is ever shown";

    // The simulator's log has every request with the account masked; no log
    // holds a password.
    const std::string log = readFile(simLog());
    EXPECT_NE(log.find("GETCAMS /***:***@/"), std::string::npos) << log;
    EXPECT_NE(log.find("ADD_USER"), std::string::npos);
    for (const std::string& text : {log, logText()}) {
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        EXPECT_EQ(text.find("opSecret9"), std::string::npos);
    }
}

// The bytes of a request as the simulator received it (its REQUEST command).
std::vector<std::string> receivedRequests(ZelkSim& sim) {
    std::vector<std::string> requests;
    for (int i = 0;; ++i) {
        const std::string answer = sim.command("REQUEST " + std::to_string(i));
        if (answer.rfind("OK ", 0) != 0) break;
        std::string bytes;
        for (std::size_t k = 3; k + 1 < answer.size(); k += 2)
            bytes += static_cast<char>(std::stoi(answer.substr(k, 2), nullptr, 16));
        requests.push_back(bytes);
    }
    return requests;
}

TEST_F(ZELKServerTest, EveryRequestReachesTheServerByteForByte) {
    ZelkSim sim({"Gate", "Yard", "Hall"}, simLog());
    ASSERT_TRUE(sim.start());
    TZELKServer server("", "127.0.0.1", "admin", kPassword, static_cast<std::uint32_t>(sim.port()), &tree);
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 3 && server.SLabel() == "Relay-7"; }));
    ASSERT_TRUE(server.AddCam("Door", "10.9.9.9", "cam", "cpw", 3, 8554));
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 4; }));
    ASSERT_TRUE(server.DelCams({static_cast<TZSIPCam*>(server.CamList[0].get()),
                                static_cast<TZSIPCam*>(server.CamList[2].get())}));
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 2; }));
    std::vector<TUserRecord> users;
    server.OnGetUserList = [&](TZELKServer*, const std::vector<TUserRecord>& u) { users = u; };
    ASSERT_TRUE(server.AddUser({"op", "opSecret9", false, true, {"02", "04"}}));
    ASSERT_TRUE(server.GetUserList());
    ASSERT_TRUE(pumpUntil([&] { return users.size() == 1; }));
    ASSERT_TRUE(server.DelUserLis(users));
    ASSERT_TRUE(server.SetIPAddr("127.0.0.1"));
    ASSERT_TRUE(server.Reload(0));
    ASSERT_TRUE(server.Reload(1));
    // A port change the server refuses: its reason shown, the port kept.
    ASSERT_TRUE(server.SetPort(0));
    ASSERT_TRUE(pumpUntil([&] { return !boxList().empty(); }));
    EXPECT_EQ(boxList(), std::vector<std::string>{"Korvan 3|Bad port"});
    EXPECT_EQ(server.port, static_cast<std::uint32_t>(sim.port()));
    // After a list reply the refresh finds nothing new.
    ASSERT_TRUE(server.RefreshCamList());
    const std::string account = std::string(" /admin:") + kPassword + "@/\r\n";
    ASSERT_TRUE(pumpUntil([&] {
        const auto r = receivedRequests(sim);
        return r.size() >= 15 && r.back() == "GETCAMS" + account;
    }));
    const std::vector<std::string> requests = receivedRequests(sim);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "GETCAMS" + account) << "the camera list is asked for first";
    EXPECT_EQ(requests[1], "GETINFO" + account);
    // Each request once, in the order sent (the list and the name requests
    // interleave with the replies).
    const std::vector<std::string> expected = {
        "SET_NAME" + account + "NAME=Relay-7\r\n",
        "ADDCAMS" + account + "CAMCOUNT=1\r\nCAM_00=cam:cpw/10.9.9.9/Hik2/8554/1/\"Door\"/\r\n",
        "DELCAMS" + account + "CAMCOUNT=2\r\nCAM_00=1\r\nCAM_01=3\r\n",
        "ADD_USER" + account + "USERNAME=op\r\nPASSWORD=opSecret9\r\n"
            "RIGHTS=GETINFO/GET_USER_LIST/GETCAMS/DELCAMS/ADDCAMS/\r\nALLOWED_CAMS=02/04/\r\n",
        "GET_USER_LIST" + account,
        "DEL_USER" + account + "USER_COUNT=1\r\nop\r\n",
        "SET_IP" + account + "IP=127.0.0.1\r\n",
        "RELOAD" + account + "DEVICE=MACHINE\r\n",
        "RELOAD" + account + "DEVICE=NONE\r\n",
        "SET_PORT" + account + "PORT=0\r\n",
    };
    std::size_t at = 0;
    for (const std::string& e : expected) {
        const auto it = std::find(requests.begin() + static_cast<long>(at), requests.end(), e);
        ASSERT_NE(it, requests.end()) << "not sent (in order): " << e;
        at = static_cast<std::size_t>(it - requests.begin());
    }
    // Every camera change is followed by a fresh list.
    for (const char* change : {"ADDCAMS", "DELCAMS"}) {
        const auto it = std::find_if(requests.begin(), requests.end(),
                                     [&](const std::string& r) { return r.rfind(change, 0) == 0; });
        ASSERT_NE(it, requests.end());
        EXPECT_NE(std::find(it + 1, requests.end(), "GETCAMS" + account), requests.end()) << change;
    }
    EXPECT_EQ(requests.back(), "GETCAMS" + account);
    for (const std::string& r : requests) EXPECT_EQ(r.find("\r\n"), r.find('\n') - 1) << "lines end in CR LF: " << r;
    for (const std::string& text : {readFile(simLog()), logText()}) {
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        EXPECT_EQ(text.find("opSecret9"), std::string::npos);
    }
}

TEST_F(ZELKServerTest, CamerasChangedOnTheServerByOthersFollowHere) {
    TZELKServer::setCamListRefreshMs(100);
    struct Restore {
        ~Restore() { TZELKServer::setCamListRefreshMs(30000); }
    } restore;
    // The server has the cameras 3 and 5 when the station connects.
    ZelkSim sim({"One", "Two", "Three", "Four", "Five"}, simLog());
    ASSERT_TRUE(sim.start());
    for (const char* h : {"1", "2", "4"}) ASSERT_EQ(sim.command(std::string("DELCAM ") + h), std::string("OK ") + h);
    TZELKServer server("", "127.0.0.1", "admin", kPassword, static_cast<std::uint32_t>(sim.port()), &tree);
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 2 && server.State == TServerState::ssOk; }));
    EXPECT_EQ(camNames(server), (std::vector<std::string>{"03=Three", "05=Five"}));
    const TCam* three = server.CamList[0].get();
    int updates = 0;
    server.OnCamListUpdate = [&](TZELKServer*) { ++updates; };
    // Another operator of the server: the list becomes 3 and 7; the refresh
    // adds 07, deletes 05 and keeps 03 as it was.
    EXPECT_EQ(sim.command("ADDCAM Six"), "OK 6");
    EXPECT_EQ(sim.command("ADDCAM Seven"), "OK 7");
    EXPECT_EQ(sim.command("DELCAM 6"), "OK 6");
    EXPECT_EQ(sim.command("DELCAM 5"), "OK 5");
    ASSERT_TRUE(pumpUntil([&] { return camNames(server) == std::vector<std::string>{"03=Three", "07=Seven"}; }))
        << "the list did not follow the server";
    EXPECT_EQ(server.CamList[0].get(), three) << "a camera the server still has is kept";
    EXPECT_GE(updates, 1);
    // Disconnected: no refresh is sent.
    sim.stop();
    ASSERT_TRUE(pumpUntil([&] { return server.State == TServerState::ssError; }));
    EXPECT_FALSE(server.RefreshCamList());
}

TEST_F(ZELKServerTest, RepliesAppliedAndRefused) {
    // A client towards a port where nothing listens: the replies are applied
    // as the library would deliver them.
    TZELKServer server("", "127.0.0.1", "admin", kPassword, 1, &tree);
    const auto names = [&] {
        std::vector<std::string> n;
        for (const auto& c : server.CamList) n.push_back(c->Name);
        return n;
    };
    server.handleReply("GETCAMS=OK\r\nCOUNT=2\r\nCAM_00=Onvif/Three/3/x\r\nCAM_01=Onvif/Five/5/x\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"03", "05"}));
    server.handleReply("GETCAMS=OK\r\nCOUNT=2\r\nCAM_00=Onvif/Three/3/x\r\nCAM_01=Onvif/Seven/7/x\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"03", "07"})) << "07 added, 05 deleted, 03 kept";
    // A refused request changes nothing and shows the server's reason.
    server.handleReply("GETCAMS=ERROR\r\nERROR=Access denied\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"03", "07"}));
    EXPECT_EQ(boxList(), std::vector<std::string>{"Korvan 3|Access denied"});
    // A handle that is no number (it would name a file) is refused; a count
    // beyond the lines is clamped.
    server.handleReply("GETCAMS=OK\r\nCOUNT=9\r\nCAM_00=Onvif/Evil/..%2F..%2Fx/x\r\nCAM_01=Onvif/Three/3/x\r\n"
                       "CAM_02=Onvif/Seven/7/x\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"03", "07"}));
    // A failed port change keeps the port; a confirmed one moves the cameras.
    server.SetPort(9000);
    server.handleReply("SET_PORT=ERROR\r\nERROR=Port in use\r\n");
    EXPECT_EQ(server.port, 1u);
    const int handle = server.Handle;
    server.handleReply("SET_PORT=OK\r\n");
    EXPECT_EQ(server.port, 9000u);
    EXPECT_NE(server.Handle, handle) << "the control client moves to the new port";
    EXPECT_NE(static_cast<TZSIPCam&>(*server.CamList[1]).uri.find("127.0.0.1:9000/admin:"), std::string::npos);
    // Replies for other commands and unknown ones change nothing.
    server.handleReply("RELOAD=OK\r\n");
    server.handleReply("WHATEVER=1\r\n");
    server.handleReply("");
    EXPECT_EQ(names(), (std::vector<std::string>{"03", "07"}));
}

TEST_F(ZELKServerTest, FuzzedRepliesLeaveAConsistentServer) {
    // Replies cut, spliced and garbled from real ones: whatever arrives, the
    // cameras are those of digit handles, each once, and nothing is shown
    // but the error replies' reasons.
    TZELKServer server("", "127.0.0.1", "admin", kPassword, 1, &tree);
    const std::vector<std::string> seeds = {
        "GETCAMS=OK\r\nCOUNT=3\r\nCAM_00=Onvif/A/3/x\r\nCAM_01=Onvif/B/5/x\r\nCAM_02=Onvif/C/12/x\r\n",
        "GET_USER_LIST=OK\r\nCOUNT=2\r\nop/admin\r\nv/user\r\n",
        "GETINFO=OK\r\nNAME=R\r\nVERSION=1\r\nDATE=2026\r\n",
        "SET_NAME=OK\r\nNAME=Relay\r\n",
        "GETCAMS=OK\r\nCOUNT=3\r\nCAM_00=Onvif/A/3/x\r\nCAM_01=Onvif/A/3/x\r\nCAM_02=Onvif/D/4/x\r\n",
        "DELCAMS=OK\r\n",
        "X=ERROR\r\nERROR=why\r\n",
    };
    std::mt19937 rng(23);
    const std::string noise = "=/\r\n0123456789:@.ERRORGETCAMS";
    for (int i = 0; i < 2000; ++i) {
        std::string text = seeds[rng() % seeds.size()];
        for (int m = static_cast<int>(rng() % 4); m > 0 && !text.empty(); --m) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text.erase(at, rng() % 8); break;
            case 1: text.insert(at, 1, noise[rng() % noise.size()]); break;
            default: text = text.substr(0, at) + seeds[rng() % seeds.size()].substr(at % 10);
            }
        }
        server.handleReply(text);
        std::vector<std::string> handles;
        for (TZSIPCam* cam : server.serverCams()) {
            ASSERT_TRUE(zelk::handleSafe(cam->Handle_s)) << text;
            ASSERT_EQ(std::count(handles.begin(), handles.end(), cam->Handle_s), 0) << text;
            handles.push_back(cam->Handle_s);
        }
    }
    for (const std::string& box : boxList()) EXPECT_EQ(box.find(kPassword), std::string::npos);
}

TEST_F(ZELKServerTest, CamerasPlayFromTheServerAndComeBackAfterARestart) {
    ZelkSim sim({"Gate"}, simLog());
    ASSERT_TRUE(sim.start());
    TZELKServer server("", "127.0.0.1", "admin", kPassword, static_cast<std::uint32_t>(sim.port()), &tree);
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 1; }));
    zplaytest::SurfaceCell cell;
    auto& cam = static_cast<TZSIPCam&>(*server.CamList[0]);
    cam.Play(&cell);
    ASSERT_TRUE(waitFor([&] { return cell.surface.frameCount() > 3; }, 30s)) << "no picture from the relay";

    sim.stop();
    ASSERT_TRUE(pumpUntil([&] { return server.State == TServerState::ssError; }, 20s));
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(pumpUntil([&] { return server.State == TServerState::ssOk; }, 20s)) << "no reconnection";
    const auto painted = cell.surface.frameCount();
    EXPECT_TRUE(waitFor([&] { return cell.surface.frameCount() > painted + 3; }, 45s)) << "the picture did not return";
    cam.Stop();
}

TEST_F(ZELKServerTest, PortChangeConfirmedByTheServer) {
    ZelkSim sim({"Gate"}, simLog());
    ASSERT_TRUE(sim.start());
    TZELKServer server("", "127.0.0.1", "admin", kPassword, static_cast<std::uint32_t>(sim.port()), &tree);
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 1 && server.State == TServerState::ssOk; }));
    // A free port for the move.
    ZelkSim probe({}, home / "probe.log");
    ASSERT_TRUE(probe.start());
    const int newPort = probe.port();
    probe.stop();
    ASSERT_TRUE(server.SetPort(static_cast<std::uint16_t>(newPort)));
    EXPECT_EQ(sim.nextLine(), "PORT " + std::to_string(newPort));
    ASSERT_TRUE(pumpUntil([&] { return server.port == static_cast<std::uint32_t>(newPort); }));
    // The control client works on the new port.
    ASSERT_TRUE(server.AddCam("Door", "10.9.9.9", "u", "p", 6, 554));
    ASSERT_TRUE(pumpUntil([&] { return server.CamList.size() == 2; }));
    EXPECT_NE(static_cast<TZSIPCam&>(*server.CamList[0]).uri.find(":" + std::to_string(newPort) + "/"),
              std::string::npos);
}

TEST_F(ZELKServerTest, TreeFileRecordsAndCameraSettingsFiles) {
    TZELKServer server("Relay", "127.0.0.1", "admin", kPassword, 1, &tree);
    server.handleReply("GETCAMS=OK\r\nCOUNT=2\r\nCAM_00=Onvif/Three/3/x\r\nCAM_01=Onvif/Seven/7/x\r\n");
    auto& seven = static_cast<TZSIPCam&>(*server.CamList[1]);
    seven.AfterRecValue = 42;
    seven.RecPlan.bytes[5] = 1;
    TTreeWriter w;
    server.Save(w);
    const auto& b = w.bytes();
    ASSERT_EQ(b.size(), TServerHeader::kSize + TZELKServerRecord::kSize);
    const TServerHeader h = TServerHeader::fromBytes(std::span<const std::uint8_t, 56>(b.data(), 56));
    EXPECT_EQ(h.CamCount, 2) << "all cameras counted, no camera section follows";
    EXPECT_EQ(h.BoardType, static_cast<std::uint8_t>(TBoardType::btZELKServer));
    EXPECT_EQ(h.Name, "127.0.0.1");
    const std::uint8_t* r = b.data() + 56;
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1), 9), "127.0.0.1");
    EXPECT_EQ(r[26], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 27), 5), "admin");
    EXPECT_EQ(r[47], std::strlen(kPassword));
    EXPECT_EQ(r[68], 1);
    EXPECT_EQ(r[69] | r[70] | r[71], 0);
    for (std::size_t i = 72; i < 176; ++i) ASSERT_EQ(r[i], 0) << i;

    const auto cs = home / "Settings" / "127.0.0.1" / "7.cs";
    ASSERT_TRUE(std::filesystem::exists(cs));
    EXPECT_EQ(std::filesystem::file_size(cs), TCamStruct::kSize + 359 + 336);
    EXPECT_EQ(std::filesystem::status(cs).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none) << "the camera file holds the server's password";

    // Read back: the server with its fields; its cameras come with the next
    // list reply and take their settings from their files.
    TTreeReader reader(b);
    TZELKServer back(reader);
    EXPECT_EQ(back.URL(), "127.0.0.1");
    EXPECT_EQ(back.userName, "admin");
    EXPECT_EQ(back.passWord, kPassword);
    EXPECT_EQ(back.port, 1u);
    EXPECT_TRUE(back.CamList.empty());
    back.handleReply("GETCAMS=OK\r\nCOUNT=1\r\nCAM_00=Onvif/Seven/7/x\r\n");
    ASSERT_EQ(back.CamList.size(), 1u);
    EXPECT_EQ(back.CamList[0]->AfterRecValue, 42);
    EXPECT_EQ(back.CamList[0]->RecPlan.bytes[5], 1);
}

} // namespace
} // namespace k3
