// Parallel-port contact through ppdev.
#include "ParallelPort.h"

#include "scenelib.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace k3::scene {

namespace fs = std::filesystem;

namespace {

// Owns a ppdev descriptor that openPpdev has already claimed; the destructor releases the claim
// before closing, and each read or write is one ioctl on the data register.
class PpdevPort final : public DataPort {
public:
    explicit PpdevPort(int fd) : fd_(fd) {}
    ~PpdevPort() override {
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }
    std::optional<std::uint8_t> read() override {
        unsigned char v = 0;
        // A failed ioctl gives no value rather than 0, so readContact can tell a failure from a
        // line that reads low.
        if (::ioctl(fd_, PPRDATA, &v) != 0) return std::nullopt;
        return v;
    }
    bool write(std::uint8_t value) override {
        unsigned char v = value;
        return ::ioctl(fd_, PPWDATA, &v) == 0;
    }

private:
    int fd_;
};

// One per process, reached through contactPort(); looked stays true once a search has run or
// setContactPort was called, so a missing port is not looked for again.
struct ContactPort {
    std::mutex lock;   // guards both fields and orders the read-write-read sequences
    bool looked = false;
    std::shared_ptr<DataPort> port;
};

ContactPort& contactPort() {
    static ContactPort c;
    return c;
}

} // namespace

fs::path findParport(const fs::path& procDir, const fs::path& devDir, unsigned base) {
    std::error_code ec;
    // A directory that cannot be listed, or an error mid-listing, ends the search with an empty
    // path.
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("parport", 0) != 0) continue;
        std::ifstream in(it->path() / "base-addr");
        unsigned long address = 0;
        // The first number of base-addr is read in decimal, so kContactPortBase (0x278) matches a
        // file that starts with 632.
        if (in >> address && address == base) return devDir / name;
    }
    return {};
}

std::unique_ptr<DataPort> openPpdev(const fs::path& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // On a failed claim the descriptor is closed here, since no PpdevPort owns it yet.
    if (::ioctl(fd, PPCLAIM) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PpdevPort>(fd);
}

void setContactPort(std::shared_ptr<DataPort> port) {
    ContactPort& c = contactPort();
    std::lock_guard l(c.lock);
    c.port = std::move(port);
    c.looked = true;
}

int readContact(int bit) {
    // Out-of-range bits, no port and any failed access all give 0, the same as an open contact.
    if (bit < 0 || bit > 7) return 0;
    ContactPort& c = contactPort();
    std::lock_guard l(c.lock);
    if (!c.looked) {
        // Looked for once: a port does not appear while the station runs.
        c.looked = true;
        const char* chosen = std::getenv("SCENELIB_PARPORT");
        const fs::path device = chosen && *chosen ? fs::path(chosen)
                                                  : findParport("/proc/sys/dev/parport", "/dev", kContactPortBase);
        if (!device.empty()) c.port = openPpdev(device);
    }
    if (!c.port) return 0;
    // All lines high, then a line that a contact pulls to ground reads 0.
    if (!c.port->read() || !c.port->write(0xFF)) return 0;
    const std::optional<std::uint8_t> value = c.port->read();
    // Example: bit 3 with a read value of 0xF7 gives 1, since 0xF7 & 0x08 is 0.
    return value && !(*value & (1u << bit)) ? 1 : 0;
}

} // namespace k3::scene

// Exceptions must not cross the C boundary, so any of them becomes 0.
extern "C" int inpdev8(int bit) {
    try {
        return k3::scene::readContact(bit);
    } catch (...) {
        return 0;
    }
}
