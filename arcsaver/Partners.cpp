// Handing files to the disc recorder and the converter.
#include "arcsaver/Partners.h"

#include <chrono>

#include "common/CodePage.h"
#include "common/CommaText.h"
#include "common/K3Logger.h"
#include "platform/LocalWindows.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace k3::arcsaver {

// The defaults go to the platform layer; tests assign their own functions to these members.
Partners::Partners()
{
    start = [](const fs::path& program, const std::vector<std::string>& args) {
        return platform::startProcess(program, args);
    };
    send = [](std::uintptr_t dwData, const std::vector<std::uint8_t>& bytes) {
        return platform::CopyDataToWindow(kRecorderTitle, dwData, bytes.data(), bytes.size());
    };
}

Partners::~Partners()
{
    // Setting stop_ makes a retrying sender leave its loop within one 100 ms sleep before the
    // join.
    stop_ = true;
    if (sender_.joinable()) sender_.join();
}

// Each file's share is its own quoted text plus one comma; the extra 1 at the check leaves room
// for the NUL.
std::vector<std::vector<std::uint8_t>> Partners::ListRecords(const std::vector<std::string>& files,
                                                             std::size_t maxBytes)
{
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::string> chunk;
    std::size_t chunkBytes = 0;
    auto flush = [&] {
        const std::string text = toAnsi(toCommaText(chunk));
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        records.push_back(std::move(bytes));
        chunk.clear();
        chunkBytes = 0;
    };
    for (const std::string& f : files) {
        // One item's share of the text: itself quoted, its comma.
        const std::size_t bytes = toAnsi(toCommaText({f})).size() + 1;
        // Flushes before adding, but only when the chunk already holds something. A single file
        // longer than maxBytes therefore still gets a record of its own.
        if (!chunk.empty() && chunkBytes + bytes + 1 > maxBytes) flush();
        chunk.push_back(f);
        chunkBytes += bytes;
    }
    // Even an empty file list produces one record, so the recorder always gets a new list.
    if (!chunk.empty() || records.empty()) flush();
    return records;
}

bool Partners::SendToRecorder(const std::vector<std::string>& files, const fs::path& device)
{
    const fs::path program = platform::programPath("RECORDER.exe");
    std::vector<std::string> args;
    if (!device.empty()) args = {"--drive", device.string()};
    // An unset start function counts as a failed start.
    if (!start || !start(program, args)) {
        WriteLog("arcsaver: cannot start " + program.string());
        return false;
    }
    // Stops and joins any earlier sender, then resets sent_ to 0, so WaitSent reports on this list
    // only.
    stop_ = true;
    if (sender_.joinable()) sender_.join();
    stop_ = false;
    sent_ = 0;
    // Room for the layer's own header of the copy data.
    auto records = ListRecords(files, platform::detail::kMaxRecordPayload - 64);
    sender_ = std::thread([this, records = std::move(records)] {
        // The retry deadline counts from the thread's start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryForMs);
        std::size_t next = 0;
        while (!stop_ && next < records.size()) {
            // A record that fails is retried without advancing `next`, so records arrive in order.
            // Only record 0 carries kNewList.
            if (send(next == 0 ? kNewList : kMoreOfList, records[next])) {
                ++next;
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool ok = next == records.size();
        if (!ok) WriteLog("arcsaver: the disc recorder's window did not answer");
        // A send stopped early or given up after the deadline both end as -1.
        sent_ = ok ? 1 : -1;
    });
    return true;
}

bool Partners::WaitSent(int timeoutMs)
{
    // Polls every 10 ms. A timeout while the thread is still sending returns false, just like a
    // failed send.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent_ == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sent_ == 1;
}

bool Partners::StartConverter(const std::string& lang, const std::vector<std::string>& files)
{
    const fs::path program = platform::programPath("Video_Converter.exe");
    // The converter gets "LANG", the language code, then each path as its own argument.
    std::vector<std::string> args = {"LANG", lang};
    args.insert(args.end(), files.begin(), files.end());
    if (start && start(program, args)) return true;
    WriteLog("arcsaver: cannot start " + program.string());
    return false;
}

} // namespace k3::arcsaver
