/*
 * Builds the program's serial backend: a selector holding one platform backend (Win32 or POSIX)
 * and one network backend. It hands each create() to one of them by the device name.
 */
#include "system_backend.h"

#include "network_backend.h"

#ifdef _WIN32
#include "win32_backend.h"
#else
#include "posix_backend.h"
#endif

namespace rk50 {

DeviceSelectingBackend::DeviceSelectingBackend(std::unique_ptr<SerialBackend> local,
                                               std::unique_ptr<SerialBackend> network)
    : local_(std::move(local)), network_(std::move(network)), active_(local_.get()) {}

bool DeviceSelectingBackend::create(const std::string& name) {
    // Only one device is ever open: the other kind lets go of its own first.
    SerialBackend* chosen = IsNetworkDeviceName(name) ? network_.get() : local_.get();
    if (chosen != active_)
        active_->close();
    active_ = chosen;
    return active_->create(name);
}

std::unique_ptr<SerialBackend> MakeSystemSerialBackend() {
#ifdef _WIN32
    auto local = std::make_unique<Win32SerialBackend>();
#else
    auto local = std::make_unique<PosixSerialBackend>();
#endif
    return std::make_unique<DeviceSelectingBackend>(std::move(local),
                                                    std::make_unique<NetworkSerialBackend>());
}

} // namespace rk50
