#include "system_backend.h"

#ifdef _WIN32
#include "win32_backend.h"
#else
#include "posix_backend.h"
#endif

namespace rk50 {

std::unique_ptr<SerialBackend> MakeSystemSerialBackend() {
#ifdef _WIN32
    return std::make_unique<Win32SerialBackend>();
#else
    return std::make_unique<PosixSerialBackend>();
#endif
}

} // namespace rk50
