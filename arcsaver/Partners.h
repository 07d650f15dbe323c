// The programs the backup program hands files to: the disc recorder
// ("RECORDER.exe", window "Recorder") and the video converter
// ("Video_Converter.exe"), by their Linux names from the process table.
//
// The recorder gets the file list through the local-window layer as copy
// data: dwData 1 and the list as comma text in the code page, the
// terminating NUL counted in the size (bytes, not characters). A list
// longer than one record of the layer goes in several: the first with
// dwData 1 (a new list), the rest with dwData 2 (more of the same list).
// The recorder's window appears some time after its start, so the list is
// sent from a thread of its own that retries until the window answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace k3::arcsaver {

class Partners {
public:
    static constexpr const char* kRecorderTitle = "Recorder";
    static constexpr std::uintptr_t kNewList = 1;
    static constexpr std::uintptr_t kMoreOfList = 2;

    using StartFn = std::function<std::optional<pid_t>(const std::filesystem::path&, const std::vector<std::string>&)>;
    using SendFn = std::function<bool(std::uintptr_t dwData, const std::vector<std::uint8_t>& bytes)>;

    Partners();
    ~Partners();   // stops a send still retrying
    Partners(const Partners&) = delete;
    Partners& operator=(const Partners&) = delete;

    // Starts the recorder for the optical drive `device` and sends it the
    // list. False when the recorder could not be started.
    bool SendToRecorder(const std::vector<std::string>& files, const std::filesystem::path& device);
    // Starts the converter: "LANG" <code> and the paths.
    bool StartConverter(const std::string& lang, const std::vector<std::string>& files);

    // The records the list is sent in (comma text in the code page, NUL
    // included), each at most maxBytes.
    static std::vector<std::vector<std::uint8_t>> ListRecords(const std::vector<std::string>& files,
                                                              std::size_t maxBytes);
    // Waits until the sending thread has finished; true when the list arrived.
    bool WaitSent(int timeoutMs);

    // Replaced by tests: how programs start and how records are sent.
    StartFn start;
    SendFn send;
    int retryForMs = 15000;

private:
    std::thread sender_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};   // 0 running/none, 1 arrived, -1 given up
};

} // namespace k3::arcsaver
