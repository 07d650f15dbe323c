// The record storage instance of this process: created by the main window at
// start-up (CreateVaultdev) and passed to every BeginRecordFile.
#pragma once

#include <cstdint>

namespace k3 {

std::uint32_t vaultdevInstance();
void setVaultdevInstance(std::uint32_t instance);

} // namespace k3
