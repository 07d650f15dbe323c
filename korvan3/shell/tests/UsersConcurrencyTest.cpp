// The board serving asks CheckCam from its own threads while the operator
// edits users on the user-interface thread. Built with ThreadSanitizer: a
// read of the user list outside its lock fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "korvan3/shell/Authorization.h"
#include "testsupport/TempDir.h"

namespace k3 {
namespace {

TEST(UsersConcurrency, CameraChecksWhileUsersAreEdited) {
    testing::TempDir dir;
    TAuthorization users(dir / "users.sec");
    users.SetAuthorization(true);
    TK3User op;
    op.Login = "op";
    op.Pass = "pw";
    op.Cam.emplace_back("DS4016HC", "01");
    TK3User& kept = users.AddUser(op);
    std::atomic<bool> stop{false};
    std::atomic<long> allowed{0};
    std::vector<std::thread> serving;
    for (int t = 0; t < 3; ++t)
        serving.emplace_back([&] {
            while (!stop.load()) {
                if (users.CheckCam("op", "pw", "DS4016HC", "01")) ++allowed;
                users.CheckCam("tmp", "x", "DS4016HC", "02");
            }
        });
    // The user-interface thread: users come and go, rights and cameras change.
    for (int i = 0; i < 300; ++i) {
        TK3User tmp;
        tmp.Login = "tmp";
        tmp.Pass = "x";
        users.AddUser(tmp);
        users.AddAllowedCamToUser("DS4016HC", "02", *users.FindUser("tmp"));
        users.Edit(kept, [&](TK3User& u) {
            u.AddCam_f("DS4016HC", "0" + std::to_string(i % 9 + 2));
            u.DelCam_f("DS4016HC", "0" + std::to_string((i + 4) % 9 + 2));
            u.Pass = "pw";
        });
        users.RemoveUser("tmp");
    }
    stop = true;
    for (auto& t : serving) t.join();
    EXPECT_GT(allowed.load(), 0);
    EXPECT_TRUE(users.CheckCam("op", "pw", "DS4016HC", "01"));
}

} // namespace
} // namespace k3
