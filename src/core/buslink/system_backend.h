#pragma once
#include "serial_backend.h"

#include <memory>

namespace rk50 {

// The ports of the system the program runs on (Win32 on Windows, termios elsewhere) and the
// lines behind serial device servers, chosen at each open by the device name: a name starting
// with "rfc2217://" or "tcp://" is a network line, any other a port of this machine.
std::unique_ptr<SerialBackend> MakeSystemSerialBackend();

// One backend for each kind of device, the one the last create() chose doing the work.
class DeviceSelectingBackend final : public SerialBackend {
public:
    DeviceSelectingBackend(std::unique_ptr<SerialBackend> local,
                           std::unique_ptr<SerialBackend> network);

    bool create(const std::string& name) override;
    bool setupQueues(std::size_t inBytes, std::size_t outBytes) override {
        return active_->setupQueues(inBytes, outBytes);
    }
    bool setTimeouts(const Timeouts& t) override { return active_->setTimeouts(t); }
    bool getLineSettings(LineSettings& s) override { return active_->getLineSettings(s); }
    bool setLineSettings(const LineSettings& s) override { return active_->setLineSettings(s); }
    void purge(bool receive, bool transmit) override { active_->purge(receive, transmit); }
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override {
        return active_->write(data, n, written);
    }
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override {
        return active_->read(buf, n, received);
    }
    void close() override { active_->close(); }
    bool isOpen() const override { return active_->isOpen(); }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override {
        return active_->awaitQuiet(quietUs, limitUs);
    }
    OpenFailureInfo lastOpenFailure() const override { return active_->lastOpenFailure(); }
    std::string failureDetail() const override { return active_->failureDetail(); }

private:
    std::unique_ptr<SerialBackend> local_;
    std::unique_ptr<SerialBackend> network_;
    SerialBackend* active_;
};

} // namespace rk50
