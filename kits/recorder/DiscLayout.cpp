// The disc recorder's layout and its xorriso command.
#include "DiscLayout.h"

#include <cstdlib>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace k3::recorder {

// Keeps the last two folder names of each path; for "/arch/day1/cam1/a.mp4" the result is
// "/day1/cam1/a.mp4". A path with fewer folders keeps what it has: "a.mp4" becomes "/a.mp4".
std::vector<std::string> discPaths(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    std::set<std::string> taken;
    for (const std::string& f : files) {
        const fs::path p(f);
        fs::path rel;
        const fs::path cam = p.parent_path().filename();
        const fs::path day = p.parent_path().parent_path().filename();
        if (!day.empty() && day != "/") rel /= day;
        if (!cam.empty() && cam != "/") rel /= cam;
        std::string path = "/" + (rel / p.filename()).string();
        // A path already taken gets "~2", then "~3" and so on: a second "/day1/cam1/a.mp4" becomes
        // "/day1/cam1/a~2.mp4". The suffixed names join the same set, so they never repeat either.
        for (int n = 2; !taken.insert(path).second; ++n)
            path = "/" + (rel / (p.stem().string() + "~" + std::to_string(n) + p.extension().string())).string();
        out.push_back(path);
    }
    return out;
}

bool prepareStage(const std::vector<std::string>& files, const fs::path& stage)
{
    const std::vector<std::string> paths = discPaths(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The leading "/" is dropped so the disc path lands inside the staging folder.
        const fs::path link = stage / paths[i].substr(1);
        std::error_code ec;
        // The error from the folder is not checked here; if the folder is missing, the link
        // creation fails and reports it.
        fs::create_directories(link.parent_path(), ec);
        // Absolute targets keep the links valid whatever the current directory is. The first
        // failure stops the loop, leaving the links made so far.
        fs::create_symlink(fs::absolute(files[i]), link, ec);
        if (ec) return false;
    }
    return true;
}

std::vector<std::string> xorrisoArguments(const fs::path& stage, const fs::path& target, bool image)
{
    std::vector<std::string> a = {"-abort_on", "FAILURE", "-return_with", "SORRY", "32"};
    if (image) {
        // The "stdio:" prefix makes xorriso write an ordinary file; a drive also gets blanking as
        // needed so a rewritable disc can be reused.
        a.insert(a.end(), {"-outdev", "stdio:" + target.string()});
    } else {
        a.insert(a.end(), {"-outdev", target.string(), "-blank", "as_needed"});
    }
    a.insert(a.end(), {"-joliet", "on", "-follow", "link", "-volid", "KORVAN_BACKUP", "-map", stage.string(), "/",
                       "-commit", "-end"});
    return a;
}

double progressOf(const std::string& line)
{
    // Takes the first number before "%" followed by "done" or "fifo": "42.1% done" gives 42.1.
    static const std::regex kDone(R"(([0-9]+(?:\.[0-9]+)?)\s*%\s*(?:done|fifo))");
    std::smatch m;
    if (!std::regex_search(line, m, kDone)) return -1;
    return std::strtod(m[1].str().c_str(), nullptr);
}

} // namespace k3::recorder
