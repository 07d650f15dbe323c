// My_Search: the search of normal mode - every camera directory of the
// interval on every candidate drive, the source names, the totals per
// source and the list of files - on a thread of its own. The window reads
// the result only after Finished() (set last, with release order).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "arcsaver/MyControls.h"

namespace k3::arcsaver {

struct SearchResult {
    std::vector<std::string> Cameras_Path;
    std::vector<std::string> Cameras_Names;
    std::vector<CAMERAS_STRUCT> CAMERA_INFO;
    std::vector<ARCHIVE> ARCHIVE_INFO;
    std::int32_t AllFiles = 0;
    std::int64_t Archive_Size = 0;
};

class My_Search {
public:
    My_Search(const My_Controls& controls, std::string disks, TDateTime from, TDateTime to);
    ~My_Search();
    My_Search(const My_Search&) = delete;
    My_Search& operator=(const My_Search&) = delete;

    void Start();
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // Valid once Finished().
    const SearchResult& Result() const { return result_; }

    // The search itself (the thread's body).
    static SearchResult Run(const My_Controls& controls, const std::string& disks, TDateTime from, TDateTime to);

private:
    const My_Controls& controls_;
    std::string disks_;
    TDateTime from_, to_;
    SearchResult result_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

} // namespace k3::arcsaver
