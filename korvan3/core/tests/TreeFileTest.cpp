// The tree file: exact bytes, scrambling, the header checks, where reading
// stops, and damaged files of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/AtomicFile.h"
#include "korvan3/core/CamTree.h"
#include "korvan3/core/TreeFile.h"
#include "korvan3/core/tests/TreeTestEnv.h"
#include "korvan3/core/tests/TreeTestSource.h"

namespace k3 {
namespace {

using treetest::ScopedReader;
using treetest::TTestTreeServer;

// A camera occupies its fixed-size record followed by its week plan; every camera of a source adds
// this many bytes.
constexpr std::size_t kCamSection = TCamStruct::kSize + TWeekPlan::kSize;

class TreeFileTest : public treetest::TreeTestEnv {
protected:
    std::filesystem::path file() const { return home / "tree.o"; }

    // Reads the saved file and unscrambles it in place. Applying scramble a second time restores
    // the plain bytes, which is what lets tests edit plain bytes and write them back.
    std::vector<std::uint8_t> plainFile() {
        auto bytes = readWholeFile(file());
        EXPECT_TRUE(bytes.has_value());
        treefile::scramble(*bytes);
        return *bytes;
    }
    // Scrambles a copy of the edited plain bytes and replaces the tree file atomically, so a later
    // Load reads them as a saved file.
    void writePlain(std::span<const std::uint8_t> plain) {
        ASSERT_TRUE(writeFileAtomically(file(), scrambledCopy(plain)));
    }

    // Sources "S0".."Sn-1" of the given tags, each with camsEach cameras.
    static void fill(TCamTree& tree, const std::vector<TBoardType>& tags, int camsEach) {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            auto s = std::make_unique<TTestTreeServer>("S" + std::to_string(i), "L" + std::to_string(i), tags[i],
                                                       TCamType::ctZPLAY);
            s->SetURL("127.0.0.1");
            for (int c = 0; c < camsEach; ++c) s->AddTestCam("C" + std::to_string(c), "cap" + std::to_string(c));
            tree.AppendServer(std::move(s));
        }
    }

    // Built for the ZPLAY board tag and camera kind in every test of the fixture.
    // ReaderOfUnregisteredOrNeverReadTagIsRefused expects a reader for btZPLAY to be found while
    // the fixture lives.
    ScopedReader zplay{TBoardType::btZPLAY, TCamType::ctZPLAY};
};

TEST_F(TreeFileTest, ExactBytesOfHeaderAndSourceRecord) {
    {
        TCamTree tree;
        auto s = std::make_unique<TTestTreeServer>("Gate", "North", TBoardType::btZPLAY, TCamType::ctZPLAY);
        s->SetCheckState(true);
        s->Expanded = false;
        s->State = TServerState::ssError;
        TCam* cam = s->AddTestCam("Cam1", "Door");
        cam->RecPlan.setLayer(5, 0, true);
        tree.AppendServer(std::move(s));
        ASSERT_TRUE(tree.Save());
    }
    const auto raw = *readWholeFile(file());
    // The layout is a 32-byte header, then for each source a 1-byte board tag, a 56-byte server
    // record and kCamSection bytes for each of its cameras; here there is one source with one
    // camera.
    ASSERT_EQ(raw.size(), 32u + 1 + 56 + kCamSection);
    // Every byte is scrambled, the header included.
    EXPECT_EQ(raw[0], 15 ^ treefile::kScrambleKey);

    const auto p = plainFile();
    // The header holds a length-prefixed signature padded to byte 24, a 4-byte little-endian
    // version (5) at 24 and a 4-byte count of sections (1) at 28.
    const std::vector<std::uint8_t> header = {15, 'K', 'o', 'r', 'v', 'a', 'n', '3', ' ', 'c', 'a', 'm', 'T', 'r',
                                              'e', 'e', 0,  0,   0,   0,   0,   0,   0,   0,   5, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 32), header);
    EXPECT_EQ(p[32], static_cast<std::uint8_t>(TBoardType::btZPLAY));

    // The server record stores each name as a length byte plus 20 character bytes: the name length
    // sits at 0, the label length at 21 and the label at 22, followed by flags and the camera
    // count.
    std::array<std::uint8_t, 56> src{};
    const std::string name = "Gate", label = "North";
    src[0] = 4;
    std::copy(name.begin(), name.end(), src.begin() + 1);
    src[21] = 5;
    std::copy(label.begin(), label.end(), src.begin() + 22);
    src[42] = 1;   // ShowName
    src[43] = 9;   // BoardType
    src[44] = 0;   // Expanded
    src[45] = 3;   // State ssError
    src[48] = 1;   // one camera
    src[53] = 1;   // CheckState
    EXPECT_TRUE(std::equal(src.begin(), src.end(), p.begin() + 33));
    // The camera's record and its plan follow.
    EXPECT_EQ(p[33 + 56 + 2], 4);   // TCamStruct.Name length
    // The plan's byte 5 is 1 after setLayer(5, 0, true).
    EXPECT_EQ(p[33 + 56 + TCamStruct::kSize + 5], 1);
}

TEST_F(TreeFileTest, RoundTripKeepsEveryByte) {
    std::vector<std::uint8_t> first;
    {
        TCamTree tree;
        fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY, TBoardType::btZPLAY}, 2);
        tree.ServerList()[1]->CamList[0]->RecPlan.fillLayer(0, true);
        tree.ServerList()[2]->CamList[1]->SetFileLim(7777777);
        ASSERT_TRUE(tree.Save());
        first = *readWholeFile(file());
    }
    TCamTree tree;
    ASSERT_TRUE(tree.Load());
    ASSERT_EQ(tree.ServerList().size(), 3u);
    EXPECT_EQ(tree.ServerList()[2]->Name, "S2");
    EXPECT_EQ(tree.ServerList()[2]->SLabel(), "L2");
    EXPECT_EQ(tree.ServerList()[2]->CamList[1]->FileLim(), 7777777);
    EXPECT_EQ(tree.ServerList()[2]->CamList[1]->ServerName, "S2");
    // fillLayer(0, true) switched on every slot of layer 0, so a late slot such as 335 must come
    // back on as well.
    EXPECT_TRUE(tree.ServerList()[1]->CamList[0]->RecPlan.layerOn(335, 0));
    ASSERT_TRUE(tree.Save(home / "again.o"));
    // Load followed by Save must reproduce the first file byte for byte, including the scrambling.
    EXPECT_EQ(*readWholeFile(home / "again.o"), first);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TreeFileTest, ForeignSignatureOrVersionShowsUnknownTree) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Offset 9 lies inside the signature text, offset 0 is its length byte and offset 24 is the
    // low byte of the version.
    for (const Case c : {Case{"one character of the signature", 9, 'C'}, Case{"signature length", 0, 14},
                         Case{"version", 24, 4}}) {
        SCOPED_TRACE(c.what);
        {
            TCamTree tree;
            fill(tree, {TBoardType::btZPLAY}, 1);
            ASSERT_TRUE(tree.Save());
        }
        auto p = plainFile();
        p[c.offset] = c.value;
        writePlain(p);
        boxes.clear();
        TCamTree tree;
        // Load still reports true for a foreign header, but it loads no source and shows the
        // single message "unknown tree".
        EXPECT_TRUE(tree.Load());
        EXPECT_TRUE(tree.ServerList().empty());
        EXPECT_EQ(boxes, std::vector<std::string>{"unknown tree"});
    }
}

TEST_F(TreeFileTest, TagWithoutClassEndsReading) {
    // Tag 6 (btDVR) and tag 1 (btIPCam) have no class; nor has any tag above 9.
    for (const TBoardType stop : {TBoardType::btDVR, TBoardType::btIPCam}) {
        {
            TCamTree tree;
            // The middle source's tag has no reader, so reading stops there and the third source
            // is lost as well, even though its own bytes are sound.
            fill(tree, {TBoardType::btZPLAY, stop, TBoardType::btZPLAY}, 1);
            ASSERT_TRUE(tree.Save());
        }
        TCamTree tree;
        EXPECT_TRUE(tree.Load());
        ASSERT_EQ(tree.ServerList().size(), 1u);
        EXPECT_EQ(tree.ServerList()[0]->Name, "S0");
    }
    {
        TCamTree tree;
        fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY}, 1);
        ASSERT_TRUE(tree.Save());
    }
    auto p = plainFile();
    // This offset is the first byte after the first section (header, tag, server record, one
    // camera), which is the second section's tag.
    p[32 + 1 + 56 + kCamSection] = 10;   // the second section's tag
    writePlain(p);
    TCamTree tree;
    EXPECT_TRUE(tree.Load());
    EXPECT_EQ(tree.ServerList().size(), 1u);
}

TEST_F(TreeFileTest, ReaderOfUnregisteredOrNeverReadTagIsRefused) {
    EXPECT_FALSE(registerSourceReader(TBoardType::btDVR, [](TTreeReader&) { return nullptr; }));
    EXPECT_FALSE(registerSourceReader(TBoardType::btIPCam, [](TTreeReader&) { return nullptr; }));
    // The lookup takes a raw tag byte: 6, 200 and btVEC all find no reader.
    EXPECT_EQ(findSourceReader(6), nullptr);
    EXPECT_EQ(findSourceReader(200), nullptr);
    EXPECT_EQ(findSourceReader(static_cast<std::uint8_t>(TBoardType::btVEC)), nullptr);
    EXPECT_NE(findSourceReader(static_cast<std::uint8_t>(TBoardType::btZPLAY)), nullptr);
}

TEST_F(TreeFileTest, FailedConstructionEndsReadingAndKeepsEarlierSources) {
    {
        TCamTree tree;
        fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY, TBoardType::btZPLAY}, 1);
        ASSERT_TRUE(tree.Save());
    }
    auto p = plainFile();
    // The second source's camera claims a foreign kind: its driver refuses it.
    p[32 + 1 + 56 + kCamSection + 1 + 56 + 65] = static_cast<std::uint8_t>(TCamType::ctHikBordCam);
    writePlain(p);
    TCamTree tree;
    EXPECT_TRUE(tree.Load());
    // Loading stops at the failed camera but keeps the first source, and Load still returns true.
    EXPECT_EQ(tree.ServerList().size(), 1u);
}

TEST_F(TreeFileTest, MissingFileLoadsNothing) {
    TCamTree tree;
    // Without a file Load returns false and shows no message box.
    EXPECT_FALSE(tree.Load());
    EXPECT_TRUE(tree.ServerList().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TreeFileTest, LoadReplacesWhatTheTreeHeld) {
    TCamTree tree;
    fill(tree, {TBoardType::btZPLAY}, 1);
    ASSERT_TRUE(tree.Save());
    // The tree now holds three sources, and Load must drop them all in favour of the single source
    // in the file.
    fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY}, 1);
    EXPECT_TRUE(tree.Load());
    EXPECT_EQ(tree.ServerList().size(), 1u);
}

// Every cut of a good file loads exactly the sections that are complete.
TEST_F(TreeFileTest, TruncatedFileLoadsTheCompleteSections) {
    {
        TCamTree tree;
        fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY, TBoardType::btZPLAY}, 2);
        ASSERT_TRUE(tree.Save());
    }
    const auto whole = plainFile();
    // One section is the tag byte, the server record and two cameras.
    const std::size_t section = 1 + 56 + 2 * kCamSection;
    // Every length up to 40 is tried, which covers each cut inside the 32-byte header; beyond that
    // the step is 7 bytes.
    for (std::size_t len = 0; len <= whole.size(); len += (len < 40 ? 1 : 7)) {
        writePlain(std::span(whole).first(len));
        TCamTree tree;
        const bool ok = tree.Load();
        // Below 32 bytes no section counts. Otherwise only whole sections count: a cut one byte
        // short of 32 + section still gives 0.
        const std::size_t complete = len < 32 ? 0 : (len - 32) / section;
        EXPECT_EQ(tree.ServerList().size(), complete) << "length " << len;
        // Load reports true only when nothing was cut.
        EXPECT_EQ(ok, len == whole.size()) << "length " << len;
    }
}

// Flipped bits and foreign bytes never crash the loading; at most the sources
// of the file come back.
TEST_F(TreeFileTest, DamagedFilesNeverCrash) {
    {
        TCamTree tree;
        fill(tree, {TBoardType::btZPLAY, TBoardType::btZPLAY, TBoardType::btZPLAY}, 3);
        ASSERT_TRUE(tree.Save());
    }
    const auto whole = plainFile();
    // A fixed seed makes each damaged file the same on every run.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 400; ++round) {
        auto p = whole;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f) p[rng() % p.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        // Every fourth round also truncates, keeping the full header: the new length lies between
        // 32 and one byte less than the original.
        if (round % 4 == 0) p.resize(32 + rng() % (p.size() - 32));
        writePlain(p);
        TCamTree tree;
        tree.Load();
        EXPECT_LE(tree.ServerList().size(), 3u);
        // Allows four bytes for each of the 20 characters a name field holds.
        for (const auto& s : tree.ServerList()) EXPECT_LE(s->Name.size(), 20u * 4);
    }
    for (int round = 0; round < 100; ++round) {
        // Random bytes of up to 1999 are written without scrambling, so no header check should
        // pass.
        std::vector<std::uint8_t> foreign(rng() % 2000);
        for (auto& b : foreign) b = static_cast<std::uint8_t>(rng());
        ASSERT_TRUE(writeFileAtomically(file(), foreign));
        TCamTree tree;
        tree.Load();
        EXPECT_TRUE(tree.ServerList().empty());
    }
    // A header that counts more sections than the file holds.
    auto p = whole;
    // Bytes 28..31 are the little-endian section count; this sets it to 0x7FFFFFFF.
    p[28] = 0xFF;
    p[29] = 0xFF;
    p[30] = 0xFF;
    p[31] = 0x7F;
    writePlain(p);
    TCamTree tree;
    EXPECT_FALSE(tree.Load());
    // Load returns false because the promised sections never come, yet the three real ones stay
    // loaded.
    EXPECT_EQ(tree.ServerList().size(), 3u);
}

TEST(ServerHeaderTest, LongNamesAreCutToTwentyCharacters) {
    TServerHeader h;
    h.Name = std::string(30, 'n');
    h.SLabel = "label";
    const auto b = h.toBytes();
    // The length byte records the cut length, 20, not the 30 characters given.
    EXPECT_EQ(b[0], 20);
    const auto back = TServerHeader::fromBytes(b);
    EXPECT_EQ(back.Name, std::string(20, 'n'));
    EXPECT_EQ(back.SLabel, "label");
}

} // namespace
} // namespace k3
