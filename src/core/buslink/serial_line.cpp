#include "serial_line.h"

#include <utility>

namespace rk50 {

namespace {

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

} // namespace

std::string OpenFailureText(const OpenFailureInfo& failure) {
    switch (failure.kind) {
    case OpenFailure::Unknown:
        break;
    case OpenFailure::NotFound:
        return "zařízení neexistuje";
    case OpenFailure::AccessDenied:
#ifdef _WIN32
        // Windows refuses a port that another program holds this way.
        return "přístup odepřen, port asi používá jiný program";
#else
        return "přístup odepřen";
#endif
    case OpenFailure::Busy:
        return "port používá jiný program";
    case OpenFailure::NotASerialPort:
        return "není to sériový port";
    case OpenFailure::Other:
        return "systémová chyba " + std::to_string(failure.systemCode);
    }
    return {};
}

PortMap::PortMap() = default;

std::string PortMap::defaultDevice(int portNumber) {
    if (portNumber < 1 || portNumber > kPorts)
        return {};
#ifdef _WIN32
    return ComName(portNumber);
#else
    // USB RS-485 adapters: COM 1 is the first adapter plugged in.
    return "/dev/ttyUSB" + std::to_string(portNumber - 1);
#endif
}

std::string PortMap::deviceFor(int portNumber) const {
    if (portNumber < 1 || portNumber > kPorts)
        return {};
    const std::string& path = paths_[static_cast<std::size_t>(portNumber)];
    return path.empty() ? defaultDevice(portNumber) : path;
}

void PortMap::setDevice(int portNumber, std::string path) {
    if (portNumber < 1 || portNumber > kPorts)
        return;
    paths_[static_cast<std::size_t>(portNumber)] = std::move(path);
}

SerialLine::SerialLine(std::unique_ptr<SerialBackend> backend) : backend_(std::move(backend)) {}

int SerialLine::OpenPort(int n) {
    const std::string name = ComName(n);
    portNumber = n;
    // A handle still open from an earlier use would hold the port against this open.
    if (backend_->isOpen())
        backend_->close();

    // A number with no device behind it cannot be created, like COM0.
    const std::string device = portMap.deviceFor(n);
    lastDevice = device;
    lastOpenFailure = {};
    lastFailureDetail.clear();
    if (device.empty() || !backend_->create(device)) {
        if (!device.empty()) {
            lastOpenFailure = backend_->lastOpenFailure();
            lastFailureDetail = backend_->failureDetail();
        }
        // The choice stays: an adapter pulled out and plugged back is found again on the same
        // number, without the user picking it anew.
        lastPortName = name;
        return 1;
    }

    auto fail = [&](const std::string& message) {
        backend_->close();
        throw PortError(message);
    };

    if (!backend_->setupQueues(256, 256))
        fail("Na " + name + " nelze otevřít vyrovnávací buffer");
    if (!backend_->setTimeouts(Timeouts{}))
        fail("Na " + name + " nelze nastavit Timeout");
    if (!backend_->getLineSettings(lineSettings))
        fail("Nelze získat konfiguraci na sériovém portu " + name);

    lineSettings.baudRate = baudRate;
    lineSettings.byteSize = 8;
    lineSettings.parity = 2;
    lineSettings.stopBits = 0;
    lineSettings.fBinary = true;
    lineSettings.fParity = true;
    ApplyLineSettings();

    PurgeTransmit();
    PurgeReceive();
    ++opens_;
    return 0;
}

void SerialLine::RaisePortOpenError() {
    std::string message = "Sériový port " + lastPortName + " nelze otevřít";
    // Where a COM number stands for a device path, the user needs to know which device and
    // why the system refused it.
    const std::string reason =
        lastFailureDetail.empty() ? OpenFailureText(lastOpenFailure) : lastFailureDetail;
    if (!reason.empty() && lastDevice != lastPortName)
        message += " (" + lastDevice + ": " + reason + ")";
    else if (!reason.empty())
        message += " (" + reason + ")";
#ifndef _WIN32
    if (lastOpenFailure.kind == OpenFailure::AccessDenied)
        message += "\nPřístup k sériovým portům mají členové skupiny dialout: "
                   "sudo usermod -aG dialout $USER, pak se odhlásit a znovu přihlásit.";
#endif
    throw PortError(message);
}

void SerialLine::ClosePort() {
    backend_->close();
}

void SerialLine::ApplyLineSettings() {
    const std::string name = ComName(portNumber);
    lineSettings.fAbortOnError = true;
    // A port that is not open refuses the settings as well.
    if (!backend_->isOpen() || !backend_->setLineSettings(lineSettings)) {
        // A device server that refuses the settings says why; a local port only fails.
        const std::string detail = backend_->isOpen() ? backend_->failureDetail() : std::string();
        backend_->close();
        throw PortError("Nepodařila se reinicializace portu " + name +
                        (detail.empty() ? "" : " (" + detail + ")"));
    }
}

void SerialLine::PurgeReceive() {
    if (backend_->isOpen())
        backend_->purge(true, false);
}

void SerialLine::PurgeTransmit() {
    if (backend_->isOpen())
        backend_->purge(false, true);
}

bool SerialLine::WriteBytes(const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    if (!backend_->isOpen())
        return false;
    // Whatever is left of an earlier reply must not be taken for the answer to this request.
    PurgeReceive();
    PurgeTransmit();
    return backend_->write(data, n, written);
}

bool SerialLine::ReadBytes(std::uint8_t* buf, std::size_t n, std::size_t& received) {
    received = 0;
    if (!backend_->isOpen())
        return false;
    return backend_->read(buf, n, received);
}

bool SerialLine::AwaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
    if (!backend_->isOpen())
        return false;
    return backend_->awaitQuiet(quietUs, limitUs);
}

bool SerialLine::isOpen() const {
    return backend_->isOpen();
}

} // namespace rk50
