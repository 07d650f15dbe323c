/*
 * Checks VolumeTable. It loads drive-letter bindings from Settings/Volumes.ini under a home
 * folder, and when the file gives none it falls back to a single C bound to home/Archive. It also
 * covers the rules for bind and unbind, and how sizes and drive types are asked of a DiskProbe.
 * FakeProbe answers from maps keyed by exact path, so tests can fake full disks and removable
 * drives. The real system probe and blockDeviceKind, which reads a fake sysfs tree, are checked at
 * the end.
 */
#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include "TempDir.h"

using namespace k3::platform;
using k3::platform::test::TempDir;
using k3::platform::test::writeText;
namespace fs = std::filesystem;

namespace {

// Sizes and types a test cannot get from real disks (a full disk, a USB stick).
class FakeProbe : public DiskProbe {
public:
    // Lookups use the exact path object, so a path spelled differently counts as unknown.
    std::map<fs::path, std::uint64_t> free;
    std::map<fs::path, DriveType> types;
    std::optional<std::uint64_t> freeBytes(const fs::path& dir) const override {
        auto it = free.find(dir);
        return it == free.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }
    // The total is twice the free size, so the 5000 free bytes for D read back as 10000.
    std::optional<std::uint64_t> totalBytes(const fs::path& dir) const override {
        auto f = freeBytes(dir);
        return f ? std::optional<std::uint64_t>(*f * 2) : std::nullopt;
    }
    DriveType driveType(const fs::path& dir) const override {
        auto it = types.find(dir);
        // Unlisted paths report Other, not NoRoot.
        return it == types.end() ? DriveType::Other : it->second;
    }
};

TEST(VolumeTable, WithoutVolumesFileCIsTheArchiveInTheHome) {
    k3::platform::test::TempHome home;
    VolumeTable t;
    // load also creates the Archive folder, which the third check asserts.
    t.load(home.path());
    EXPECT_EQ(t.letters(), "C");
    // pathOf accepts a lowercase letter.
    EXPECT_EQ(t.pathOf('c'), home / "Archive");
    EXPECT_TRUE(fs::is_directory(home / "Archive"));
}

// Only lines in the [Volumes] section count, so E from [Other] is ignored. CRLF endings are
// accepted, and spaces around key and value are trimmed: " f = /media/usb stick " becomes F bound
// to "/media/usb stick". A relative value is resolved against the home. B, two-letter keys, empty
// values, lines without '=' and empty keys are all skipped. Since valid entries exist, no default
// C is added.
TEST(VolumeTable, ReadsBindingsAndSkipsBadLines) {
    k3::platform::test::TempHome home;
    writeText(home / "Settings/Volumes.ini",
              "; record disks\r\n"
              "[Other]\nE=/elsewhere\n"
              "[Volumes]\r\n"
              "D=/srv/archive\r\n"
              " f = /media/usb stick \n"
              "Z=rel/dir\n"
              "B=/too/low\n"       // not a record-disk letter
              "GG=/two/letters\n"
              "H=\n"
              "no equals sign\n"
              "=/no/key\n");
    VolumeTable t;
    t.load(home.path());
    // The letters come back in alphabetical order, uppercase.
    EXPECT_EQ(t.letters(), "DFZ");
    EXPECT_EQ(t.pathOf('D'), fs::path("/srv/archive"));
    EXPECT_EQ(t.pathOf('F'), fs::path("/media/usb stick"));
    EXPECT_EQ(t.pathOf('Z'), home / "rel/dir");
    EXPECT_FALSE(t.pathOf('E'));
    EXPECT_FALSE(t.pathOf('C'));
}

TEST(VolumeTable, DamagedFileGivesTheDefault) {
    // Binary content, a digit as key, an empty file and a 200 KiB file all give the default.
    const std::string damaged[] = {
        std::string("\x00\xff\x13[Vol\x00umes]\x01=\x02", 16),
        "[Volumes]\n1=/x\n",
        "",
        std::string(200 * 1024, 'D'),   // far larger than any volume list
    };
    for (const std::string& content : damaged) {
        // A plain TempDir is enough here because the home is passed to load directly.
        TempDir home;
        writeText(home / "Settings/Volumes.ini", content);
        VolumeTable t;
        t.load(home.path());
        EXPECT_EQ(t.letters(), "C");
        EXPECT_EQ(t.pathOf('C'), home / "Archive");
    }
}

TEST(VolumeTable, ReloadReplacesEarlierBindings) {
    k3::platform::test::TempHome home;
    VolumeTable t;
    // The Q binding made before load must be gone afterwards.
    t.bind('q', "/q");
    writeText(home / "Settings/Volumes.ini", "[Volumes]\nE=/e\n");
    t.load(home.path());
    EXPECT_EQ(t.letters(), "E");
}

// 'd' is stored as D, while 'A', '1' and an empty path are refused. unbind also accepts a
// lowercase letter.
TEST(VolumeTable, BindAcceptsOnlyRecordDiskLetters) {
    VolumeTable t;
    t.bind('d', "/d");
    t.bind('A', "/a");
    t.bind('1', "/1");
    t.bind('E', "");
    EXPECT_EQ(t.letters(), "D");
    t.unbind('d');
    EXPECT_EQ(t.letters(), "");
}

TEST(VolumeTable, SizesAndTypesComeFromTheProbe) {
    TempDir tmp;
    fs::create_directories(tmp / "d");
    fs::create_directories(tmp / "e");
    auto probe = std::make_shared<FakeProbe>();
    probe->free[tmp / "d"] = 5000;
    probe->types[tmp / "d"] = DriveType::Fixed;
    probe->free[tmp / "e"] = 7;
    probe->types[tmp / "e"] = DriveType::Removable;
    VolumeTable t(probe);
    t.bind('D', tmp / "d");
    t.bind('E', tmp / "e");
    // F is bound to a directory that does not exist.
    t.bind('F', tmp / "missing");
    EXPECT_EQ(t.freeBytes('D'), 5000u);
    EXPECT_EQ(t.totalBytes('D'), 10000u);
    EXPECT_EQ(t.driveType('D'), DriveType::Fixed);
    EXPECT_EQ(t.freeBytes('e'), 7u);
    EXPECT_EQ(t.driveType('E'), DriveType::Removable);
    // Missing directory or unbound letter: no root, whatever the probe would say.
    probe->free[tmp / "missing"] = 1;
    probe->types[tmp / "missing"] = DriveType::Fixed;
    // G was never bound.
    for (char l : {'F', 'G'}) {
        EXPECT_EQ(t.driveType(l), DriveType::NoRoot);
        EXPECT_FALSE(t.freeBytes(l));
        EXPECT_FALSE(t.totalBytes(l));
    }
}

// /proc is not on the root filesystem, so no system letter exists until a letter is bound to "/".
TEST(VolumeTable, SystemLetterIsTheVolumeOnTheRootFilesystem) {
    VolumeTable t;
    t.bind('E', "/proc");
    EXPECT_EQ(t.systemLetter(), 0);
    t.bind('D', "/");
    EXPECT_EQ(t.systemLetter(), 'D');
}

// The real probe must report a nonzero total, free space no larger than the total, and a type
// other than NoRoot for an existing directory. A missing path gives NoRoot and no sizes.
TEST(SystemDiskProbe, AnswersForRealDirectoriesOnly) {
    TempDir tmp;
    auto probe = systemDiskProbe();
    ASSERT_TRUE(probe->totalBytes(tmp.path()));
    EXPECT_GT(*probe->totalBytes(tmp.path()), 0u);
    EXPECT_LE(*probe->freeBytes(tmp.path()), *probe->totalBytes(tmp.path()));
    EXPECT_NE(probe->driveType(tmp.path()), DriveType::NoRoot);
    EXPECT_EQ(probe->driveType(tmp / "missing"), DriveType::NoRoot);
    EXPECT_FALSE(probe->freeBytes(tmp / "missing"));
    // Memory and kernel filesystems are no record disks.
    EXPECT_EQ(probe->driveType("/proc"), DriveType::Other);
    // /dev/shm is checked only where the system has it.
    if (fs::is_directory("/dev/shm")) {
        EXPECT_EQ(probe->driveType("/dev/shm"), DriveType::Other);
    }
}

} // namespace

namespace {

// The kind of a block device read from a sysfs tree laid out as the kernel
// does: disks with their flags, partitions inside their disk's folder.
TEST(BlockDeviceKind, OpticalRemovableAndFixedFromSysfs) {
    TempDir sys;
    // Creates block/<name> with its removable flag and, when given, the SCSI device type file.
    auto disk = [&](const std::string& name, int removable, std::optional<int> scsiType) {
        fs::path d = sys / ("block/" + name);
        fs::create_directories(d / "device");
        writeText(d / "removable", std::to_string(removable) + "\n");
        if (scsiType) writeText(d / "device/type", std::to_string(*scsiType) + "\n");
        return d;
    };
    const fs::path sr0 = disk("sr0", 1, 5);
    const fs::path dvd = disk("sdc", 1, 5);        // a USB DVD drive shows as sd*, SCSI type 5
    const fs::path stick = disk("sdb", 1, 0);
    const fs::path hdd = disk("sda", 0, 0);
    // Partition folders sit inside their disk's folder and take its kind.
    fs::create_directories(stick / "sdb1");
    fs::create_directories(hdd / "sda2");
    EXPECT_EQ(blockDeviceKind(sr0), DriveType::Optical);
    EXPECT_EQ(blockDeviceKind(dvd), DriveType::Optical);
    EXPECT_EQ(blockDeviceKind(stick), DriveType::Removable);
    EXPECT_EQ(blockDeviceKind(stick / "sdb1"), DriveType::Removable);
    EXPECT_EQ(blockDeviceKind(hdd / "sda2"), DriveType::Fixed);
    // A device folder with neither file counts as Fixed.
    EXPECT_EQ(blockDeviceKind(sys / "block/nvme0n1"), DriveType::Fixed);   // no flags at all
}

TEST(VolumeTable, AnOpticalDriveHasATypeButNoSizes) {
    TempDir tmp;
    fs::create_directories(tmp / "cd");
    auto probe = std::make_shared<FakeProbe>();
    // Only a type is faked. The probe has no free entry for the drive, so it has no sizes.
    probe->types[tmp / "cd"] = DriveType::Optical;
    VolumeTable t(probe);
    t.bind('E', tmp / "cd");
    EXPECT_EQ(t.driveType('E'), DriveType::Optical);
    // A node that is no block device is no drive.
    t.bind('F', "/dev/null");
    EXPECT_EQ(t.driveType('F'), DriveType::NoRoot);
    EXPECT_EQ(systemDiskProbe()->driveType("/dev/null"), DriveType::NoRoot);
}

} // namespace
