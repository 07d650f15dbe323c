// Record-file handles: names and paths, the slot's life from open to closed or
// empty, exact index bytes, long durations, and the index size limit.
#include <gtest/gtest.h>

#include <thread>

#include "ArchivePaths.h"
#include "IndexFile.h"
#include "TestSupport.h"
#include "WriteFile.h"
#include "common/LittleEndian.h"

using namespace vaultdev;
using namespace vdtest;

namespace {

// 14:05:09 maps to index slot 14*3600 + 5*60 + 9 = 50709, and the file name starts with the digits
// 140509.
const k3::TDateTime kDay = at(2024, 1, 31, 14, 5, 9);

struct Begun {
    std::unique_ptr<TWriteFile> file;
    std::string path;
};

Begun begin(TVaultdev& v, const std::string& cam = "Cam1", std::uint8_t type = 1, const std::string& server = "Server1") {
    Begun b;
    b.file = v.PrepareFileName(kDay, cam, type, server, b.path, 256, 1000000);
    return b;
}

fs::path indexOf(Station& st, char letter = 'C', const std::string& server = "Server1", const std::string& cam = "Cam1") {
    return st.diskDir(letter) / "_RecordVideo_" / ("\xE2\x80\xA2" + server + "_240131") / cam / "Video.idx";
}

// Reserves one item for each of the 86400 seconds in a day, then shrinks the vector to the count
// GetRecordList returns.
std::vector<TRecordItem> list(TVaultdev& v, const std::string& cam = "Cam1") {
    std::vector<TRecordItem> items(86400);
    items.resize(static_cast<std::size_t>(v.GetRecordList("Server1", cam, items.data(), 86400, kDay)));
    return items;
}

// The index has a 64-byte header, then 86400 one-byte types, then 86400 two-byte durations, which
// ends at offset 64 + 259200. After that come little-endian 24-bit block numbers, three bytes per
// slot. Offset 64 + 3*86400*2/2... that is, the pointer table ends at 518464, and the first
// 256-byte block starts at 518656 = 2026 * 256.
std::uint32_t slotPointer(const std::vector<std::uint8_t>& idx, std::uint32_t e) {
    const std::uint8_t* p = idx.data() + 64 + 259200 + 3 * e;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

} // namespace

TEST(WriteFile, BeginNamesTheFileAndMarksTheSlotOpen) {
    Station st;
    auto v = st.make();
    auto b = begin(*v);
    ASSERT_TRUE(b.file);
    // The file name is the time HHMMSS, then the type digit, then "a.264".
    EXPECT_EQ(b.path, (st.diskDir('C') / "_RecordVideo_" / "\xE2\x80\xA2Server1_240131" / "Cam1" / "1405091a.264").string());
    EXPECT_TRUE(fs::is_directory(fs::path(b.path).parent_path()));

    const std::uint32_t e = 14 * 3600 + 5 * 60 + 9;
    auto idx = readAll(indexOf(st));
    ASSERT_EQ(idx.size(), 518656u + 256u);
    auto fresh = makeIndexImage();
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 64, idx.begin()));
    EXPECT_EQ(idx[64 + e], 1);
    // While a file is open, its slot's duration field holds 0xFFFE, and the slot points to the
    // newly appended block 2026.
    EXPECT_EQ(k3::loadLE<std::uint16_t>(&idx[64 + 86400 + 2 * e]), 0xFFFEu);
    EXPECT_EQ(slotPointer(idx, e), 518656u / 256u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&idx[518656]), 0xFFFEu);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&idx[518660]), 0u);
    EXPECT_TRUE(std::all_of(idx.begin() + 518664, idx.end(), [](std::uint8_t x) { return x == 0; }));
    // Every other slot is untouched.
    EXPECT_EQ(std::count_if(idx.begin() + 64, idx.begin() + 64 + 518400, [](std::uint8_t x) { return x != 0; }), 1 + 2 + 2);

    // Open files are not listed; a flush lists the duration reached so far.
    EXPECT_TRUE(list(*v).empty());
    touch(b.path);
    st.player->set("1405091a.264", 4);
    b.file->Flush();
    auto items = list(*v);
    ASSERT_EQ(items.size(), 1u);
    // A listed item packs the type into the top byte of RecTimeAndChar above the slot, and packs
    // the drive letter above the seconds in Duration.
    EXPECT_EQ(items[0].RecTimeAndChar, (1u << 24) | e);
    EXPECT_EQ(items[0].Duration, (std::uint32_t('C') << 24) | 4u);
    st.player->set("1405091a.264", 9);
    EXPECT_TRUE(b.file->Close());
    idx = readAll(indexOf(st));
    EXPECT_EQ(idx.size(), 518656u + 256u);   // the block is reused, not appended again
    EXPECT_EQ(k3::loadLE<std::uint16_t>(&idx[64 + 86400 + 2 * e]), 9u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&idx[518656]), 9u);
    EXPECT_EQ(k3::loadLE<std::uint32_t>(&idx[518660]), 5u);
}

TEST(WriteFile, FirstAndLastSecondOfTheDay) {
    struct Case { int h, m, s; std::uint32_t slot; const char* name; };
    for (const Case& c : {Case{0, 0, 0, 0, "0000001a.264"}, Case{23, 59, 59, 86399, "2359591a.264"}}) {
        SCOPED_TRACE(c.name);
        Station st;
        // The name and slot follow st.clockNow rather than the 14:05:09 held in kDay, which yields
        // slots 0 and 86399 at the two ends of the day.
        st.clockNow = at(2024, 1, 31, c.h, c.m, c.s);
        auto v = st.make();
        auto b = begin(*v);
        ASSERT_TRUE(b.file);
        EXPECT_EQ(fs::path(b.path).filename(), c.name);
        touch(b.path);
        b.file->Close();
        auto items = list(*v);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].RecTimeAndChar & 0xFFFFFF, c.slot);
    }
}

TEST(WriteFile, SameSecondFileReplacesTheFirstInItsSlot) {
    Station st;
    auto v = st.make();
    auto first = begin(*v, "Cam1", 1);
    touch(first.path);
    first.file->Close();
    const auto sizeAfterFirst = fs::file_size(indexOf(st));
    // A second file in the same second with type 3 takes over slot 50709, and the index size stays
    // the same, so the first file's block is reused.
    auto second = begin(*v, "Cam1", 3);
    touch(second.path);
    st.player->set("1405093a.264", 3);
    second.file->Close();
    auto items = list(*v);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].RecTimeAndChar >> 24, 3u);
    EXPECT_EQ(items[0].Duration & 0xFFFFFF, 3u);
    EXPECT_EQ(fs::file_size(indexOf(st)), sizeAfterFirst);
}

TEST(WriteFile, FileThatDoesNotPlayLeavesItsSlotEmpty) {
    for (bool created : {true, false}) {
        SCOPED_TRACE(created ? "plays 0 s" : "never created");
        Station st;
        auto v = st.make();
        auto b = begin(*v);
        if (created) touch(b.path);
        st.player->defaultSeconds = 0;
        // Close still succeeds when the file is missing or plays zero seconds, but the slot's
        // type, duration and pointer all go back to zero and nothing is listed.
        EXPECT_TRUE(b.file->Close());
        EXPECT_TRUE(list(*v).empty());
        auto idx = readAll(indexOf(st));
        const std::uint32_t e = 14 * 3600 + 5 * 60 + 9;
        EXPECT_EQ(idx[64 + e], 0);
        EXPECT_EQ(k3::loadLE<std::uint16_t>(&idx[64 + 86400 + 2 * e]), 0u);
        EXPECT_EQ(slotPointer(idx, e), 0u);
    }
}

TEST(WriteFile, LongPlayingTimesGoToTheExtensionBlock) {
    struct Case { std::int32_t seconds; std::uint16_t stored; };
    // 65533 still fits the 16-bit field. 65534 equals 0xFFFE, the value an open slot carries, so
    // it and any larger value are stored as 0xFFFF, and the full count is read from the slot's
    // block.
    for (const Case& c : {Case{65533, 65533}, Case{65534, 0xFFFF}, Case{100000, 0xFFFF}}) {
        SCOPED_TRACE(c.seconds);
        Station st;
        auto v = st.make();
        auto b = begin(*v);
        touch(b.path);
        st.player->defaultSeconds = c.seconds;
        b.file->Close();
        auto idx = readAll(indexOf(st));
        const std::uint32_t e = 14 * 3600 + 5 * 60 + 9;
        EXPECT_EQ(k3::loadLE<std::uint16_t>(&idx[64 + 86400 + 2 * e]), c.stored);
        EXPECT_EQ(k3::loadLE<std::uint32_t>(&idx[std::size_t(slotPointer(idx, e)) * 256]), std::uint32_t(c.seconds));
        auto items = list(*v);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].Duration & 0xFFFFFF, std::uint32_t(c.seconds));
    }
}

TEST(WriteFile, TypeZeroIsStoredAndNamedAsOne) {
    Station st;
    auto v = st.make();
    // Type 0 is treated as type 1, both in the name and in the listed item.
    auto b = begin(*v, "Cam1", 0);
    ASSERT_TRUE(b.file);
    EXPECT_EQ(fs::path(b.path).filename(), "1405091a.264");
    touch(b.path);
    b.file->Close();
    auto items = list(*v);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].RecTimeAndChar >> 24, 1u);
}

TEST(WriteFile, IndexAtItsSizeLimitRefusesANewBlock) {
    Station st;
    auto v = st.make();
    const fs::path idxFile = indexOf(st);
    fs::create_directories(idxFile.parent_path());
    auto img = makeIndexImage();
    std::ofstream(idxFile, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    // The index is extended to 0xFF000000 bytes without writing data. Beginning a file then fails
    // with a logged error, and it leaves the slot's pointer and type at zero.
    fs::resize_file(idxFile, 0xFF000000ull);   // sparse
    auto b = begin(*v);
    EXPECT_FALSE(b.file);
    EXPECT_TRUE(b.path.empty());
    EXPECT_NE(st.log().find("create IO error: too big file?"), std::string::npos);
    std::ifstream f(idxFile, std::ios::binary);
    const std::uint32_t e = 14 * 3600 + 5 * 60 + 9;
    f.seekg(64 + 259200 + 3 * e);
    char p[3];
    f.read(p, 3);
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
    f.seekg(64 + e);
    char type = 1;
    f.read(&type, 1);
    EXPECT_EQ(type, 0);
    f.close();
    fs::remove(idxFile);
}

TEST(WriteFile, FlushErrorIsLoggedWithItsStage) {
    Station st;
    auto v = st.make();
    auto b = begin(*v);
    // Deleting the index makes Flush fail, and the log line names the file and the failing stage.
    fs::remove(indexOf(st));
    st.player->defaultSeconds = 0;
    b.file->Flush();
    EXPECT_NE(st.log().find("FileName = " + b.path + " | (TWriteFile.Flush =  DeleteFromIdxFile())"), std::string::npos);
}

TEST(WriteFile, NamesThatWouldLeaveTheArchiveRootAreRefused) {
    Station st;
    auto v = st.make();
    // Empty names, dot names, slashes, backslashes and newlines are refused whether they are given
    // as server or camera. Nothing is created under the archive root, and nothing reaches the
    // catalogue.
    for (const char* bad : {"", ".", "..", "a/b", "../x", "a\\b", "a\nb"}) {
        SCOPED_TRACE(bad);
        for (bool asServer : {true, false}) {
            std::string path = "unchanged";
            auto f = asServer ? v->PrepareFileName(kDay, "Cam1", 1, bad, path, 256, 1000)
                              : v->PrepareFileName(kDay, bad, 1, "Server1", path, 256, 1000);
            EXPECT_FALSE(f);
            EXPECT_TRUE(path.empty());
        }
    }
    EXPECT_FALSE(fs::exists(st.diskDir('C') / "_RecordVideo_"));
    EXPECT_NE(st.log().find("BeginRecordFile: refused"), std::string::npos);
    EXPECT_TRUE(st.catalogue().empty());
}

TEST(WriteFile, PathThatDoesNotFitTheBufferIsRefusedAndLeavesNoOpenSlot) {
    Station st;
    auto v = st.make();
    std::string path;
    // A 10-byte buffer cannot hold the path, so the call is refused, and slot 50709 is not left
    // marked open.
    auto f = v->PrepareFileName(kDay, "Cam1", 1, "Server1", path, 10, 1000);
    EXPECT_FALSE(f);
    EXPECT_TRUE(path.empty());
    auto idx = readAll(indexOf(st));
    EXPECT_EQ(idx[64 + 14 * 3600 + 5 * 60 + 9], 0);
}

TEST(WriteFile, ManyCamerasAtOnceAllEndUpListed) {
    Station st;
    auto v = st.make();
    std::vector<std::thread> threads;
    // Sixteen cameras each open five files in the same second on one server. Each camera's files
    // share slot 50709 and replace one another, so every camera lists exactly one item.
    for (int c = 0; c < 16; ++c)
        threads.emplace_back([&, c] {
            const std::string cam = "Cam" + std::to_string(c);
            for (int i = 0; i < 5; ++i) {
                std::string path;
                auto f = v->PrepareFileName(kDay, cam, 2, "Server1", path, 256, 1000);
                ASSERT_TRUE(f);
                touch(path);
                f->Flush();
                f->Close();
            }
        });
    for (auto& t : threads) t.join();
    for (int c = 0; c < 16; ++c) EXPECT_EQ(list(*v, "Cam" + std::to_string(c)).size(), 1u);
}
