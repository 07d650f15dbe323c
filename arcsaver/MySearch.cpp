// The search thread of normal mode.
#include "arcsaver/MySearch.h"

namespace k3::arcsaver {

// Holds the controls by reference; they must outlive the search thread.
My_Search::My_Search(const My_Controls& controls, std::string disks, TDateTime from, TDateTime to)
    : controls_(controls), disks_(std::move(disks)), from_(from), to_(to)
{
}

My_Search::~My_Search()
{
    // Blocks until a running search ends; the search has no stop request.
    if (thread_.joinable()) thread_.join();
}

void My_Search::Start()
{
    thread_ = std::thread([this] {
        result_ = Run(controls_, disks_, from_, to_);
        // Stored after result_ is written. The release order pairs with the acquire load in
        // Finished, so the reader sees the complete result.
        finished_.store(true, std::memory_order_release);
    });
}

SearchResult My_Search::Run(const My_Controls& controls, const std::string& disks, TDateTime from, TDateTime to)
{
    SearchResult r;
    // Passes `to` before `from` because Searchcameras takes (end, start).
    controls.Searchcameras(disks, r.Cameras_Path, to, from);
    for (const std::string& path : r.Cameras_Path) r.Cameras_Names.push_back(My_Controls::GetCameraName(path));
    // Names are sorted and made unique before the totals, so CAMERA_INFO[i] matches
    // Cameras_Names[i].
    My_Controls::remove_duplicates(r.Cameras_Names);
    My_Controls::GETCAMERAINFO(r.Cameras_Path, r.Cameras_Names, r.CAMERA_INFO, from, to);
    for (const CAMERAS_STRUCT& c : r.CAMERA_INFO) r.Archive_Size += c.Size;
    My_Controls::GETARCHIVEINFO(r.Cameras_Path, r.Cameras_Names, r.AllFiles, r.ARCHIVE_INFO, from, to);
    return r;
}

} // namespace k3::arcsaver
