// The Win32 serial backend (built and run on Windows only; here under Wine): the port path,
// and with the Win32 calls played by a fake port, which failures lose the device and which
// cost one exchange.
#include "buslink/frame.h"
#include "buslink/link.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "buslink/win32_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rk50 {
namespace {

TEST(Win32PortPath, PortNamesAreOpenedInTheDeviceNamespaceAndNothingElseIs) {
    const struct {
        const char* name;
        const char* path; // "" = refused
    } cases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"CNCA0", "\\\\.\\CNCA0"},
        {"", ""},
        {"\\\\.\\", ""},
        {"C:\\Windows\\win.ini", ""},
        {"..\\COM1", ""},
        {"\\\\server\\share\\COM1", ""},
        {"/dev/ttyUSB0", ""},
        {"COM1 ", ""},
        {"\\\\.\\C:", ""},
        {"\\\\?\\COM1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Win32PortPath(c.name), c.path);
    }
    EXPECT_EQ(Win32PortPath(std::string(65, 'A')), "");
}

TEST(Win32Backend, APortThatIsNotThereCannotBeCreated) {
    Win32SerialBackend backend;
    EXPECT_FALSE(backend.create("COM249"));
    EXPECT_FALSE(backend.isOpen());
    // Everything after a failed open refuses quietly.
    LineSettings s;
    EXPECT_FALSE(backend.getLineSettings(s));
    std::uint8_t buf[6] = {};
    std::size_t n = 99;
    EXPECT_FALSE(backend.read(buf, sizeof buf, n));
    EXPECT_EQ(n, 0u);
}

TEST(Win32Backend, AMissingPortIsNamedWithTheSystemsReasonInTheOpenError) {
    SerialLine line(std::make_unique<Win32SerialBackend>());
    line.portMap.setDevice(3, "COM249");
    ASSERT_EQ(line.OpenPort(3), 1);
    EXPECT_EQ(line.lastOpenFailure.kind, OpenFailure::NotFound);
    try {
        line.RaisePortOpenError();
        FAIL() << "no error raised";
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "Sériový port COM3 nelze otevřít (COM249: zařízení neexistuje)");
    }
}

TEST(Win32Backend, AStoredPortMapEntryThatIsNoPortGivesTheOpenError) {
    SerialLine line(std::make_unique<Win32SerialBackend>());
    line.portMap.setDevice(3, "C:\\Windows\\win.ini");
    EXPECT_EQ(line.OpenPort(3), 1);
    EXPECT_EQ(line.lastPortName, "COM3");
    EXPECT_EQ(line.lastOpenFailure.kind, OpenFailure::NotASerialPort);
    // The choice is kept: an adapter that comes back is found again without re-picking it.
    EXPECT_EQ(line.portNumber, 3);
}

// A port the backend reaches only through its call table: each ReadFile takes the next step
// of a script (an empty script reads nothing, in time).
struct FakePort {
    struct Read {
        std::vector<std::uint8_t> bytes;
        bool ok = true;
        DWORD error = ERROR_SUCCESS; // GetLastError after a failed read
        DWORD commErrors = 0;        // what ClearCommError reports then
    };
    std::deque<Read> reads;
    DWORD lastError = ERROR_SUCCESS;
    DWORD commErrors = 0;
    bool commStateOk = true;
    // The next WriteFile fails with this error and these line errors (none when 0).
    DWORD writeError = 0;
    DWORD writeCommErrors = 0;
    // Whether the settle's reads (64 bytes at a time) take script steps too, or hear silence.
    bool settleHearsScript = true;
    int writes = 0;

    static FakePort* current;
    static const HANDLE kHandle;

    static HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE) {
        return kHandle;
    }
    static BOOL WINAPI SetupComm(HANDLE, DWORD, DWORD) { return TRUE; }
    static BOOL WINAPI GetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) { return TRUE; }
    static BOOL WINAPI SetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) { return TRUE; }
    static BOOL WINAPI GetCommState(HANDLE, LPDCB dcb) {
        dcb->BaudRate = 9600;
        dcb->ByteSize = 8;
        return current->commStateOk ? TRUE : FALSE;
    }
    static BOOL WINAPI SetCommState(HANDLE, LPDCB) { return TRUE; }
    static BOOL WINAPI PurgeComm(HANDLE, DWORD) { return TRUE; }
    static BOOL WINAPI ReadFile(HANDLE, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED) {
        FakePort& f = *current;
        *got = 0;
        if (f.reads.empty() || (!f.settleHearsScript && n >= 64))
            return TRUE;
        const Read r = f.reads.front();
        f.reads.pop_front();
        *got = static_cast<DWORD>(std::min<std::size_t>(r.bytes.size(), n));
        std::memcpy(buf, r.bytes.data(), *got);
        if (!r.ok) {
            f.lastError = r.error;
            f.commErrors |= r.commErrors;
        }
        return r.ok ? TRUE : FALSE;
    }
    static BOOL WINAPI WriteFile(HANDLE, LPCVOID, DWORD n, LPDWORD done, LPOVERLAPPED) {
        FakePort& f = *current;
        ++f.writes;
        *done = 0;
        if (f.writeError != 0) {
            f.lastError = std::exchange(f.writeError, 0);
            f.commErrors |= std::exchange(f.writeCommErrors, 0);
            return FALSE;
        }
        *done = n;
        return TRUE;
    }
    static BOOL WINAPI ClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT) {
        *errors = current->commErrors;
        current->commErrors = 0;
        return TRUE;
    }
    static DWORD WINAPI GetLastError() { return current->lastError; }
    static BOOL WINAPI CloseHandle(HANDLE) { return TRUE; }

    static Win32CommApi Api() {
        Win32CommApi api;
        api.createFile = &CreateFileA;
        api.setupComm = &SetupComm;
        api.getCommTimeouts = &GetCommTimeouts;
        api.setCommTimeouts = &SetCommTimeouts;
        api.getCommState = &GetCommState;
        api.setCommState = &SetCommState;
        api.purgeComm = &PurgeComm;
        api.readFile = &ReadFile;
        api.writeFile = &WriteFile;
        api.clearCommError = &ClearCommError;
        api.getLastError = &GetLastError;
        api.closeHandle = &CloseHandle;
        return api;
    }
};
FakePort* FakePort::current = nullptr;
const HANDLE FakePort::kHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5A));

class Win32Faults : public ::testing::Test {
protected:
    Win32Faults() { FakePort::current = &port; }
    ~Win32Faults() override { FakePort::current = nullptr; }
    FakePort port;
};

TEST_F(Win32Faults, ALineErrorCostsOneExchangeAndOnlyAHandleThatIsGoneLosesTheDevice) {
    const std::vector<std::uint8_t> reply{0x10, 0x00, 0x01, 0x00, FoldChecksum(1), 0x16};
    const std::vector<std::uint8_t> head(reply.begin(), reply.begin() + 3);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // what the aborted read delivered
        DWORD error;
        DWORD commErrors;
        bool commStateOk;
        bool gone;
        std::size_t received; // for a failed exchange
    };
    const Case cases[] = {
        {"parity error", head, ERROR_OPERATION_ABORTED, CE_RXPARITY, true, false, 3},
        {"framing error on the last byte", reply, ERROR_OPERATION_ABORTED, CE_FRAME, true, false,
         5},
        {"overrun", head, ERROR_OPERATION_ABORTED, CE_OVERRUN, true, false, 3},
        {"break", {}, ERROR_OPERATION_ABORTED, CE_BREAK, true, false, 0},
        {"another failure on a port that is there", head, ERROR_GEN_FAILURE, 0, true, false, 3},
        {"access denied", {}, ERROR_ACCESS_DENIED, 0, true, true, 0},
        {"bad command", {}, ERROR_BAD_COMMAND, 0, true, true, 0},
        {"device removed", head, ERROR_DEVICE_REMOVED, 0, true, true, 0},
        {"aborted without a line error", {}, ERROR_OPERATION_ABORTED, 0, true, true, 0},
        {"a port that no longer tells its state", {}, ERROR_GEN_FAILURE, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port = FakePort{};
        port.commStateOk = c.commStateOk;
        Win32SerialBackend backend(FakePort::Api());
        ASSERT_TRUE(backend.create("COM1"));
        port.reads.push_back({c.bytes, false, c.error, c.commErrors});
        std::uint8_t buf[6] = {};
        std::size_t got = 99;
        const bool ok = backend.read(buf, sizeof buf, got);
        EXPECT_EQ(ok, !c.gone);
        if (!c.gone) {
            EXPECT_EQ(got, c.received) << "a damaged reply is never whole";
        }
        EXPECT_EQ(port.commErrors, 0u) << "the errors are fetched, so the port works on";

        // Waiting for quiet meets the same failure: noise is heard and the wait goes on to its
        // limit, a gone handle ends it.
        port.reads.push_back({{}, false, c.error, c.commErrors});
        EXPECT_EQ(backend.awaitQuiet(10'000'000, 200'000), !c.gone);
        EXPECT_TRUE(port.reads.empty());
    }
}

TEST_F(Win32Faults, AWriteAbortedByNoiseGoesOutOnceMoreAndOneToAGoneHandleFails) {
    Win32SerialBackend backend(FakePort::Api());
    ASSERT_TRUE(backend.create("COM1"));
    const std::uint8_t request[6] = {0x10, 0x01, 0x00, 0x49, 0x4A, 0x16};
    std::size_t written = 0;
    port.writeError = ERROR_OPERATION_ABORTED;
    port.writeCommErrors = CE_FRAME;
    EXPECT_TRUE(backend.write(request, sizeof request, written));
    EXPECT_EQ(written, sizeof request);
    EXPECT_EQ(port.writes, 2);

    port.writeError = ERROR_DEVICE_REMOVED;
    EXPECT_FALSE(backend.write(request, sizeof request, written));
    EXPECT_EQ(port.writes, 3);
}

TEST_F(Win32Faults, OneNoisyReplyFailsOneStatusRequestAndTheNextIsAnswered) {
    port.settleHearsScript = false;
    SerialLine line(std::make_unique<Win32SerialBackend>(FakePort::Api()));
    ASSERT_EQ(line.OpenPort(1), 0);
    Link link{line};
    SetDestinationAddress(link, 1);
    SetSourceAddress(link, 0);
    const std::vector<std::uint8_t> reply{0x10, 0x00, 0x01, 0x00, FoldChecksum(1), 0x16};
    port.reads.push_back(
        {{reply.begin(), reply.begin() + 2}, false, ERROR_OPERATION_ABORTED, CE_RXPARITY});
    EXPECT_FALSE(RequestStatus(link));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::Cut);
    port.reads.push_back({reply});
    EXPECT_TRUE(RequestStatus(link));
    EXPECT_EQ(port.writes, 2);

    // The adapter pulled out: that is the line failing.
    port.reads.push_back({{}, false, ERROR_DEVICE_REMOVED, 0});
    EXPECT_FALSE(RequestStatus(link));
    EXPECT_EQ(link.lastExchange.verdict, ReplyVerdict::LineFailed);
}

} // namespace
} // namespace rk50
