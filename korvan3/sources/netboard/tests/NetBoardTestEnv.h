// Two stations in one test process: station A serves its simulated DS-40xx
// boards (THikServer with serving on, its users' CheckCam deciding who may
// see what), station B shows them through the network board client. Both use
// the board drivers' test station (temporary home, real storage library,
// pumped dispatcher).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>

#include "korvan3/core/CamClock.h"
#include "korvan3/shell/Authorization.h"
#include "korvan3/sources/boardcommon/BoardServer.h"
#include "korvan3/sources/boardcommon/testing/BoardTestEnv.h"
#include "korvan3/sources/hik/HikServer.h"
#include "korvan3/sources/netboard/HikNetBoardClient.h"
#include "vaultdev/include/Vaultdev.h"

namespace k3::netboardtest {

using namespace std::chrono_literals;

// Whether a TCP port of this machine is free now.
inline bool portFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// A base port whose info port (base + 10) is free too: the client asks the
// serving station at both.
inline int freePortPair() {
    static std::mt19937 rng(std::random_device{}());
    for (int i = 0; i < 200; ++i) {
        const int p = std::uniform_int_distribution<int>(20000, 45000)(rng);
        if (portFree(p) && portFree(p + 10)) return p;
    }
    return 0;
}

class NetBoardTestEnv : public boardtest::BoardTestEnv {
protected:
    void SetUp() override {
        BoardTestEnv::SetUp();
        users = std::make_shared<TAuthorization>(home / "users.sec");
        users->SetAuthorization(true);
        TK3User u;
        u.Login = "user";
        u.Pass = "pass";
        for (const char* cam : {"01", "02", "03", "04"}) u.Cam.emplace_back("DS4004HC", cam);
        users->AddUser(std::move(u));
        std::weak_ptr<TAuthorization> weak = users;
        // As the main window installs it.
        TBoardServer::setRightsCheck([this, weak](const std::string& user, const std::string& password,
                                                  const std::string& cam, const std::string& server,
                                                  const std::string&, const std::string&) {
            {
                std::lock_guard lk(seenLock);
                seen.push_back(cam + "/" + user + "|" + password);
            }
            const auto u = weak.lock();
            return u && u->CheckCam(user, password, server, cam);
        });
    }
    void TearDown() override {
        client.reset();
        station.reset();
        TBoardServer::setRightsCheck(nullptr);
        users.reset();
        BoardTestEnv::TearDown();
    }

    // Station A: `channels` simulated channels served on a free port pair.
    void serve(int channels = 4) {
        std::filesystem::remove(home / "Settings" / "CaptureBoards.ini");
        writeBoards("DS40xx", 1, channels, 2, 12);
        station = std::make_unique<THikServer>(&tree);
        for (int attempt = 0; attempt < 5 && !station->Server(); ++attempt) {
            port = freePortPair();
            station->Port = port;
            station->SetServer(true);
        }
        ASSERT_TRUE(station->Server());
    }
    // Station B's source of A's boards.
    void connect(const std::string& user = "user", const std::string& password = "pass") {
        client = std::make_unique<THikNetBoardClient>("127.0.0.1", port, user, password, &tree);
    }
    std::vector<std::string> seenList() {
        std::lock_guard lk(seenLock);
        return seen;
    }
    bool allAlive() {
        for (const auto& c : client->CamList) {
            auto* cam = static_cast<TNetBoardClientCam*>(c.get());
            // A connection's stream header comes first: data really arrived.
            if (!cam->Alive || cam->HeaderCopy().empty() || systemCamClock().tickMs() - cam->last_tick > 500)
                return false;
        }
        return !client->CamList.empty();
    }
    // Pumps the loop for ms.
    void run(int ms) { waitFor([] { return false; }, ms); }

    std::shared_ptr<TAuthorization> users;
    std::mutex seenLock;
    std::vector<std::string> seen;   // "cam/user|password" as the serving side's check saw them
    std::unique_ptr<THikServer> station;
    std::unique_ptr<THikNetBoardClient> client;
    int port = 0;
};

} // namespace k3::netboardtest
