// The process's record storage instance handle.
#include "korvan3/core/VaultdevInstance.h"

#include <atomic>

namespace k3 {

namespace {
std::atomic<std::uint32_t> g_instance{0};
}

std::uint32_t vaultdevInstance() { return g_instance.load(std::memory_order_acquire); }
void setVaultdevInstance(std::uint32_t instance) { g_instance.store(instance, std::memory_order_release); }

} // namespace k3
