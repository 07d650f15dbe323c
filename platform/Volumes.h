// Drive letters of the record disks. Each letter C..Z may be bound to a
// directory in Settings/Volumes.ini ([Volumes] D=/srv/archive). With none
// bound, C is <home>/Archive. An optical drive is bound by its device node
// (E=/dev/sr0): it has no directory to write into, only a disc to burn. Free
// space and drive type come from a probe that tests replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace k3::platform {

// Optical: a CD/DVD/BD drive, bound by its device node or by the directory
// where its disc is mounted.
enum class DriveType { NoRoot, Fixed, Removable, Other, Optical };

class DiskProbe {
public:
    virtual ~DiskProbe() = default;
    // Free bytes available to this user, or nullopt when the directory cannot be queried.
    virtual std::optional<std::uint64_t> freeBytes(const std::filesystem::path& dir) const = 0;
    virtual std::optional<std::uint64_t> totalBytes(const std::filesystem::path& dir) const = 0;
    // `dir` is a directory, or the device node of an optical drive.
    virtual DriveType driveType(const std::filesystem::path& dir) const = 0;
    // Whether the directory lies on the root filesystem (the "Windows disk").
    virtual bool onRootFilesystem(const std::filesystem::path& dir) const;
};

// statvfs and /proc/self/mountinfo + the block devices of /sys/dev/block.
std::shared_ptr<DiskProbe> systemDiskProbe();

// The kind of a block device from its sysfs folder (/sys/dev/block/M:m
// resolved): Optical when its SCSI type is 5 (CD/DVD) or its name is "sr*",
// Removable when it or its parent disk says "removable" 1, else Fixed.
DriveType blockDeviceKind(const std::filesystem::path& sysfsDir);

// Safe from any thread: the settings screen binds letters while recording
// threads ask for free space.
class VolumeTable {
public:
    explicit VolumeTable(std::shared_ptr<DiskProbe> probe = systemDiskProbe());

    // Reads <home>/Settings/Volumes.ini; a missing or damaged file gives the
    // default (C = <home>/Archive). Bad lines are skipped and logged.
    void load(const std::filesystem::path& home);
    void bind(char letter, const std::filesystem::path& dir);
    void unbind(char letter);
    void clear();

    // Upper-cased letter -> directory, or nullopt when not bound.
    std::optional<std::filesystem::path> pathOf(char letter) const;
    // "CDE": the bound letters in order.
    std::string letters() const;
    // Letter whose directory lies on the root filesystem ("Windows disk"), or 0.
    char systemLetter() const;

    // A missing directory gives NoRoot and no sizes, whatever the probe says;
    // a letter bound to a device node has a type (the probe's) but no sizes.
    std::optional<std::uint64_t> freeBytes(char letter) const;
    std::optional<std::uint64_t> totalBytes(char letter) const;
    DriveType driveType(char letter) const;

    const DiskProbe& probe() const { return *probe_; }

private:
    std::shared_ptr<DiskProbe> probe_;
    mutable std::mutex lock_;                        // guards bound_
    std::map<char, std::filesystem::path> bound_;
};

// The process-wide table, loaded from the program folder on first use.
VolumeTable& volumes();

} // namespace k3::platform
