#pragma once
#include "serial_backend.h"

#include <memory>

namespace rk50 {

// The serial ports of the system the program runs on: Win32 on Windows, termios elsewhere.
std::unique_ptr<SerialBackend> MakeSystemSerialBackend();

} // namespace rk50
