#pragma once
// One simulated VEXA 04 regulator: its device variables, four heated processes under control,
// the internal record, and its answers to the PC's telegrams.
#include "model/process.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexa04 {

// How the station answers the identification requests.
enum class IdentMode {
    // Answers the identification request (data unit 00, FoldChecksum) with the full block and
    // the two older requests (device type 00 and device version 04, PlainChecksum) with their
    // texts.
    Full,
    // Older firmware: answers only the device type and device version requests.
    FallbackOnly,
};

// Faults a station can be told to show; any combination.
struct StationFaults {
    bool silent = false;       // never answers
    bool wrongAddress = false; // the station's own address in the reply is another one
    bool badChecksum = false;  // the reply's checksum byte is off by one
    bool truncated = false;    // the reply's last byte (the end delimiter) is not sent
    bool gap = false;          // a pause of kFaultGapUs in the middle of the reply
    bool extraBytes = false;   // three stray bytes follow the reply
    bool refuseWrites = false; // every write is refused (acknowledgement FC 0x02), nothing stored
    bool babble = false;       // after each reply the station keeps talking for kBabbleUs

    bool any() const {
        return silent || wrongAddress || badChecksum || truncated || gap || extraBytes ||
               refuseWrites || babble;
    }
};

// The pause the gap fault puts into a reply: far above the PC's inter-byte limit (100 ms, two
// characters at the slowest rates), so that a busy machine sending or reading the first half
// late still shows it.
constexpr std::int64_t kFaultGapUs = 400'000;
// How long a babbling station goes on talking after its reply: longer than the PC's gap
// limit, so only a PC that waits for a quiet line gets through, and shorter than its bound on
// that wait, so that the next request is not lost to a collision.
constexpr std::int64_t kBabbleUs = 600'000;
// What it sends meanwhile, byte after byte.
constexpr std::uint8_t kBabbleByte = 0xFF;
// The bytes the extra-bytes fault appends.
constexpr std::array<std::uint8_t, 3> kFaultExtraBytes{0x00, 0xE5, 0x16};

struct StationConfig {
    std::uint8_t address = 0;
    // The ten characters at version-text positions 9..18; any text is allowed.
    std::string firmware = "LX-T-40-03";
    IdentMode ident = IdentMode::Full;
    StationFaults faults;
    // The gap fault's pause.
    std::int64_t gapUs = kFaultGapUs;
    // Start with loops that have run for a while and a full record; false starts cold at
    // room temperature with an empty record at write position 0.
    bool history = true;
    // When set, every circuit's process stays at this value, so its measured value is known.
    std::optional<double> processValue;
    // Texts in code page 1250; empty means the defaults below.
    std::string typeText;
    std::string versionText;
    // A process of the test's choosing behind a circuit (index 0..3) instead of the default one;
    // the ambient value stays the circuit's default.
    std::array<std::optional<Plant>, 4> plants;
};

// Width and addressing of a variable access: the type byte of the read and write services.
enum class VarType : std::uint8_t {
    Byte = 0x00,
    Word = 0x01,
    Dword = 0x03,
    IndexedWord = 0x11,
    IndexedDword = 0x13,
};

// Why a write was not taken.
enum class WriteResult { Stored, UnknownVariable, OutOfRange };

// A reply ready for the wire: the bytes and, for the gap fault, the index of the byte that is
// preceded by the long pause (0: no pause); for the babble fault, how long the station goes on
// talking after the last byte.
struct ReplyPlan {
    std::vector<std::uint8_t> bytes;
    std::size_t gapBeforeIndex = 0;
    std::int64_t gapUs = 0;
    std::int64_t babbleUs = 0;
};

// Default texts (code page 1250).
std::string DefaultTypeText();
// "Ver.1.30 " followed by the firmware identifier, so that it sits at characters 9..18.
std::string DefaultVersionText(const std::string& firmware);

class Vexa04Station {
public:
    explicit Vexa04Station(StationConfig config = {});

    std::uint8_t address() const { return address_; }
    const std::string& firmware() const { return config_.firmware; }
    IdentMode identMode() const { return config_.ident; }
    const std::string& typeText() const { return typeText_; }
    const std::string& versionText() const { return versionText_; }
    StationFaults& faults() { return config_.faults; }
    const StationFaults& faults() const { return config_.faults; }

    // Simulated time. The first call anchors the station's clock at `us`; later calls run
    // the control loops and the record once per whole second passed.
    void advanceTo(std::int64_t us);
    // Whole seconds simulated since the clock was anchored.
    std::int64_t secondsRun() const { return seconds_; }

    // One complete telegram (start delimiter … end delimiter) addressed to this station.
    // Returns the reply with this station's faults applied; no bytes means no answer.
    ReplyPlan handle(std::span<const std::uint8_t> telegram);
    // The reply without faults (also empty when the request gets no answer).
    std::vector<std::uint8_t> answer(std::span<const std::uint8_t> telegram);

    // Device variables, as the read and write services see them. For the plain types
    // i2 and i3 are ignored. Values are the bits that travel (low bytes used per width).
    bool readVariable(VarType type, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                      std::uint8_t i3, std::uint32_t& value) const;
    WriteResult writeVariable(VarType type, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                              std::uint8_t i3, std::uint32_t value);

    // What the measured-values reply carries for circuit 0..3.
    CircuitReading reading(int circuit) const;
    // Record slot 0..255 of circuit 0..3, and the slot filled next.
    float recordValue(int circuit, int slot) const;
    std::uint8_t writePosition() const { return writePosition_; }
    std::uint16_t recordInterval() const { return recordInterval_; }

    // Test hook: puts a circuit's process at a temperature (the plant, not the setpoint).
    void setProcessTemperature(int circuit, double temperature);

private:
    struct Globals {
        std::uint8_t filter = 2;
        std::int16_t password1 = 0;
        std::int16_t password2 = 0;
    };

    // Where a variable lives: its bytes, its width and whether it holds a float.
    struct Slot {
        void* ptr = nullptr;
        int width = 0;
        bool isFloat = false;
    };

    void tick();
    float effectiveSetpoint(int circuit) const;
    void restartProgram(int circuit);
    Slot locate(VarType type, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                std::uint8_t i3);

    std::vector<std::uint8_t> answerImpl(std::span<const std::uint8_t> t, bool refuseWrites);
    std::vector<std::uint8_t> dataReply(std::uint8_t pc, std::span<const std::uint8_t> data) const;
    static std::vector<std::uint8_t> shortReply(std::uint8_t pc, std::uint8_t from,
                                                std::uint8_t fc);

    StationConfig config_;
    std::uint8_t address_;
    std::string typeText_;
    std::string versionText_;

    std::array<CircuitParams, 4> params_{};
    std::array<ProcessLoop, 4> loops_;
    Globals globals_;
    // RAMP and JUMP programs run from the second their profile, program or start was set.
    std::array<std::int64_t, 4> programStart_{};
    std::array<double, 4> programStartValue_{};

    std::array<std::array<float, 256>, 4> record_{};
    std::uint8_t writePosition_ = 0;
    std::uint16_t recordInterval_ = 10; // seconds; 0 stops the record
    std::int64_t secondsSinceSample_ = 0;

    bool anchored_ = false;
    std::int64_t epochUs_ = 0;
    std::int64_t anchorSeconds_ = 0;
    std::int64_t seconds_ = 0;
};

} // namespace vexa04
