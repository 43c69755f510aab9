#pragma once
#include "serial_backend.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace rk50 {

// A failure of the serial port; carries only the Czech message (UTF-8) shown to the user.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which device a COM number names on this machine: a table that the settings store's PORTMAP
// fills (on Windows another port's name such as COM12, elsewhere a device path), with defaults
// for missing entries (the port COMn on Windows, /dev/ttyUSB(n-1) elsewhere).
class PortMap {
public:
    static constexpr int kPorts = 8;
    PortMap();
    std::string deviceFor(int portNumber) const;
    void setDevice(int portNumber, std::string path); // 1..8; an empty path restores the default
    static std::string defaultDevice(int portNumber);

private:
    std::array<std::string, kPorts + 1> paths_;
};

// The one serial port of the program, opened by COM number around each use.
// Why an open failed, in Czech ("zařízení neexistuje"); empty when unknown.
std::string OpenFailureText(const OpenFailureInfo& failure);

class SerialLine {
public:
    explicit SerialLine(std::unique_ptr<SerialBackend> backend);

    // 0 = open and configured, 1 = the port cannot be created. Later failures raise PortError.
    int OpenPort(int n);
    [[noreturn]] void RaisePortOpenError();
    void ClosePort();
    void ApplyLineSettings();
    void PurgeReceive();
    void PurgeTransmit();
    bool WriteBytes(const std::uint8_t* data, std::size_t n, std::size_t& written);
    bool ReadBytes(std::uint8_t* buf, std::size_t n, std::size_t& received);
    // Waits, discarding what comes, until the line has been quiet for `quietUs` since the last
    // byte received or the end of a read that received any, for `limitUs` at most. False when the
    // port is closed or the device gone.
    bool AwaitQuiet(std::int64_t quietUs, std::int64_t limitUs);
    bool isOpen() const;
    // Successful opens so far: tells one use of the port from the next.
    std::uint32_t openCount() const { return opens_; }

    std::int32_t portNumber = 0;
    std::int32_t baudRate = 9600;
    std::string lastPortName;
    // The device the last failed open tried and why it failed, for the open error's text.
    std::string lastDevice;
    OpenFailureInfo lastOpenFailure;
    std::string lastFailureDetail;
    LineSettings lineSettings;
    PortMap portMap;

    SerialBackend& backend() { return *backend_; }

private:
    std::unique_ptr<SerialBackend> backend_;
    std::uint32_t opens_ = 0;
};

} // namespace rk50
