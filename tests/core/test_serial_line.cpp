/*
 * Tests SerialLine against a ScriptedBackend that records each call it receives by name and can be
 * told to fail at a chosen step. Opening runs create, setupQueues, setTimeouts, getLineSettings
 * and setLineSettings, then purges, and each test checks that order, the values passed, or what a
 * failure leaves behind. A failed create only makes OpenPort return 1, and RaisePortOpenError
 * raises the message afterwards. A failure in a later step throws from OpenPort itself and leaves
 * the port closed. The tests also cover writing, reading, closing, reopening and changing the baud
 * rate, plus PortMap's COM-number-to-device table.
 */
#include "buslink/serial_line.h"
#include "scripted_backend.h"

#include <gtest/gtest.h>

#include <memory>

namespace rk50 {
namespace {

using test::ScriptedBackend;
using Step = ScriptedBackend::Step;
using Calls = std::vector<std::string>;

// The fixture keeps a raw pointer to the backend so it can read the recorded calls and settings,
// while the line owns it through the unique_ptr. The pointer stays valid as long as the fixture's
// line lives.
struct Line : ::testing::Test {
    ScriptedBackend* backend = new ScriptedBackend;
    SerialLine line{std::unique_ptr<SerialBackend>(backend)};
    // Port number 3 is set beforehand so tests can check that a failed open still stores the
    // number that was asked for.
    void SetUp() override { line.portNumber = 3; }
};

// Opening purges the transmit queue before the receive queue. Writing purges them in the other
// order.
TEST_F(Line, OpeningConfiguresQueuesTimeoutsAnd8E1AndPurges) {
    line.baudRate = 19200;
    ASSERT_EQ(line.OpenPort(3), 0);
    EXPECT_TRUE(line.isOpen());
    EXPECT_EQ(backend->createdName, PortMap::defaultDevice(3));
    EXPECT_EQ(backend->calls,
              (Calls{"create " + PortMap::defaultDevice(3), "setupQueues", "setTimeouts",
                     "getLineSettings", "setLineSettings", "purge tx", "purge rx"}));
    EXPECT_EQ(backend->queueIn, 256u);
    EXPECT_EQ(backend->queueOut, 256u);
    const Timeouts& t = backend->timeouts;
    EXPECT_EQ(t.readInterval, 100u);
    EXPECT_EQ(t.readTotalMultiplier, 2u);
    EXPECT_EQ(t.readTotalConstant, 500u);
    EXPECT_EQ(t.writeTotalMultiplier, 0u);
    EXPECT_EQ(t.writeTotalConstant, 0u);
    const LineSettings& s = backend->applied;
    EXPECT_EQ(s.baudRate, 19200);
    EXPECT_EQ(s.byteSize, 8);
    // With byteSize 8, parity 2 and stopBits 0, this is the 8E1 setting the test name refers to.
    EXPECT_EQ(s.parity, 2);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_TRUE(s.fBinary);
    EXPECT_TRUE(s.fParity);
    EXPECT_TRUE(s.fAbortOnError);
    EXPECT_EQ(line.portNumber, 3);
}

// A failed create does not throw. OpenPort returns 1 and keeps portNumber and lastPortName, so
// RaisePortOpenError can build its message later from "COM3".
TEST_F(Line, APortThatCannotBeCreatedReturnsOneAndKeepsTheChoice) {
    backend->failAt = Step::Create;
    EXPECT_EQ(line.OpenPort(3), 1);
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.portNumber, 3);
    EXPECT_EQ(line.lastPortName, "COM3");
    try {
        line.RaisePortOpenError();
        FAIL() << "no error raised";
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "Sériový port COM3 nelze otevřít");
    }
}

// Unknown adds no parenthesis. Each other failure kind adds the device path and a Czech reason,
// and Other also gives the system's error number.
TEST_F(Line, TheOpenErrorNamesTheDeviceAndTheSystemsReasonInCzech) {
    struct Case {
        OpenFailureInfo failure;
        const char* expected;
    };
    const Case cases[] = {
        {{OpenFailure::Unknown, 0}, "Sériový port COM2 nelze otevřít"},
        {{OpenFailure::NotFound, 2},
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: zařízení neexistuje)"},
        {{OpenFailure::Busy, 16},
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: port používá jiný program)"},
        {{OpenFailure::NotASerialPort, 25},
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: není to sériový port)"},
        {{OpenFailure::Other, 5},
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: systémová chyba 5)"},
        // The hint about the dialout group only where that group exists; Windows says
        // "access denied" for a port that another program holds.
        {{OpenFailure::AccessDenied, 13},
#ifdef _WIN32
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: přístup odepřen, port asi používá jiný "
         "program)"
#else
         "Sériový port COM2 nelze otevřít (/dev/ttyUSB7: přístup odepřen)"
         "\nPřístup k sériovým portům mají členové skupiny dialout: sudo usermod -aG dialout "
         "$USER, pak se odhlásit a znovu přihlásit."
#endif
        },
    };
    line.portMap.setDevice(2, "/dev/ttyUSB7");
    backend->failAt = Step::Create;
    // The same line is opened once per case with create failing each time, so one line can fail
    // repeatedly without carrying anything over between cases.
    for (const Case& c : cases) {
        backend->createFailure = c.failure;
        ASSERT_EQ(line.OpenPort(2), 1);
        try {
            line.RaisePortOpenError();
            FAIL() << "no error raised";
        } catch (const PortError& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
    }
}

// When the mapped device name equals the COM name, the message gives only the reason and does not
// repeat the name.
TEST_F(Line, AComNumberOpenedUnderItsOwnNameGivesTheReasonAlone) {
    line.portMap.setDevice(3, "COM3");
    backend->failAt = Step::Create;
    backend->createFailure = {OpenFailure::NotFound, 2};
    ASSERT_EQ(line.OpenPort(3), 1);
    try {
        line.RaisePortOpenError();
        FAIL() << "no error raised";
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "Sériový port COM3 nelze otevřít (zařízení neexistuje)");
    }
}

// PortMap has no device for 0, 9 or a negative number, so OpenPort returns 1 without touching the
// backend. lastPortName is still built from the number, as in "COM-1".
TEST_F(Line, PortZeroAndNumbersWithoutADeviceCannotBeCreated) {
    for (int n : {0, 9, -1}) {
        backend->calls.clear();
        EXPECT_EQ(line.OpenPort(n), 1) << n;
        EXPECT_EQ(line.lastPortName, "COM" + std::to_string(n));
        EXPECT_EQ(line.portNumber, n);
        EXPECT_TRUE(backend->calls.empty()) << "no device is tried for COM" << n;
    }
}

// Unlike a failed create, these later steps throw straight out of OpenPort. The handle is closed,
// but portNumber still holds 5.
TEST_F(Line, LaterOpeningFailuresCloseTheHandleKeepTheChoiceAndRaise) {
    struct Case {
        Step step;
        const char* message;
    };
    const Case cases[] = {
        {Step::SetupQueues, "Na COM5 nelze otevřít vyrovnávací buffer"},
        {Step::SetTimeouts, "Na COM5 nelze nastavit Timeout"},
        {Step::GetLineSettings, "Nelze získat konfiguraci na sériovém portu COM5"},
        {Step::SetLineSettings, "Nepodařila se reinicializace portu COM5"},
    };
    for (const Case& c : cases) {
        backend->failAt = c.step;
        try {
            line.OpenPort(5);
            ADD_FAILURE() << "no error raised for " << c.message;
        } catch (const PortError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(line.isOpen()) << c.message;
        EXPECT_EQ(line.portNumber, 5) << c.message;
    }
}

TEST_F(Line, MessagesNameTheComPortNotTheDevicePath) {
    line.portMap.setDevice(2, "/dev/pts/7");
    backend->failAt = Step::SetTimeouts;
    // The inner catch checks the message and then rethrows, so EXPECT_THROW can also confirm the
    // exception type.
    EXPECT_THROW(
        {
            try {
                line.OpenPort(2);
            } catch (const PortError& e) {
                EXPECT_STREQ(e.what(), "Na COM2 nelze nastavit Timeout");
                throw;
            }
        },
        PortError);
    EXPECT_EQ(backend->createdName, "/dev/pts/7");
}

// Applying settings with no open port throws the same message as a failed setLineSettings during
// opening.
TEST_F(Line, ABaudRateChangeWithoutAnOpenPortIsRefused) {
    line.portNumber = 4;
    try {
        line.ApplyLineSettings();
        FAIL() << "no error raised";
    } catch (const PortError& e) {
        EXPECT_STREQ(e.what(), "Nepodařila se reinicializace portu COM4");
    }
    EXPECT_EQ(line.portNumber, 4);
}

// Only the baud rate is changed here. byteSize 8 survives from opening, which shows that the rest
// of lineSettings is applied unchanged.
TEST_F(Line, ABaudRateChangeIsAppliedToTheOpenPort) {
    ASSERT_EQ(line.OpenPort(1), 0);
    line.lineSettings.baudRate = 115200;
    line.ApplyLineSettings();
    EXPECT_EQ(backend->applied.baudRate, 115200);
    EXPECT_EQ(backend->applied.byteSize, 8);
    EXPECT_TRUE(line.isOpen());
}

// Bytes left pending from an earlier reply are discarded before the new telegram goes out, so a
// following read cannot pick up stale data.
TEST_F(Line, WritingDiscardsBothQueuesFirst) {
    ASSERT_EQ(line.OpenPort(1), 0);
    backend->pending = {0xAA, 0xBB}; // left over from an earlier reply
    backend->calls.clear();
    const std::uint8_t telegram[] = {0x10, 0x01, 0x00, 0x69, 0x6A, 0x16};
    std::size_t written = 0;
    EXPECT_TRUE(line.WriteBytes(telegram, sizeof telegram, written));
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(backend->calls, (Calls{"purge rx", "purge tx", "write"}));
    EXPECT_TRUE(backend->pending.empty());
}

TEST_F(Line, AClosedPortNeitherWritesNorReads) {
    ASSERT_EQ(line.OpenPort(1), 0);
    line.ClosePort();
    EXPECT_FALSE(line.isOpen());
    std::uint8_t buf[6] = {};
    // The count starts at 99 so the test can see that a refused write or read resets it to 0.
    std::size_t n = 99;
    EXPECT_FALSE(line.WriteBytes(buf, 6, n));
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_FALSE(line.ReadBytes(buf, 6, n));
    EXPECT_EQ(n, 0u);
}

// Opening a second port while one is open closes the first handle before anything else happens.
TEST_F(Line, ReopeningReleasesTheEarlierHandleFirst) {
    ASSERT_EQ(line.OpenPort(1), 0);
    backend->calls.clear();
    ASSERT_EQ(line.OpenPort(2), 0);
    ASSERT_FALSE(backend->calls.empty());
    EXPECT_EQ(backend->calls.front(), "close");
}

// The default devices are COM1 to COM8 on Windows and /dev/ttyUSB0 to /dev/ttyUSB7 elsewhere, so
// COMn maps to ttyUSB(n-1). Numbers outside 1 to 8 map to an empty name.
TEST(PortMap, MapsComNumbersToDevices) {
    PortMap map;
#ifdef _WIN32
    EXPECT_EQ(map.deviceFor(1), "COM1");
    EXPECT_EQ(map.deviceFor(8), "COM8");
#else
    EXPECT_EQ(map.deviceFor(1), "/dev/ttyUSB0");
    EXPECT_EQ(map.deviceFor(8), "/dev/ttyUSB7");
#endif
    EXPECT_EQ(map.deviceFor(0), "");
    EXPECT_EQ(map.deviceFor(9), "");
    EXPECT_EQ(map.deviceFor(-3), "");
    map.setDevice(3, "/dev/ttyS0");
    EXPECT_EQ(map.deviceFor(3), "/dev/ttyS0");
    // Setting an empty device restores the platform default rather than storing an empty name.
    map.setDevice(3, "");
    EXPECT_EQ(map.deviceFor(3), PortMap::defaultDevice(3));
    map.setDevice(0, "/dev/null"); // no entry for "no port"
    EXPECT_EQ(map.deviceFor(0), "");
}

} // namespace
} // namespace rk50
