// The contact input on the data lines of a parallel port (inpdev8). The
// data register is reached through Linux's ppdev driver on the /dev/parportN
// whose base address is the one asked for; the port access can be replaced
// (tests, a machine without the port).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace k3::scene {

// The data register of one parallel port.
class DataPort {
public:
    virtual ~DataPort() = default;
    virtual std::optional<std::uint8_t> read() = 0;
    virtual bool write(std::uint8_t value) = 0;
};

constexpr unsigned kContactPortBase = 0x278;   // the second parallel port

// The /dev/parportN (under devDir) whose base-addr file under procDir
// (/proc/sys/dev/parport/parportN/base-addr) names `base`; empty when none does.
std::filesystem::path findParport(const std::filesystem::path& procDir, const std::filesystem::path& devDir,
                                  unsigned base);

// A ppdev device, claimed for the life of the object; null when it cannot be opened and claimed.
std::unique_ptr<DataPort> openPpdev(const std::filesystem::path& device);

// Replaces the port inpdev8 reads (null: none). Without a call, the first
// inpdev8 looks for the device once: $SCENELIB_PARPORT, else the ppdev
// device at kContactPortBase.
void setContactPort(std::shared_ptr<DataPort> port);

// inpdev8: 1 while data line `bit` reads 0 after all lines were set high.
int readContact(int bit);

} // namespace k3::scene
