/*
 * Reads a regulator's whole configuration into a parameter set, compares a file's set with what
 * was read, and writes a set back into a regulator with every value checked by reading it again. A
 * read goes Identify, then each parameter through a GroupTransfer, then each circuit's program
 * tables through ReadPrograms; values that failed can be asked once more one by one with
 * ReadFailedAgain. A restore sorts the values the target offers into batches with BatchOf, and a
 * Restorer writes and reads back each batch into its own image, filling the shared RestoreReport.
 * Each entry point that talks to the link holds a ChecksumsJudged for its whole run.
 */
#include "regulator/parameter_set_transfer.h"

#include "buslink/frame.h"
#include "buslink/services.h"
#include "regulator/program_transfer.h"
#include "system/version.h"
#include "text/cp1250.h"

#include <set>

namespace rk50 {

using namespace set_catalogue;

namespace {

// What a set reads goes into a file or decides a load's verdict: replies are judged by their
// checksum too while it works.
class ChecksumsJudged {
public:
    // Keeps the link's previous setting and forces checksum judging on; the destructor puts the
    // kept value back, so an early return from the reads and writes still restores it. Copying is
    // deleted so only one object restores the flag.
    explicit ChecksumsJudged(Link& link) : link_(link), before_(link.judgeChecksums) {
        link.judgeChecksums = true;
    }
    ~ChecksumsJudged() { link_.judgeChecksums = before_; }
    ChecksumsJudged(const ChecksumsJudged&) = delete;
    ChecksumsJudged& operator=(const ChecksumsJudged&) = delete;

private:
    Link& link_;
    bool before_;
};

// Reports progress only when a callback was given.
void Progress(const ParameterSetPacing& pacing, int done, int total) {
    if (pacing.progress)
        pacing.progress(done, total);
}

// Bytes below 0x20 and 0x7F become '?' before the CP1250 text is converted; bytes from 0x80 up are
// left for the conversion.
std::string FirmwareText(const IdentificationBlock& ident) {
    std::string raw = firmwareId(ident);
    // Device text: no control characters into a file or a terminal.
    for (char& c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return Cp1250ToUtf8(raw);
}

// The table transfers get the set's pause and its immediate stop; the member between them is left
// default-constructed.
ProgramPacing TablePacing(const ParameterSetPacing& pacing) {
    return ProgramPacing{pacing.pause, {}, pacing.stopNow};
}

// Status request, the pause and the identification; the variant (0 when not identified).
bool Identify(Link& link, const ParameterSetPacing& pacing, int& variant, std::string& firmware,
              bool& identified) {
    // Returns false only when the status request fails; a failed identification still returns
    // true, with variant 0 and an empty firmware text.
    if (!RequestStatus(link))
        return false;
    pacing.pause(kIdentPauseMs);
    identified = ReadIdentification(link);
    variant = identified ? FirmwareVariant(link.ident) : 0;
    firmware = identified ? FirmwareText(link.ident) : std::string();
    return true;
}

// The program values of a circuit read into `set`, with what failed; a stop between tables.
TransferStop ReadPrograms(Link& link, int circuit, int variant, const std::vector<SetValue>& wanted,
                          ParameterSet& set, std::vector<SetValue>& failed,
                          const ParameterSetPacing& pacing, int& done, int total) {
    // The circuit indexes the image's program records directly, so it must lie within them.
    ProgramRecord& record = set.image.programs[static_cast<std::size_t>(circuit)];
    ProgramKnown known;
    ProfileSelectionRead selection;
    const ProgramPacing tablePacing = TablePacing(pacing);
    // The at callback is told once per circuit, with its first program value, before any table is
    // read.
    if (pacing.at)
        for (const SetValue& v : wanted)
            if (v.circuit == circuit && v.kind != SetValue::Kind::Parameter) {
                pacing.at(v);
                break;
            }
    // Adds to the caller's shared `done` so that progress and the caller's not-read count both see
    // program values.
    auto advance = [&](int values) {
        done += values;
        Progress(pacing, done, total);
    };
    // Variant 1 reads only the plain setpoint table (Setp, program 0), counted as one value; a
    // variant with tables counts the selection as two values, the profile type and the program
    // number. Any other variant reads nothing here, so all its program values fail below.
    if (variant == 1) {
        ReadProgramTable(link, circuit, 1, ProgramProfile::Setp, 0, record, known, tablePacing);
        advance(1);
    } else if (HasTables(variant)) {
        // The selection as the editor reads it, then every table of every profile, not only
        // the selected one.
        selection = ReadProfileSelection(link, circuit, record);
        advance(2);
        for (const auto& [profile, program] : ProgramTables(variant)) {
            // A stop is checked before each table; returning here leaves this circuit's values
            // neither marked nor in `failed`, and the caller counts them through total - done.
            if (const TransferStop stop = CheckStop(link, pacing.stop); stop != TransferStop::None)
                return stop;
            ReadProgramTable(link, circuit, variant, profile, program, record, known, tablePacing);
            advance(TableValueCount(profile));
        }
    }
    // Each wanted program value of this circuit takes its verdict from what the table and
    // selection reads recorded; a value whose table was never read stays false and is listed as
    // failed.
    for (const SetValue& v : wanted) {
        if (v.circuit != circuit || v.kind == SetValue::Kind::Parameter)
            continue;
        bool ok = false;
        switch (v.kind) {
        case SetValue::Kind::PlainSetpoint:
            ok = known.plainSetpoint;
            break;
        case SetValue::Kind::ProfileType:
            ok = selection.profileRead;
            break;
        case SetValue::Kind::ProgramNumber:
            ok = selection.programRead;
            break;
        default:
            ok = known.get(v.profile, v.program, v.row, v.column);
            break;
        }
        set.mark(v, ok);
        if (!ok)
            failed.push_back(v);
    }
    // Checked once more so that a stop asked for during the last table is reported.
    return CheckStop(link, pacing.stop);
}

} // namespace

RegulatorRead ReadRegulator(Link& link, bool withPasswords, const std::string& date,
                            const ParameterSetPacing& pacing) {
    RegulatorRead r;
    // Replies are judged by checksum for the whole read, program tables included.
    const ChecksumsJudged strict(link);
    bool identified = false;
    r.answered = Identify(link, pacing, r.variant, r.firmware, identified);
    r.identified = identified;
    // Checked before `answered`, so a device lost during the status request or the identification
    // reports DeviceGone with notRead still 0.
    if (DeviceGone(link)) {
        r.stopped = TransferStop::DeviceGone;
        return r;
    }
    // No answer: the set stays empty and nothing counts as stopped.
    if (!r.answered)
        return r;
    ParameterSetHeader& h = r.set.header;
    h.program = kProgramVersion;
    h.date = date;
    h.firmware = r.firmware;
    h.variant = r.variant;
    h.station = GetDestinationAddress(link);

    // Parameters are read first, then each circuit's programs, but `total` counts every kind, so
    // progress runs to the end only after the tables.
    const std::vector<SetValue> values = OfferedValues(r.variant, withPasswords);
    const int total = static_cast<int>(values.size());
    int done = 0;
    GroupTransfer transfer(link, r.set.image, pacing.pause);
    // notRead counts every value not yet asked, parameters and programs alike: with total 300 and
    // done 120 it is 180.
    auto stopped = [&] {
        r.stopped = CheckStop(link, pacing.stop);
        if (r.stopped != TransferStop::None)
            r.notRead = total - done;
        return r.stopped != TransferStop::None;
    };
    for (const SetValue& v : values) {
        if (v.kind != SetValue::Kind::Parameter)
            continue;
        if (stopped())
            return r;
        if (pacing.at)
            pacing.at(v);
        // The value lands in the set's image through the transfer; marking records whether it is
        // held.
        const bool ok = transfer.ReadValue(*v.parameter, v.circuit);
        r.set.mark(v, ok);
        if (!ok)
            r.failed.push_back(v);
        Progress(pacing, ++done, total);
    }
    for (int c = 0; c < kCircuits; ++c) {
        if (stopped())
            return r;
        r.stopped = ReadPrograms(link, c, r.variant, values, r.set, r.failed, pacing, done, total);
        if (r.stopped != TransferStop::None) {
            r.notRead = total - done;
            return r;
        }
    }
    return r;
}

namespace {

// One value of a set read on its own into `image`; true when it answered.
bool ReadOneValue(Link& link, const SetValue& v, ParameterImage& image,
                  const ParameterSetPacing& pacing) {
    ProgramRecord& record = image.programs[static_cast<std::size_t>(v.circuit)];
    std::uint8_t byte = 0;
    bool ok = false;
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        return GroupTransfer(link, image, pacing.pause).ReadValue(*v.parameter, v.circuit);
    case SetValue::Kind::PlainSetpoint: {
        std::uint32_t bits = 0;
        // The plain setpoint travels as a dword and is stored as the float with those bits.
        ok = ReadDword(link, kVarSetpoint, static_cast<std::uint8_t>(v.circuit), bits);
        if (ok)
            record.plainSetpoint = FloatFromBits(bits);
        break;
    }
    case SetValue::Kind::ProfileType:
    case SetValue::Kind::ProgramNumber: {
        // Profile type and program number differ only in the variable asked and the record field
        // set.
        const bool profile = v.kind == SetValue::Kind::ProfileType;
        ok = ReadByte(link, profile ? kVarProfileType : kVarProgramNumber,
                      static_cast<std::uint8_t>(v.circuit), byte);
        if (ok)
            (profile ? record.profileType : record.programNumber) = byte;
        break;
    }
    case SetValue::Kind::Cell:
        ok = ReadProgramValue(link, v.circuit, v.profile, v.program, v.row, v.column, record);
        break;
    }
    // The programs keep the tables' pace.
    if (!DeviceGone(link))
        pacing.pause(kProgramReadPauseMs);
    return ok;
}

} // namespace

void ReadFailedAgain(Link& link, RegulatorRead& read, const ParameterSetPacing& pacing) {
    // Nothing is retried after a stop or when every value was read.
    if (read.stopped != TransferStop::None || read.failed.empty())
        return;
    const ChecksumsJudged strict(link);
    std::vector<SetValue> still;
    for (std::size_t i = 0; i < read.failed.size(); ++i) {
        const SetValue& v = read.failed[i];
        // A stop is checked before each value; the current one and those after it stay failed, and
        // notRead becomes their count, replacing the earlier one: with 5 failed and a stop at the
        // third, notRead is 3.
        read.stopped = CheckStop(link, pacing.stop);
        if (read.stopped != TransferStop::None) {
            still.insert(still.end(), read.failed.begin() + std::ptrdiff_t(i), read.failed.end());
            read.notRead = static_cast<int>(read.failed.size() - i);
            break;
        }
        if (pacing.at)
            pacing.at(v);
        // The value is already in the image; marking adds it to the set.
        if (ReadOneValue(link, v, read.set.image, pacing))
            read.set.mark(v, true);
        else
            still.push_back(v);
    }
    read.failed = std::move(still);
}

SetComparison CompareWithRegulator(const ParameterSet& file, const RegulatorRead& read,
                                   bool withAddress) {
    // A set marked with the failed values serves only as a lookup through has().
    ParameterSet unread;
    for (const SetValue& v : read.failed)
        unread.mark(v, true);
    SetComparison c;
    // A difference on a value whose read failed is moved to notCompared; a value the regulator
    // does not offer was never asked, so it stays a difference with no regulator text.
    for (SetDifference& d : CompareSets(file, read.set, withAddress)) {
        if (unread.has(d.value))
            c.notCompared.push_back(d.value);
        else
            c.differences.push_back(std::move(d));
    }
    return c;
}

std::vector<SetDifference> CompareSets(const ParameterSet& file, const ParameterSet& regulator,
                                       bool withAddress) {
    std::vector<SetDifference> out;
    for (const SetValue& v : file.values()) {
        // The station address is passed over unless asked for.
        if (IsAddress(v) && !withAddress)
            continue;
        // Equal only when the regulator holds the value and the bits match; otherwise the file's
        // text is kept and the regulator's is added only if it holds the value.
        if (regulator.has(v) && v.bits(file.image) == v.bits(regulator.image))
            continue;
        SetDifference d{v, v.text(file.image), std::nullopt};
        if (regulator.has(v))
            d.regulatorText = v.text(regulator.image);
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// Writes values one by one with the editor's transfers and pauses, then reads the batch back.
class Restorer {
public:
    // image_ and readBack_ are declared before writer_ and reader_, so they exist when the
    // transfers are given them; the writer works on a copy of the set's image and the reader fills
    // readBack_.
    Restorer(Link& link, const ParameterSet& set, int variant, const ParameterSetPacing& pacing,
             RestoreReport& report, int total)
        : link_(link), set_(set), variant_(variant), pacing_(pacing), report_(report),
          total_(total), image_(set.image), writer_(link, image_, pacing.pause),
          reader_(link, readBack_, nullptr) {}

    // One group of parameters of one circuit (or the regulator-wide group).
    void parameters(const std::vector<SetValue>& batch) {
        // All values of the group are written before any is read back; a value cut off or invalid
        // is not written.
        std::vector<SetValue> sent;
        for (const SetValue& v : batch) {
            if (gone(v) || !check(v))
                continue;
            if (writer_.WriteValue(*v.parameter, v.circuit))
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        // A cut between read-backs still runs verify, so the values already written show as not
        // read back.
        for (const SetValue& v : sent)
            verify(v, !cutNow() && reader_.ReadValue(*v.parameter, v.circuit));
        // Progress moves by the whole batch, values not written included.
        advance(batch.size());
    }

    // One table of a circuit's programs: each value alone, so that each write's outcome is
    // known; a table with one value sends one telegram with its pause.
    void table(int circuit, ProgramProfile profile, int program,
               const std::vector<SetValue>& batch) {
        std::vector<SetValue> sent;
        const int slots = TableValueCount(profile);
        for (const SetValue& v : batch) {
            if (gone(v) || !check(v))
                continue;
            // Only the value's own slot is filled; the rest of the rows stay zero. For a profile
            // with 6 slots the write counts as taken only when the result is 5.
            ProgramRows rows{};
            ProgramRow& row = rows[static_cast<std::size_t>(v.row)];
            (v.column == 0 ? row.first : row.second) = v.bits(set_.image);
            // Every slot left out counts as not stored; the one sent is stored or not.
            if (WriteProgramTable(link_, circuit, profile, program, rows, TablePacing(pacing_)) ==
                slots - 1)
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        // One read of the whole table serves every value sent; when cut, `known` stays empty and
        // each sent value becomes NotReadBack.
        if (!sent.empty()) {
            ProgramKnown known;
            if (!cutNow())
                ReadProgramTable(link_, circuit, variant_, profile, program,
                                 readBack_.programs[static_cast<std::size_t>(circuit)], known,
                                 TablePacing(pacing_));
            for (const SetValue& v : sent)
                verify(v, known.get(v.profile, v.program, v.row, v.column));
        }
        advance(batch.size());
    }

    // The pause follows the write whether or not it was accepted.
    void plainSetpoint(const SetValue& v) {
        if (!gone(v) && check(v)) {
            const bool ok = WritePlainSetpoint(link_, v.circuit, FloatFromBits(v.bits(set_.image)));
            // The parameter write's pause before the read-back follows at once.
            pacing_.pause(kWritePauseMs);
            if (ok && !cutNow()) {
                ProgramKnown known;
                // Read back as in a variant 1 read: the Setp table, program 0.
                ReadProgramTable(link_, v.circuit, 1, ProgramProfile::Setp, 0,
                                 readBack_.programs[static_cast<std::size_t>(v.circuit)], known,
                                 TablePacing(pacing_));
                verify(v, known.plainSetpoint);
            } else if (ok) {
                verify(v, false);
            } else {
                notTaken(v, NotTaken::Reason::Refused);
            }
        }
        advance(1);
    }

    // The profile and program a circuit runs, after its tables.
    void selectors(int circuit, const std::vector<SetValue>& batch) {
        std::vector<SetValue> sent;
        for (const SetValue& v : batch) {
            if (gone(v) || !check(v))
                continue;
            const auto b = static_cast<std::uint8_t>(v.bits(set_.image));
            const bool ok = v.kind == SetValue::Kind::ProfileType
                                ? WriteProfileType(link_, circuit, b)
                                : WriteProgramNumber(link_, circuit, b);
            pacing_.pause(kWritePauseMs);
            if (ok)
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        // A cut after the writes leaves every sent selector unverified; otherwise one selection
        // read checks both.
        if (!sent.empty() && cutNow()) {
            for (const SetValue& v : sent)
                verify(v, false);
        } else if (!sent.empty()) {
            const ProfileSelectionRead r = ReadProfileSelection(
                link_, circuit, readBack_.programs[static_cast<std::size_t>(circuit)]);
            for (const SetValue& v : sent)
                verify(v, v.kind == SetValue::Kind::ProfileType ? r.profileRead : r.programRead);
        }
        advance(batch.size());
    }

    // The station address goes last: from its acknowledgement on the regulator answers at
    // the new address, where it is read back. A station already answering there would share
    // the address with it, and both would be lost on the line: then nothing is written.
    void address(const SetValue& v) {
        if (!gone(v) && check(v)) {
            // The link's current destination is where the regulator answers now and where the link
            // is put back.
            const std::uint8_t before = GetDestinationAddress(link_);
            const auto after = static_cast<std::uint8_t>(v.bits(set_.image));
            // Writing the address it already has skips both station checks.
            const bool moves = after != before;
            if (moves && AnswersAt(after)) {
                notTaken(v, NotTaken::Reason::AddressTaken);
            } else if (writer_.WriteValue(*v.parameter, v.circuit)) {
                // The read-back is asked at the new address.
                SetDestinationAddress(link_, after);
                const bool readBack = !cutNow() && reader_.ReadValue(*v.parameter, v.circuit);
                // The old address must have fallen silent, or the regulator did not move.
                if (moves && readBack && AnswersAt(before))
                    notTaken(v, NotTaken::Reason::OldAddressAnswers);
                else
                    verify(v, readBack);
                // Restored on every path after a write, so the link's destination is unchanged.
                SetDestinationAddress(link_, before);
            } else {
                notTaken(v, NotTaken::Reason::Refused);
            }
        }
        advance(1);
    }

private:
    bool AnswersAt(std::uint8_t address) { return StationAnswersAt(link_, address); }
    // After the port failed, or for a stop that cannot wait, nothing more is sent: the value
    // is left for the report.
    bool cutNow() const { return DeviceGone(link_) || (pacing_.stopNow && pacing_.stopNow()); }
    // Called before check, so a value reached after a cut goes to notSent, not to Invalid.
    bool gone(const SetValue& v) {
        if (!cutNow())
            return false;
        report_.notSent.push_back(v);
        return true;
    }
    bool check(const SetValue& v) {
        if (Sendable(v, set_.image, variant_))
            return true;
        notTaken(v, NotTaken::Reason::Invalid);
        return false;
    }
    // A value read back is compared bit for bit with the file's; the differing text is kept for
    // the report.
    void verify(const SetValue& v, bool readOk) {
        if (!readOk)
            notTaken(v, NotTaken::Reason::NotReadBack);
        else if (v.bits(readBack_) != v.bits(set_.image))
            notTaken(v, NotTaken::Reason::Differs, v.text(readBack_));
        else
            ++report_.written;
    }
    // The file's text is always recorded; the read-back text only when given.
    void notTaken(const SetValue& v, NotTaken::Reason reason, std::string readBack = {}) {
        report_.notTaken.push_back(NotTaken{v, reason, v.text(set_.image), std::move(readBack)});
    }
    void advance(std::size_t n) {
        done_ += static_cast<int>(n);
        Progress(pacing_, done_, total_);
    }

    Link& link_;
    const ParameterSet& set_;
    int variant_;
    const ParameterSetPacing& pacing_;
    RestoreReport& report_;
    int total_;
    int done_ = 0;
    ParameterImage image_; // the writer's copy of the set's values
    ParameterImage readBack_;
    GroupTransfer writer_;
    GroupTransfer reader_;
};

// Consecutive values with an equal key form one batch; kind 3 is any program table cell.
struct BatchKey {
    int kind; // 0 parameters, 1 plain setpoint, 2 selectors, 3 table
    int group;
    int circuit;
    int profile;
    int program;
    bool operator==(const BatchKey&) const = default;
};

// Only parameters are split by group, and only cells by profile and program.
BatchKey BatchOf(const SetValue& v) {
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        return {0, static_cast<int>(v.parameter->group), v.circuit, 0, 0};
    case SetValue::Kind::PlainSetpoint:
        return {1, 0, v.circuit, 0, 0};
    case SetValue::Kind::ProfileType:
    case SetValue::Kind::ProgramNumber:
        return {2, 0, v.circuit, 0, 0};
    case SetValue::Kind::Cell:
        break;
    }
    return {3, 0, v.circuit, static_cast<int>(v.profile), v.program};
}

} // namespace

// The destination is put back whether or not a station answered.
bool StationAnswersAt(Link& link, std::uint8_t address) {
    const std::uint8_t was = GetDestinationAddress(link);
    SetDestinationAddress(link, address);
    const bool answered = RequestStatus(link);
    SetDestinationAddress(link, was);
    return answered;
}

RestoreReport RestoreRegulator(Link& link, const ParameterSet& set, const RestoreOptions& options,
                               const ParameterSetPacing& pacing) {
    RestoreReport report;
    // Checksums are judged for the identification, every write and every read-back.
    const ChecksumsJudged strict(link);
    int variant = 0;
    std::string firmware;
    bool identified = false;
    const bool answered = Identify(link, pacing, variant, firmware, identified);
    // Gone before it was identified: not a regulator of another variant, nor a silent one.
    if (DeviceGone(link)) {
        report.outcome = RestoreReport::Outcome::DeviceGone;
        report.stopped = TransferStop::DeviceGone;
        // Every value of the file is counted once, as skipped under the options or as not sent.
        for (const SetValue& v : set.values()) {
            if ((IsAddress(v) && !options.withAddress) || (IsPassword(v) && !options.withPasswords))
                ++report.skipped;
            else
                report.notSent.push_back(v);
        }
        report.unknown = set.unknownValues;
        return report;
    }
    // No answer: the outcome stays NoAnswer with nothing counted.
    if (!answered)
        return report;
    report.targetVariant = variant;
    // The variant read is compared with the file header's; `force` writes anyway.
    if (variant != set.header.variant && !options.force) {
        report.outcome = RestoreReport::Outcome::VariantMismatch;
        return report;
    }
    report.outcome = RestoreReport::Outcome::Done;
    report.unknown = set.unknownValues;

    std::vector<SetValue> toWrite;
    std::optional<SetValue> address;
    const std::vector<SetValue> held = set.values();
    // toWrite keeps the offered order, limited to values the set holds; the address is taken out
    // to go last, or dropped when not asked for.
    for (const SetValue& v : OfferedValues(variant, options.withPasswords)) {
        if (!set.has(v))
            continue;
        if (IsAddress(v)) {
            if (options.withAddress)
                address = v;
            continue;
        }
        toWrite.push_back(v);
    }
    const int total = static_cast<int>(toWrite.size()) + (address ? 1 : 0);
    // Everything held but not written counts as skipped: a held set of 300 with 289 to write plus
    // the address gives 10.
    report.skipped = static_cast<int>(held.size()) - total;

    // Each circuit's tables before its selectors, so that a program started by the selector
    // runs the new table from its start.
    Restorer r(link, set, variant, pacing, report, total);
    // `i` is shared with the stop lambda, which puts every value from it onward into notSent.
    std::size_t i = 0;
    std::vector<SetValue> selectors;
    // Selectors wait until a batch of another circuit arrives or the loop ends, so they go after
    // that circuit's tables.
    auto flushSelectors = [&] {
        if (!selectors.empty())
            r.selectors(selectors.front().circuit, selectors);
        selectors.clear();
    };
    // A stop is taken between groups, never inside one: a group stands or falls together.
    auto stopped = [&] {
        // On a stop the waiting selectors, the unsent rest and the address all go to notSent.
        report.stopped = CheckStop(link, pacing.stop);
        if (report.stopped == TransferStop::None)
            return false;
        report.notSent.insert(report.notSent.end(), selectors.begin(), selectors.end());
        report.notSent.insert(report.notSent.end(), toWrite.begin() + std::ptrdiff_t(i),
                              toWrite.end());
        if (address)
            report.notSent.push_back(*address);
        return true;
    };
    while (i < toWrite.size()) {
        if (stopped())
            return report;
        const BatchKey key = BatchOf(toWrite[i]);
        if (pacing.at)
            pacing.at(toWrite[i]);
        std::vector<SetValue> batch;
        // A batch is the run of consecutive values with the key of its first.
        while (i < toWrite.size() && BatchOf(toWrite[i]) == key)
            batch.push_back(toWrite[i++]);
        if (!selectors.empty() && selectors.front().circuit != key.circuit)
            flushSelectors();
        switch (key.kind) {
        case 0:
            r.parameters(batch);
            break;
        case 1:
            r.plainSetpoint(batch.front());
            break;
        case 2:
            selectors = batch;
            break;
        default:
            r.table(key.circuit, static_cast<ProgramProfile>(key.profile), key.program, batch);
            break;
        }
    }
    // A stop after the last batch still catches the waiting selectors and the address.
    if (stopped())
        return report;
    flushSelectors();
    if (address && !stopped())
        r.address(*address);
    // The final state is taken from the link and the immediate stop, so a cut inside the last
    // groups is still reported.
    if (DeviceGone(link))
        report.stopped = TransferStop::DeviceGone;
    else if (pacing.stopNow && pacing.stopNow())
        report.stopped = TransferStop::Requested;
    return report;
}

RestoreCounts CountRestore(const RestoreReport& report) {
    RestoreCounts c;
    c.verified = report.written;
    for (const NotTaken& n : report.notTaken)
        ++(n.reason == NotTaken::Reason::NotReadBack ? c.unverified : c.notTaken);
    c.notTaken += report.unknown;
    c.notSent = static_cast<int>(report.notSent.size());
    c.skipped = report.skipped;
    return c;
}

std::string RestoreSummary(const RestoreReport& report) {
    const RestoreCounts c = CountRestore(report);
    // The five counts in the order of RestoreCounts' fields, with Czech labels.
    return "zapsáno a ověřeno čtením: " + std::to_string(c.verified) +
           "; zapsáno, neověřeno: " + std::to_string(c.unverified) +
           "; nepřijato: " + std::to_string(c.notTaken) +
           "; nezapsáno: " + std::to_string(c.notSent) +
           "; vynecháno: " + std::to_string(c.skipped);
}

} // namespace rk50
