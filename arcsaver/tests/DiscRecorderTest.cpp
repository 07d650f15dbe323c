// The backup program hands a file list to the real disc recorder program
// through the local-window layer; the recorder writes an ISO image with
// xorriso, and the image holds exactly those files, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

#include "ArcsaverTestSupport.h"
#include "arcsaver/Partners.h"
#include "platform/Process.h"

namespace k3::arcsaver {
namespace {

using namespace test;

std::string run(const std::string& cmd)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
    return out;
}

TEST(DiscRecorder, WritesAnImageOfTheListItIsHanded) {
    Station st;   // its home is this process's, so the recorder's window is found
    std::vector<std::string> files;
    files.push_back(st.record(st.diskC, "Srv", "240131", "cam 1", "100000", 3000).string());
    files.push_back(st.record(st.diskD, "Srv", "240131", "cam2", "100000", 2000).string());
    files.push_back(st.record(st.diskC, "My, \"best\" one", "240131", "c", "110000", 1000).string());
    const fs::path iso = st.tmp / "backup.iso";

    Partners partners;
    std::optional<pid_t> pid;
    std::vector<std::string> given;
    partners.start = [&](const fs::path& program, const std::vector<std::string>& args) {
        given = args;
        EXPECT_EQ(program.filename(), "k3recorder");
        pid = platform::startProcess(program, {"--iso", iso.string(), "--auto"});
        return pid;
    };
    ASSERT_TRUE(partners.SendToRecorder(files, "/dev/sr0"));
    EXPECT_EQ(given, (std::vector<std::string>{"--drive", "/dev/sr0"}));
    ASSERT_TRUE(partners.WaitSent(20000));
    ASSERT_TRUE(pid);
    ASSERT_EQ(platform::waitProcess(*pid, 60000), 0);
    ASSERT_TRUE(fs::exists(iso));

    // The image's files: xorriso lists them quoted, one a line.
    const std::string listing = run("xorriso -indev 'stdio:" + iso.string() + "' -find / -type f 2>/dev/null");
    std::set<std::string> onDisc;
    std::size_t start = 0;
    while ((start = listing.find('\'', start)) != std::string::npos) {
        const std::size_t end = listing.find("'\n", start + 1);
        if (end == std::string::npos) break;
        onDisc.insert(listing.substr(start + 1, end - start - 1));
        start = end + 2;
    }
    EXPECT_EQ(onDisc, (std::set<std::string>{"/" + kBullet + "Srv_240131/cam 1/1000001a.264",
                                             "/" + kBullet + "Srv_240131/cam2/1000001a.264",
                                             "/" + kBullet + "My, \"best\" one_240131/c/1100001a.264"}));
    // One file's bytes, taken back out of the image.
    const fs::path back = st.tmp / "back.264";
    run("xorriso -osirrox on -indev 'stdio:" + iso.string() + "' -extract '/" + kBullet +
        "Srv_240131/cam2/1000001a.264' '" + back.string() + "' 2>/dev/null");
    EXPECT_EQ(readAll(back), readAll(files[1]));
}

} // namespace
} // namespace k3::arcsaver
