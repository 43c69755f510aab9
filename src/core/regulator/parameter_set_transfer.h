#pragma once
// A parameter set and a regulator: read the whole configuration, compare it with a file, write
// a file into the regulator with every value read back.
#include "regulator/parameter_set.h"
#include "regulator/transfer_stop.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rk50 {

struct Link;

struct ParameterSetPacing {
    std::function<void(int ms)> pause;                 // required
    std::function<void(int done, int total)> progress; // may be empty
    // Asked between values (a write: between groups); may be empty.
    StopRequest stop;
    // A stop that does not wait for the end of a group (a shutdown): a write asks it between
    // values too, and what it sent of the group stays unread back. May be empty.
    StopRequest stopNow;
    // The value about to be read, or the first of the group about to be written; may be empty.
    std::function<void(const SetValue& next)> at;
};

// The pause between the status request and the identification.
constexpr int kIdentPauseMs = 10;

struct RegulatorRead {
    bool answered = false;   // the status request was answered
    bool identified = false; // and the identification
    int variant = 0;
    std::string firmware; // UTF-8, control characters as '?'
    ParameterSet set;     // what was read; a value whose read failed is not in it
    std::vector<SetValue> failed;
    // The read ended before its last value; a device gone during the status request or the
    // identification ends it before the first (then nothing was asked and `notRead` is 0).
    TransferStop stopped = TransferStop::None;
    int notRead = 0; // values not asked for because of the stop
    // Whether the device went away before it was identified: no variant to blame then.
    bool goneAtOpening() const {
        return stopped == TransferStop::DeviceGone && (!answered || !identified);
    }
};

// Status request, identification, then every value the variant offers. The header gets the
// firmware, variant and the link's destination address; `date` is the caller's. A stop asked
// for, or a device gone, ends the read at the next value.
RegulatorRead ReadRegulator(Link& link, bool withPasswords, const std::string& date,
                            const ParameterSetPacing& pacing);

// Asks once more for each value whose read failed (a reply lost to noise is no difference);
// those that answer now join the set, the rest stay in `failed`. A stop, or a device gone,
// ends it at the next value.
void ReadFailedAgain(Link& link, RegulatorRead& read, const ParameterSetPacing& pacing);

struct SetDifference {
    SetValue value;
    std::string fileText;
    std::optional<std::string> regulatorText; // nothing when it could not be read or the
                                              // regulator does not offer it
};

// What differs between a file and what was read, in file order. Floats compare bit for bit.
// The station address only when `withAddress`: a clone keeps its own.
std::vector<SetDifference> CompareSets(const ParameterSet& file, const ParameterSet& regulator,
                                       bool withAddress = false);

// A file against a regulator: the differences, and apart from them the file's values that
// could not be read (which may or may not differ).
struct SetComparison {
    std::vector<SetDifference> differences;
    std::vector<SetValue> notCompared;
    bool complete() const { return notCompared.empty(); }
};
SetComparison CompareWithRegulator(const ParameterSet& file, const RegulatorRead& read,
                                   bool withAddress = false);

struct RestoreOptions {
    bool withAddress = false;   // write ADR_ (after everything else)
    bool withPasswords = false; // write HES1 and HES2 if the file holds them
    bool force = false;         // write into a regulator of another firmware variant
};

struct NotTaken {
    enum class Reason {
        Invalid,           // not sent: not a finite number, or outside the list or address range
        Refused,           // the write was not accepted
        NotReadBack,       // the read-back failed
        Differs,           // read back another value
        AddressTaken,      // ADR_ not sent: a station already answers at the new address
        OldAddressAnswers, // ADR_ written, but a station still answers at the old address
    };
    SetValue value;
    Reason reason = Reason::Refused;
    std::string fileText;
    std::string regulatorText; // what was read back (Differs)
};

struct RestoreReport {
    // DeviceGone: the device went away during the status request or the identification;
    // nothing was sent, every value of the file is in `notSent`.
    enum class Outcome { Done, NoAnswer, VariantMismatch, DeviceGone };
    Outcome outcome = Outcome::NoAnswer;
    int targetVariant = 0;
    int written = 0; // values written and read back equal
    std::vector<NotTaken> notTaken;
    // The values of the file the target does not offer (another variant), or left out
    // (address, passwords) by the options.
    int skipped = 0;
    // The file's values this program does not know: not written, so the file did not take.
    int unknown = 0;
    TransferStop stopped = TransferStop::None; // the write ended before its last group
    std::vector<SetValue> notSent;             // not sent because of the stop
    bool complete() const {
        return outcome == Outcome::Done && notTaken.empty() && unknown == 0 &&
               stopped == TransferStop::None;
    }
};

// Every value of the file counted once, by what became of it.
struct RestoreCounts {
    int verified = 0;   // written and read back equal
    int unverified = 0; // the write acknowledged, the read-back failed or was cut off
    int notTaken = 0;   // refused, invalid, read back different, unknown to this program
    int notSent = 0;    // not sent because of a stop
    int skipped = 0;    // not offered by the target, or left out by the options
};
RestoreCounts CountRestore(const RestoreReport& report);
// The counts in words, the same for the command line and the editor: "zapsáno a ověřeno
// čtením: 278; zapsáno, neověřeno: 17; nepřijato: 0; nezapsáno: 1662; vynecháno: 1".
std::string RestoreSummary(const RestoreReport& report);

// Whether a station answers a status request at `address`, as before a regulator is moved
// there; the link's destination is left as it was.
bool StationAnswersAt(Link& link, std::uint8_t address);

// Writes the set into the regulator at the link's destination: status request (nothing is
// sent when it fails), identification and the variant check, then group by group with the
// editor's pauses, each group read back at once. The address last, read back at the new
// address after a status request there found no other station, and the old address asked
// to be silent; the link's destination is left as it was. A stop asked for is taken between
// groups; a device gone stops at once; what was not sent is in `notSent`.
RestoreReport RestoreRegulator(Link& link, const ParameterSet& set, const RestoreOptions& options,
                               const ParameterSetPacing& pacing);

} // namespace rk50
