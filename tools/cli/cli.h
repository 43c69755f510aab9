#pragma once
// rk50-cli: a thin command-line front end over the station services, for scripts and
// service work. Argument parsing, value formats and the command runner live here so that
// they can be driven without a process; main.cpp only wires them to a real serial port.
#include "buslink/link.h"
#include "regulator/parameter_set_transfer.h"
#include "regulator/step_test.h"
#include "regulator/transfer_stop.h"
#include "system/serial_ports.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {
class JournalTap;
class SystemClock;
} // namespace rk50

namespace rk50::cli {

// Exit statuses scripts rely on.
constexpr int kExitAccepted = 0;
constexpr int kExitRejected = 1; // the reply was rejected or none came
constexpr int kExitUsage = 2;    // a usage error, a port error or a file that cannot be used

enum class Command {
    Help,
    ShowVersion,
    Status,
    Ident,
    Type,
    Version,
    Read,
    Write,
    Measure,
    RecordValue,
    Record,
    RecordInterval,
    Scan,
    Stats,
    ParamsSave,
    ParamsDiff,
    ParamsLoad,
    Ports,
    Step,
    Analyze,
    Journal,
    JournalVerify,
    Report,
};

enum class Width { Byte, Word, Dword, Float, IWord, IDword, IFloat };

struct Options {
    std::string device; // --device PATH; empty when not given
    int com = 1;        // --com N, used when no device is given
    std::int32_t baud = 9600;
    std::uint8_t da = 0;
    std::uint8_t sa = 0;

    Command command = Command::Help;
    Width width = Width::Byte;
    std::uint8_t variable = 0;
    std::uint8_t index[3] = {0, 0, 0}; // plain accesses use index[0]; also circuit, slot
    std::uint32_t value = 0;           // a value to write, as the bits that travel
    std::uint8_t scanFirst = 0;
    std::uint8_t scanLast = 127;
    std::string file;           // record: the export file, empty prints the listing; params: FILE
    bool writeInterval = false; // record-interval: SECONDS given (in `value`)
    bool trace = false;         // --trace: every telegram and verdict on standard error
    bool showPasswords = false; // --show-passwords: HES1 and HES2 in clear in the trace
    std::uint32_t rounds = 10;  // stats --count N
    // params save|diff|load
    bool withAddress = false;
    bool withPasswords = false;
    bool force = false;
    bool showProgress = false; // a progress line on the error stream (set for a terminal)
    StepTestSettings step;     // step; its bandPercent also for analyze
    // Asked between values of long work (params, record, scan, stats); empty: never stops.
    std::function<bool()> stopRequested;
    std::string journal;             // --journal FILE; empty: the user's data folder
    rk50::JournalTap* tap = nullptr; // journals the writes; null when none (tests)
    // journal: the filters, epoch seconds
    std::optional<long long> since, until;
    std::optional<int> journalDa;
    std::string journalDevice;
    bool csv = false;
    // report: --out FILE goes to `file`, --since to `since`
    std::string reference; // --reference SETFILE
    std::string site;      // --site TEXT
};

struct ParseResult {
    std::optional<Options> options; // empty on a usage error
    std::string error;              // the usage error, one line
};

ParseResult ParseArguments(const std::vector<std::string>& args);

std::string UsageText();

// `ports`: one line a port of this PC, the name for --device, a tab, the description.
void PrintPorts(const std::vector<SerialPortInfo>& ports, std::ostream& out);

// Value formats of the interface: these are what scripts read and write.
std::string FormatFloat(float value);        // shortest round-trip form, '.' as decimal point
std::string FormatWord(std::uint16_t bits);  // signed 16-bit
std::string FormatDword(std::uint32_t bits); // unsigned 32-bit
std::string FormatByte(std::uint8_t value);

// Parsed values to write, as the bits that go on the wire; empty when out of range.
std::optional<std::uint32_t> ParseValue(Width width, std::string_view text);
// A decimal integer within [lo, hi]: optional sign, digits only.
std::optional<long long> ParseInteger(std::string_view text, long long lo, long long hi);

// A text of the regulator (code page 1250, up to its zero) made fit for a terminal: UTF-8,
// control characters shown as '?'.
std::string TerminalText(const char* cp1250, std::size_t capacity);

// Why an exchange failed, in one line for standard error.
std::string FailureText(const ExchangeResult& result);
// Why long work ended before its last value, as the start of its one message.
std::string_view StopText(TransferStop stop);
// The arguments after "params" from `pos` on: save|diff|load FILE and their flags. Returns the
// usage error, if any.
std::optional<std::string> ParseParamsArguments(const std::vector<std::string>& args,
                                                std::size_t pos, Options& options);

// The arguments after "step" from `pos` on. Returns the usage error, if any.
std::optional<std::string> ParseStepArguments(const std::vector<std::string>& args, std::size_t pos,
                                              Options& options);
// The arguments after "analyze": FILE [--band PERCENT]. Returns the usage error, if any.
std::optional<std::string> ParseAnalyzeArguments(const std::vector<std::string>& args,
                                                 std::size_t pos, Options& options);
// step over a link whose line is open, on the machine's clock.
int RunStep(const Options& options, Link& link, std::ostream& out, std::ostream& err);
// analyze FILE: needs no port.
int RunAnalyze(const Options& options, std::ostream& out, std::ostream& err);
// The arguments after "journal": [verify] or the filters. Returns the usage error, if any.
std::optional<std::string> ParseJournalArguments(const std::vector<std::string>& args,
                                                 std::size_t pos, Options& options);
// journal and journal verify: the file only, no port.
int RunJournal(const Options& options, std::ostream& out, std::ostream& err);

// The arguments after "report". Returns the usage error, if any.
std::optional<std::string> ParseReportArguments(const std::vector<std::string>& args,
                                                std::size_t pos, Options& options);
// report over a link whose line is open: the regulator read, the PDF drawn by rk50-report.
int RunReport(const Options& options, Link& link, std::ostream& out, std::ostream& err);

// What params and report share: a parameter file read whole (or the reason on `err`), the
// pacing of a whole read on the machine's clock, and the messages of a read that fell short.
std::optional<ParameterSet> LoadParameterFile(const std::string& path, std::ostream& err);
ParameterSetPacing ReadPacing(const Options& o, SystemClock& clock, std::ostream& err,
                              const char* what);
int NoAnswer(const Link& link, std::ostream& err);
std::string NotReadText(const RegulatorRead& r);
void ListFailed(const std::vector<SetValue>& failed, std::ostream& err);

// params save|diff|load over a link whose line is open; pauses on the machine's clock.
int RunParams(const Options& options, Link& link, std::ostream& out, std::ostream& err);

// Runs the command over a link whose line is open. Results go to `out`, problems to `err`.
int RunCommand(const Options& options, Link& link, std::ostream& out, std::ostream& err);

} // namespace rk50::cli
