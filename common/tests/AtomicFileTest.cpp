/*
 * Tests the whole-file helpers and the little-endian record accessors. writeFileAtomically
 * replaces a file in one step, creating missing parent folders; it uses mode 0600 by default and
 * 0644 with FileMode::Normal, and leaves no temporary beside the target. readWholeFile returns
 * nothing for a missing path or a directory and can stop at a byte limit. RecordWriter and
 * RecordReader put typed fields at byte offsets in a fixed buffer.
 */
#include "common/AtomicFile.h"
#include "common/LittleEndian.h"

#include "TestDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(AtomicFile, ReplacesWholeFileWithModes) {
    k3test::TempDir dir;
    auto file = dir.path() / "new" / "MS.o";
    // 1000 bytes are written first, so the later 5-byte write must shrink the file; any bytes left
    // over would fail the comparison.
    std::vector<std::uint8_t> a(1000, 0xAB);
    ASSERT_TRUE(k3::writeFileAtomically(file, std::span<const std::uint8_t>(a)));
    auto back = k3::readWholeFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(k3::writeFileAtomically(file, std::string_view("short"), k3::FileMode::Normal));
    back = k3::readWholeFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "short");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    int entries = 0;
    // The folder must hold only the target, so whatever temporary the write used has been renamed
    // or removed.
    for (auto& e : std::filesystem::directory_iterator(file.parent_path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);   // no temporary left over
}

TEST(AtomicFile, FailuresAndBounds) {
    k3test::TempDir dir;
    EXPECT_FALSE(k3::readWholeFile(dir.path() / "missing"));
    EXPECT_FALSE(k3::readWholeFile(dir.path()));   // a directory
    ASSERT_TRUE(k3::writeFileAtomically(dir.path() / "f", std::string_view("0123456789")));
    // A limit of 4 on a 10-byte file yields just "0123".
    auto part = k3::readWholeFile(dir.path() / "f", 4);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), 4u);
    // A target that is a directory cannot be replaced; the directory survives.
    std::filesystem::create_directory(dir.path() / "d");
    std::filesystem::create_directory(dir.path() / "d" / "inner");
    EXPECT_FALSE(k3::writeFileAtomically(dir.path() / "d", std::string_view("x")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "d" / "inner"));
}

TEST(LittleEndian, FieldsRoundTrip) {
    std::uint8_t rec[16] = {};
    k3::RecordWriter w(rec);
    // Fields sit at offsets 0–3, 4–11, 12–13 and 14 of the 16-byte record, so none overlaps
    // another.
    w.put<std::int32_t>(0, -2);
    w.put<double>(4, 45000.5);
    w.put<std::uint16_t>(12, 0x1234);
    w.putBool(14, true);
    // -2 as int32 is FE FF FF FF, and 0x1234 is 34 12, so the low byte comes first at each offset.
    EXPECT_EQ(rec[0], 0xFE);
    EXPECT_EQ(rec[12], 0x34);
    k3::RecordReader r(rec);
    EXPECT_EQ(r.get<std::int32_t>(0), -2);
    EXPECT_EQ(r.get<double>(4), 45000.5);
    EXPECT_EQ(r.get<std::uint16_t>(12), 0x1234);
    EXPECT_TRUE(r.getBool(14));
}

} // namespace
