// Parameter sets against simulated regulators on one line and a virtual clock: the file read
// back bit for bit, damaged files refused with their line, and save, compare and restore with
// every value read back, the variant check and what a silent or refusing station gets.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "logging_peer.h"
#include "model/bus.h"
#include "parameter_traffic.h"
#include "regulator/parameter_set_file.h"
#include "regulator/parameter_set_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace rk50;

namespace {

// Replies to the requests `pick` chooses (told in words) get a checksum one too high, the first
// `times` of them.
class CorruptingPeer final : public rk50::BusPeer {
public:
    // The wrapped peer is held by reference and not owned, so it must outlive this wrapper. The
    // fixture declares it first for that reason.
    explicit CorruptingPeer(rk50::BusPeer& inner) : inner_(inner) {}
    // Compared with rk50test::DescribeTelegram's wording of the request, for example "read 14/0".
    std::string pick;
    // Counts down by one for each spoilt reply. At zero, replies pass through untouched.
    int times = 0;
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baud,
                 std::vector<rk50::TimedByte>& reply) override {
        // Only the bytes the inner peer appends during this call are considered, so replies
        // already in the vector are left alone.
        const std::size_t before = reply.size();
        inner_.receive(data, n, atUs, baud, reply);
        // A reply of fewer than six new bytes is left alone. The byte second from the end is the
        // one raised.
        if (times > 0 && reply.size() - before >= 6 &&
            rk50test::DescribeTelegram(std::vector<std::uint8_t>(data, data + n)) == pick) {
            ++reply[reply.size() - 2].value;
            --times;
        }
    }

private:
    rk50::BusPeer& inner_;
};

using Log = std::vector<std::string>;
using rk50test::LoggingPeer;
using vexa04::VarType;

// The default firmware is shared by stations 1 and 2. The variant test expects station 3's older
// firmware to report variant 2, where the default reports variant 3.
vexa04::StationConfig Station(std::uint8_t address, const char* firmware = "LX-T-40-03") {
    vexa04::StationConfig c;
    c.address = address;
    c.firmware = firmware;
    c.history = false;
    return c;
}

// Each request travels from the link through the serial line and the in-process port "bus" to
// CorruptingPeer, then LoggingPeer, then the simulated bus. Every request therefore lands in `log`
// and can be spoilt on its way back.
class ParameterSets : public ::testing::Test {
protected:
    // The device is registered before the port opens, and OpenPort returns 0 on success. The pause
    // hook logs "pause N" and advances only the virtual clock, so pacing shows in the log and no
    // real time passes. The progress hook fails the test if the done count ever goes back.
    ParameterSets() {
        source = &bus.addStation(Station(1));
        target = &bus.addStation(Station(2));
        other = &bus.addStation(Station(3, "LX-T-40-02"));
        ports->addDevice("bus", corrupting);
        line.portMap.setDevice(1, "bus");
        EXPECT_EQ(line.OpenPort(1), 0);
        SetSourceAddress(link, 0);
        pacing.pause = [this](int ms) {
            log.push_back("pause " + std::to_string(ms));
            clock.sleepMs(ms);
        };
        pacing.progress = [this](int done, int total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        };
    }

    // The destination is set on every call. lastDone is reset so that the no-going-back check
    // starts over for each transfer. The fixed date keeps the file text reproducible; the format
    // test expects this date line.
    RegulatorRead read(std::uint8_t address, bool withPasswords = false) {
        SetDestinationAddress(link, address);
        lastDone = 0;
        return ReadRegulator(link, withPasswords, "2026-12-14T20:00:00Z", pacing);
    }
    RestoreReport restore(std::uint8_t address, const ParameterSet& set,
                          RestoreOptions options = {}) {
        // The log is cleared so that the assertions see only this restore's traffic.
        SetDestinationAddress(link, address);
        log.clear();
        lastDone = 0;
        return RestoreRegulator(link, set, options, pacing);
    }
    // The text of a station's set, read through the file and back.
    ParameterSet saved(std::uint8_t address, bool withPasswords = false) {
        // The read must answer and identify with nothing failed. The set then goes out to file
        // bytes and back, so the caller gets what a load from disk would see. If the file is
        // refused, the caller gets an empty set.
        const RegulatorRead r = read(address, withPasswords);
        EXPECT_TRUE(r.answered && r.identified);
        EXPECT_TRUE(r.failed.empty());
        EXPECT_EQ(lastDone, lastTotal) << "the progress ends full";
        const ParameterFileRead f = ReadParameterSetText(ParameterFileBytes(r.set));
        EXPECT_FALSE(f.error) << f.error->line << " " << f.error->detail;
        return f.set.value_or(ParameterSet{});
    }

    static void put(vexa04::Vexa04Station& s, VarType type, int var, int i1, std::uint32_t v,
                    int i2 = 0, int i3 = 0) {
        // The indices are narrowed to one byte each. Anything the simulated station does not store
        // fails the test, but the ASSERT returns only from this helper.
        ASSERT_EQ(s.writeVariable(type, static_cast<std::uint8_t>(var),
                                  static_cast<std::uint8_t>(i1), static_cast<std::uint8_t>(i2),
                                  static_cast<std::uint8_t>(i3), v),
                  vexa04::WriteResult::Stored)
            << var << "/" << i1;
    }
    static std::uint32_t get(vexa04::Vexa04Station& s, VarType type, int var, int i1, int i2 = 0,
                             int i3 = 0) {
        // Returns 0 when the read fails, and the failure is recorded by the EXPECT.
        std::uint32_t v = 0;
        EXPECT_TRUE(s.readVariable(type, static_cast<std::uint8_t>(var),
                                   static_cast<std::uint8_t>(i1), static_cast<std::uint8_t>(i2),
                                   static_cast<std::uint8_t>(i3), v));
        return v;
    }

    // Values a careless format would lose: negative words, 0.1, a subnormal, the largest
    // float, minus zero, the top of every list on some circuit.
    void putUnusualValues(vexa04::Vexa04Station& s) {
        // On circuit c, every per-circuit list gets item c modulo its item count, so the circuits
        // hold different entries. A three-item list, for example, gets 0, 1, 2 and 0 on the four
        // circuits. Variable 6 is written after the loop, so it wins if the loop also set it.
        for (int c = 0; c < 4; ++c) {
            for (const ParameterInfo& p : ParameterTable())
                if (p.isList() && p.perCircuit())
                    put(s, VarType::Byte, p.variable, c,
                        static_cast<std::uint32_t>(c) % static_cast<std::uint32_t>(p.items.size()));
            put(s, VarType::Byte, 6, c, 2); // the last sensor type somewhere
        }
        put(s, VarType::Word, 13, 0, 0xFFFB); // -5
        put(s, VarType::Word, 19, 1, 0x8000); // -32768
        put(s, VarType::Dword, 4, 0, BitsFromFloat(0.1f));
        put(s, VarType::Dword, 5, 1, BitsFromFloat(std::numeric_limits<float>::denorm_min()));
        put(s, VarType::Dword, 7, 2, BitsFromFloat(std::numeric_limits<float>::max()));
        put(s, VarType::Dword, 8, 3, BitsFromFloat(-0.0f));
        put(s, VarType::Dword, 14, 3, BitsFromFloat(-1.17549e-38f));
        // Variable 24 carries the values a load treats apart: later tests write 24/1 and 24/2 as
        // passwords and 24/3 as the station address.
        put(s, VarType::Byte, 24, 0, 15);
        put(s, VarType::Word, 24, 1, 4321);
        put(s, VarType::IndexedWord, 28, 2, 0xFED4, 19, 4); // -300
        put(s, VarType::IndexedDword, 31, 3, BitsFromFloat(-273.15f), 4, 4);
        put(s, VarType::IndexedDword, 3, 0, BitsFromFloat(1e-7f), 0, 3);
        put(s, VarType::Byte, 25, 1, 3);
        put(s, VarType::Byte, 26, 1, 4);
    }

    // The values the file tests edit, at known values.
    void putKnownValues() {
        // Each is set to zero so that the file holds known lines such as "c1 OPL_ ala.alarmLow = 0
        // 0x00000000" for the damaged-file cases to replace. Circuit index 1 is shown as c2.
        put(*source, VarType::Dword, 4, 0, 0);
        put(*source, VarType::Word, 13, 1, 0);
        put(*source, VarType::Byte, 6, 1, 0);
    }

    bool sent(const std::string& prefix) const {
        // rfind at position 0 finds the prefix only at the start, so this is a starts-with test.
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    bool anyWrite() const { return sent("write "); }

    // Members are built in declaration order, and each later one takes a reference to an earlier
    // one: ports uses the clock, peer uses the bus and log, corrupting uses peer, line uses ports
    // and link uses line. Reordering them would hand over references to unbuilt objects.
    VirtualClock clock;
    vexa04::SimulatedBus bus{{.wireTime = true, .turnaroundUs = 1000}};
    vexa04::Vexa04Station* source = nullptr;
    vexa04::Vexa04Station* target = nullptr;
    vexa04::Vexa04Station* other = nullptr;
    Log log;
    LoggingPeer peer{bus, log};
    CorruptingPeer corrupting{peer};
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    ParameterSetPacing pacing;
    int lastDone = 0;
    int lastTotal = 0;
};

// Source 1 is loaded with edge values, saved, loaded into target 2, read back and compared. The
// address is skipped because the restore was not asked for it.
TEST_F(ParameterSets, ASetSavedFromOneStationLoadsIntoAnotherBitForBitAndComparesEqual) {
    putUnusualValues(*source);
    const ParameterSet file = saved(1);
    EXPECT_EQ(file.header.variant, 3);
    EXPECT_EQ(file.header.firmware, "LX-T-40-03");
    EXPECT_EQ(file.header.station, 1);
    EXPECT_EQ(file.values().size(), OfferedValues(3, false).size());

    const RestoreReport report = restore(2, file);
    EXPECT_TRUE(report.complete());
    EXPECT_TRUE(report.notTaken.empty());
    // The address is the one value skipped, so the written count is one less than the file's
    // values.
    EXPECT_EQ(report.written, static_cast<int>(file.values().size()) - 1) << "all but ADR_";
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(lastDone, lastTotal);

    const RegulatorRead clone = read(2);
    // An empty difference list means that every offered value matches.
    EXPECT_TRUE(CompareSets(file, clone.set).empty());
    // Spot checks on the station itself, bit for bit.
    EXPECT_EQ(get(*target, VarType::Dword, 5, 1),
              BitsFromFloat(std::numeric_limits<float>::denorm_min()));
    EXPECT_EQ(get(*target, VarType::Dword, 8, 3), 0x80000000u);
    EXPECT_EQ(get(*target, VarType::IndexedWord, 28, 2, 19, 4), 0xFED4u);
    EXPECT_EQ(get(*target, VarType::Byte, 25, 1), 3u);
    EXPECT_EQ(get(*target, VarType::Byte, 24, 3), 2u) << "the clone keeps its address";
    // The password word keeps the zero it had, because the set was read without passwords.
    EXPECT_EQ(get(*target, VarType::Word, 24, 1), 0u) << "passwords were not saved";
}

// Each value line holds the shown circuit (index 0 shows as c1), the mnemonic, the field, "=", the
// value and a "#" caption. Floats also carry their hex bits, words are shown signed (0xFFFB as
// -5), and list values are shown as their index, with the item named in the caption.
TEST_F(ParameterSets, TheFileIsOneValueALineWithCaptionsAndFloatBits) {
    put(*source, VarType::Dword, 4, 0, BitsFromFloat(0.1f));
    put(*source, VarType::Word, 13, 1, 0xFFFB);
    put(*source, VarType::Byte, 6, 1, 2);
    put(*source, VarType::Byte, 25, 0, 1);
    const std::string text = WriteParameterSetText(read(1).set);
    for (const char* expected : {
             "rk50-parameter-set = 1\n",
             "program = " RK50_VERSION "\n",
             "date = 2026-12-14T20:00:00Z\n",
             "firmware = LX-T-40-03\n",
             "variant = 3\n",
             "station = 1\n",
             "c1 OPL_ ala.alarmLow = 0.1 0x3DCCCCCD  # Optický alarm LOW\n",
             "c2 _AT_ rego.action = -5  # Akční zásah\n",
             "c1 _PB_ rego.gainProi = ",
             "c1 _PB_ rego.gainPid = ",
             "c2 SENS sens.sensorType = 2  # Typ senzoru: 0 až 5 V\n",
             "all ADR_ ost.stationAddress = 1  # Adresa regulátoru\n",
             "c4 RAMP programs.rampTime[4][19] = 0  # Čas, program 4, úsek 19\n",
             "c3 ETRM programs.curveAir[0][4] = ",
             "c1 PR_H programs.profileType = 1  # Typ průběhu: RAMP\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    // Passwords appear in the file only when the read asked for them.
    EXPECT_EQ(text.find("HES1"), std::string::npos);
    EXPECT_EQ(text.find("HES2"), std::string::npos);
    EXPECT_NE(WriteParameterSetText(read(1, true).set).find("all HES1 ost.password1 = 0"),
              std::string::npos);
    // Eleven characters are "end = ", four digits and the newline, so this also asserts that the
    // offered count has four digits.
    EXPECT_EQ(text.substr(text.size() - 11),
              "end = " + std::to_string(OfferedValues(3, false).size()) + "\n");
    // The file has the system's line ends.
    const std::string bytes = ParameterFileBytes(read(1).set);
#ifdef _WIN32
    // The first header line is 22 characters, plus CR LF, giving 24. Each LF gains a CR, so the
    // byte count grows by the number of lines.
    EXPECT_EQ(bytes.substr(0, 24), "rk50-parameter-set = 1\r\n");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'),
              std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(bytes.size(),
              text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
#else
    EXPECT_EQ(bytes, text);
#endif
}

// Runs without a station. The variant-3 values, passwords included, are round-tripped through file
// text alone. find dereferences its search result unchecked, so every key passed to it must be one
// of the offered values.
TEST(ParameterSetFile, EveryListIndexAndEveryKindOfFloatReadsBackBitForBit) {
    const std::vector<SetValue> all = OfferedValues(3, true);
    auto find = [&](const std::string& key) {
        return *std::find_if(all.begin(), all.end(),
                             [&](const SetValue& v) { return v.key() == key; });
    };
    // The hex bits carry what decimal text cannot, such as NaN payloads, signalling NaNs and the
    // sign of zero, so each pattern must come back exactly.
    const std::uint32_t floats[] = {
        BitsFromFloat(0.1f),
        BitsFromFloat(std::numeric_limits<float>::denorm_min()),
        BitsFromFloat(std::numeric_limits<float>::max()),
        BitsFromFloat(std::numeric_limits<float>::lowest()),
        0x80000000u, // -0
        0x7F800000u, // inf
        0xFF800000u, // -inf
        0x7FC01234u, // a NaN with a payload
        0xFFA00001u, // a negative signalling NaN
    };
    for (std::uint32_t bits : floats) {
        ParameterSet set;
        // One per-circuit parameter and one program-table cell, so both kinds of storage are
        // checked. mark records the value as present in the set.
        for (const char* key : {"c1 HYST rego.hysteresis", "c4 ETRM programs.curveAir[4][4]"}) {
            find(key).setBits(set.image, bits);
            set.mark(find(key));
        }
        const ParameterFileRead r = ReadParameterSetText(WriteParameterSetText(set));
        ASSERT_TRUE(r.set) << std::hex << bits;
        EXPECT_EQ(find("c1 HYST rego.hysteresis").bits(r.set->image), bits);
        EXPECT_EQ(find("c4 ETRM programs.curveAir[4][4]").bits(r.set->image), bits);
    }
    // Every entry of every list, and the ends of the integer ranges.
    ParameterSet set;
    int listed = 0;
    // For each list item, the value is set to its index. The written text must name the item, and
    // reading the text back must give the same index.
    for (const ParameterInfo& p : ParameterTable()) {
        if (!p.isList())
            continue;
        for (std::size_t i = 0; i < p.items.size(); ++i) {
            ParameterSet one;
            const SetValue v = find((p.perCircuit() ? "c2 " : "all ") + std::string(p.mnemonic) +
                                    " " + std::string(p.field));
            v.setBits(one.image, static_cast<std::uint32_t>(i));
            one.mark(v);
            const std::string text = WriteParameterSetText(one);
            EXPECT_NE(text.find(std::string(p.items[i])), std::string::npos) << text;
            const ParameterFileRead r = ReadParameterSetText(text);
            ASSERT_TRUE(r.set);
            EXPECT_EQ(v.bits(r.set->image), i);
            ++listed;
        }
    }
    // 49 entries in all. The sum changes if any list gains or loses an item.
    EXPECT_EQ(listed, 3 + 3 + 4 + 5 + 2 + 16 + 2 + 2 + 2 + 5 + 5);
    // Bit patterns at the edges of the signed and unsigned ranges. Each must come back with the
    // same bits, whatever text it is written as.
    for (const auto& [key, bits] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"c1 _AT_ rego.action", 0x8000},
             {"c1 DSER rego.servoTime", 0x7FFF},
             {"c3 RAMP programs.rampTime[2][7]", 0xFFFF},
             {"c2 MIN_ go.minute", 0x80},
             {"all ADR_ ost.stationAddress", 0xFF},
             {"c4 C_PR programs.programNumber", 0xFF},
         }) {
        find(key).setBits(set.image, bits);
        set.mark(find(key));
    }
    const ParameterFileRead r = ReadParameterSetText(WriteParameterSetText(set));
    ASSERT_TRUE(r.set);
    for (const SetValue& v : set.values())
        EXPECT_EQ(v.bits(r.set->image), v.bits(set.image)) << v.key();
}

TEST_F(ParameterSets, ADamagedOrForeignFileIsRefusedNamingItsLine) {
    putKnownValues();
    const std::string good = WriteParameterSetText(read(1).set);
    // Counts the newlines before the first occurrence and adds one, giving a 1-based line number.
    // The needle must occur in the file.
    auto lineOf = [&](const std::string& needle) {
        const std::size_t at = good.find(needle);
        return static_cast<int>(
                   std::count(good.begin(), good.begin() + static_cast<long>(at), '\n')) +
               1;
    };
    // Replaces only the first occurrence, in a copy of the good text.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string floatLine = "c1 OPL_ ala.alarmLow = 0 0x00000000";
    using K = ParameterFileError::Kind;
    struct Case {
        const char* what;
        std::string text;
        K kind;
        int line;
    };
    // The line is 0 where no single line is to blame, as for a missing variant header or a file
    // cut before its end. A lost line is caught by the value count at the "end" line. The lone
    // byte 0xFD can never appear in UTF-8, which is why the code page 1250 text counts as an
    // encoding error.
    const Case cases[] = {
        {"a log file", "Datum;Čas;Okruh 1\n14.12.2026;20:00:00;21,5\n", K::Foreign, 1},
        {"empty", "", K::Foreign, 1},
        {"a newer format", replace("rk50-parameter-set = 1", "rk50-parameter-set = 2"), K::Version,
         1},
        {"code page 1250", replace("Optický", "Optick\xFD"), K::Encoding, lineOf("Optický")},
        {"float text and bits differ", replace(floatLine, "c1 OPL_ ala.alarmLow = 1 0x00000000"),
         K::Value, lineOf(floatLine)},
        {"bits cut short", replace(floatLine, "c1 OPL_ ala.alarmLow = 0 0x0000000"), K::Value,
         lineOf(floatLine)},
        {"a word too large", replace("c2 _AT_ rego.action = 0", "c2 _AT_ rego.action = 70000"),
         K::Value, lineOf("c2 _AT_ rego.action = 0")},
        {"letters for a list index",
         replace("c2 SENS sens.sensorType = 0", "c2 SENS sens.sensorType = x"), K::Value,
         lineOf("c2 SENS sens.sensorType = 0")},
        // The byte is signed: 200 would go in as -56.
        {"a byte over 127", replace("c2 SENS sens.sensorType = 0", "c2 SENS sens.sensorType = 200"),
         K::Value, lineOf("c2 SENS sens.sensorType = 0")},
        {"an address past 127",
         replace("all ADR_ ost.stationAddress = ", "all ADR_ ost.stationAddress = 128 #"), K::Value,
         lineOf("all ADR_ ost.stationAddress = ")},
        {"a line without '='", replace("c2 SENS sens.sensorType = 0", "c2 SENS sens.sensorType"),
         K::Syntax, lineOf("c2 SENS sens.sensorType = 0")},
        {"a line twice",
         replace("c2 SENS sens.sensorType = 0",
                 "c2 _AT_ rego.action = 0\nc2 SENS sens.sensorType = 0"),
         K::Duplicate, lineOf("c2 _AT_ rego.action = 0") + 1},
        {"no variant", replace("variant = 3\n", ""), K::Header, 0},
        {"a variant that does not exist", replace("variant = 3", "variant = 9"), K::Header,
         lineOf("variant = 3")},
        {"cut before the end", good.substr(0, good.find("c3 ")), K::Truncated, 0},
        {"a line lost", replace("c2 SENS sens.sensorType = 0", "# c2 SENS sens.sensorType = 0"),
         K::Truncated, lineOf("end = ")},
        {"text after the end", good + "c1 OPL_ ala.alarmLow = 5\n", K::Syntax,
         lineOf("end = ") + 1},
    };
    // A refusal must carry an error and no set together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParameterFileRead r = ReadParameterSetText(c.text);
        ASSERT_TRUE(r.error);
        EXPECT_FALSE(r.set);
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->line, c.line);
    }
}

// The end count is raised by one, for the unknown value line only, so the unknown header line is
// not counted. The 35 characters replaced are exactly the value and its bits. The caption
// therefore stays after the inserted CR, and the float text alone must still be read.
TEST_F(ParameterSets, UnknownKeysAreReportedAndTheRestIsRead) {
    putKnownValues();
    std::string text = WriteParameterSetText(read(1).set);
    const std::size_t end = text.find("end = ");
    const int count = static_cast<int>(OfferedValues(3, false).size());
    text.replace(end, std::string::npos,
                 "c1 XYZ_ rego.future = 5\nnewheader = x\nend = " + std::to_string(count + 1) +
                     "\n");
    // A hand-edited float without its bits, and CR LF line ends.
    text.replace(text.find("c1 OPL_ ala.alarmLow = 0 0x00000000"), 35,
                 "c1 OPL_ ala.alarmLow = -2.5\r");
    const ParameterFileRead r = ReadParameterSetText(text);
    ASSERT_FALSE(r.error) << r.error->line;
    // The unknown value line and the unknown header line both count.
    ASSERT_EQ(r.unknownKeys.size(), 2u);
    EXPECT_NE(r.unknownKeys[0].find("c1 XYZ_ rego.future"), std::string::npos);
    EXPECT_EQ(r.set->image.ala[0].alarmLow, -2.5f);
}

// A '#' inside a free-text header value belongs to the value. Tabs before the key, and blanks and
// CR after the value, are trimmed. A key with nothing after its '=' makes ReadParameterSetText
// refuse the file by returning an error rather than throwing.
TEST(ParameterSetFile, IndentedHeaderLinesKeepTheirWholeValueAndNeverThrow) {
    const std::string head = "rk50-parameter-set = 1\n";
    const std::string rest = "variant = 3\nstation = 1\nc1 HYST rego.hysteresis = 2\nend = 1\n";
    struct Case {
        const char* what;
        std::string text;
        std::string firmware; // empty: the file is refused, without an exception
    };
    const Case cases[] = {
        {"an indented key with nothing after its '='", head + "   k=\n", ""},
        {"an indented firmware",
         head + "    firmware = LX-T-40-03\n\tprogram =1.0.0\n date= d\n" + rest, "LX-T-40-03"},
        {"a '#' in a free text", head + "  firmware = LX # 3\nprogram = 1\ndate = d\n" + rest,
         "LX # 3"},
        {"a tab before the key and blanks after the value",
         head + "\tfirmware\t=\tLX-T-40-01 \t\r\nprogram = 1\ndate = d\n" + rest, "LX-T-40-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterFileRead r;
        ASSERT_NO_THROW(r = ReadParameterSetText(c.text));
        if (c.firmware.empty()) {
            EXPECT_TRUE(r.error);
            continue;
        }
        ASSERT_TRUE(r.set) << r.error->line << " " << r.error->detail;
        EXPECT_EQ(r.set->header.firmware, c.firmware);
        const ParameterFileRead again = ReadParameterSetText(WriteParameterSetText(*r.set));
        ASSERT_TRUE(again.set);
        EXPECT_EQ(again.set->header.firmware, c.firmware);
    }
}

// Unknown keys alone, or no value lines at all, give NoValues. With one known value, the file is
// read: all 1000 unknown keys are counted, but only kListedUnknownKeys are listed, and the count
// travels with the set.
TEST(ParameterSetFile, AFileWithoutAKnownValueIsRefusedAndUnknownKeysAreCountedNotAllListed) {
    const std::string head = "rk50-parameter-set = 1\nprogram = 1\ndate = d\nfirmware = f\n"
                             "variant = 3\nstation = 1\n";
    std::string unknown;
    for (int i = 0; i < 1000; ++i)
        unknown += "c1 X" + std::to_string(i) + " rego.future = 5\n";
    ParameterFileRead r = ReadParameterSetText(head + unknown + "end = 1000\n");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, ParameterFileError::Kind::NoValues);
    r = ReadParameterSetText(head + "end = 0\n");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, ParameterFileError::Kind::NoValues);

    r = ReadParameterSetText(head + unknown + "c1 HYST rego.hysteresis = 2\nend = 1001\n");
    ASSERT_TRUE(r.set);
    EXPECT_EQ(r.unknownKeyCount, 1000);
    EXPECT_EQ(r.unknownKeys.size(), kListedUnknownKeys);
    EXPECT_EQ(r.set->unknownValues, 1000);
}

// The unknown value is neither refused nor written, yet it keeps the load from counting as
// complete.
TEST_F(ParameterSets, UnknownValuesOfAFileMakeALoadIncomplete) {
    putKnownValues();
    std::string text = WriteParameterSetText(read(1).set);
    const int count = static_cast<int>(OfferedValues(3, false).size());
    text.replace(text.find("end = "), std::string::npos,
                 "c1 XYZ_ rego.future = 5\nend = " + std::to_string(count + 1) + "\n");
    const ParameterFileRead r = ReadParameterSetText(text);
    ASSERT_TRUE(r.set);
    const RestoreReport report = restore(2, *r.set);
    EXPECT_EQ(report.unknown, 1);
    EXPECT_TRUE(report.notTaken.empty());
    EXPECT_FALSE(report.complete());
}

// Circuit index 2 shows as c3. Both sides are given as their shortest text, "4" and "2.5".
TEST_F(ParameterSets, CompareNamesTheOneFieldThatChanged) {
    put(*source, VarType::Dword, 14, 2, BitsFromFloat(4.0f));
    const ParameterSet file = saved(1);
    put(*source, VarType::Dword, 14, 2, BitsFromFloat(2.5f));
    const std::vector<SetDifference> d = CompareSets(file, read(1).set);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].value.shownCircuit(), 3);
    EXPECT_EQ(d[0].value.mnemonic(), "HYST");
    EXPECT_EQ(d[0].value.caption(), "Hystereze");
    EXPECT_EQ(d[0].fileText, "4");
    EXPECT_EQ(d[0].regulatorText, "2.5");

    // A value the regulator does not answer for is a difference without a regulator value.
    RegulatorRead silent = read(1);
    // Unmarking the value makes it one the regulator did not answer for. It stays a difference,
    // now the last one, with no regulator text.
    silent.set.mark(d[0].value, false);
    EXPECT_FALSE(CompareSets(file, silent.set).back().regulatorText);
}

// Station 3 reports variant 2, so the restore stops after the status and ident requests, before
// any write. Forced, it writes what variant 2 offers less the address, and none of the variables
// 31, 39 or 40.
TEST_F(ParameterSets, AnotherVariantIsRefusedUnlessForcedAndThenGetsOnlyWhatItOffers) {
    const ParameterSet file = saved(1);
    RestoreReport report = restore(3, file);
    EXPECT_EQ(report.outcome, RestoreReport::Outcome::VariantMismatch);
    EXPECT_EQ(report.targetVariant, 2);
    EXPECT_EQ(log, (Log{"status", "pause 10", "ident"}));

    report = restore(3, file, {.force = true});
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.written, static_cast<int>(OfferedValues(2, false).size()) - 1);
    EXPECT_FALSE(sent("write 31/")) << "no ETRM on variant 2";
    EXPECT_FALSE(sent("write 39/"));
    EXPECT_FALSE(sent("write 40/"));
}

// A silent target gets only the status request, with no pause or ident after it. A refusing one
// has every value except the skipped address listed as refused, and nothing is read back because
// nothing was taken.
TEST_F(ParameterSets, ASilentTargetGetsNothingAndARefusingOneIsReportedValueByValue) {
    const ParameterSet file = saved(1);
    target->faults().silent = true;
    RestoreReport report = restore(2, file);
    EXPECT_EQ(report.outcome, RestoreReport::Outcome::NoAnswer);
    EXPECT_EQ(log, (Log{"status"}));

    target->faults().silent = false;
    target->faults().refuseWrites = true;
    report = restore(2, file);
    EXPECT_EQ(report.outcome, RestoreReport::Outcome::Done);
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.written, 0);
    EXPECT_EQ(report.notTaken.size(), file.values().size() - 1);
    for (const NotTaken& n : report.notTaken)
        EXPECT_EQ(n.reason, NotTaken::Reason::Refused) << n.value.key();
    EXPECT_FALSE(sent("read ")) << "nothing to read back";
}

TEST_F(ParameterSets, WritesFollowTheEditorsOrderAndPausesAndEachGroupIsReadBack) {
    const ParameterSet file = saved(1);
    restore(2, file);
    std::vector<std::string> accesses;
    for (const std::string& l : log)
        accesses.push_back(l.substr(0, l.rfind(' ') > 6 && l[0] == 'w' ? l.rfind(' ') : l.size()));
    const Log head(accesses.begin(), accesses.begin() + 10);
    // After status and ident comes variable 24/0, read back at once. Then come the parameters,
    // each followed by a 15 ms pause.
    EXPECT_EQ(head, (Log{"status", "pause 10", "ident", "write 24/0", "pause 15", "read 24/0",
                         "write 6/0", "pause 15", "write 7/0", "pause 15"}));
    // A RAMP cell: thirty milliseconds after it, the table read back with twenty.
    const auto at = std::find(accesses.begin(), accesses.end(), "write 27/0/19/4");
    ASSERT_NE(at, accesses.end());
    EXPECT_EQ(*(at + 1), "pause 30");
    EXPECT_EQ(*(at + 2), "write 28/0/19/4");
    // The entry between is the pause after the second table write.
    EXPECT_EQ(*(at + 4), "read 27/0/0/4");
    EXPECT_EQ(*(at + 5), "pause 20");
    // The selectors after the tables of their circuit.
    const auto profile = std::find(accesses.begin(), accesses.end(), "write 25/0");
    ASSERT_NE(profile, accesses.end());
    EXPECT_GT(profile, at);
    EXPECT_EQ(*(profile + 1), "pause 15");
}

TEST_F(ParameterSets, AddressAndPasswordsAreWrittenOnlyWhenAsked) {
    put(*source, VarType::Word, 24, 1, 1111);
    put(*source, VarType::Word, 24, 2, 2222);
    const ParameterSet withPasswords = saved(1, true);
    EXPECT_TRUE(withPasswords.hasPasswords());

    // Without withPasswords, neither the passwords nor the address (24/3) are written, even though
    // the set holds the passwords.
    restore(2, withPasswords);
    EXPECT_FALSE(sent("write 24/1"));
    EXPECT_FALSE(sent("write 24/2"));
    EXPECT_FALSE(sent("write 24/3"));

    RestoreReport report = restore(2, withPasswords, {.withPasswords = true});
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(get(*target, VarType::Word, 24, 2), 2222u);

    // The address last, read back where the station now answers; the link is left as it was.
    ParameterSet moved = withPasswords;
    for (const SetValue& v : moved.values())
        if (v.key() == "all ADR_ ost.stationAddress")
            v.setBits(moved.image, 9);
    // The address goes last. Its write and read-back appear at the end of the log, followed by one
    // status request at the old address that goes unanswered, and the link's destination is put
    // back to 2.
    report = restore(2, moved, {.withAddress = true});
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(target->address(), 9);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[log.size() - 4], "write 24/3 09");
    EXPECT_EQ(log[log.size() - 2], "read 24/3");
    EXPECT_EQ(log.back(), "status") << "the old address asked: silent";
    EXPECT_EQ(GetDestinationAddress(link), 2);
}

// An address where another station answers is not taken, and nothing is written to 24/3. A free
// address is written, read back at the new address, and then checked as silent at the old one.
TEST_F(ParameterSets, AnAddressWhereAStationAnswersIsNotTakenAndAMoveIsCheckedAtBothAddresses) {
    ParameterSet file = saved(1);
    auto moveTo = [&](std::uint32_t address) {
        for (const SetValue& v : file.values())
            if (set_catalogue::IsAddress(v))
                v.setBits(file.image, address);
    };
    moveTo(3); // station 3 answers there
    // A status request at 3 finds station 3, so the value is reported as AddressTaken.
    RestoreReport report = restore(2, file, {.withAddress = true});
    ASSERT_EQ(report.notTaken.size(), 1u);
    EXPECT_EQ(report.notTaken[0].reason, NotTaken::Reason::AddressTaken);
    EXPECT_FALSE(report.complete());
    EXPECT_FALSE(sent("write 24/3"));
    EXPECT_EQ(target->address(), 2);

    moveTo(9);
    report = restore(2, file, {.withAddress = true});
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(target->address(), 9);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(Log(log.end() - 4, log.end()),
              (Log{"write 24/3 09", "pause 15", "read 24/3", "status"}))
        << "read back at 9, then 2 asked: silent";
    EXPECT_TRUE(sent("status")); // the one before the write, at 9
}

// The station answering at the address is the target itself, so the address is written and read
// back. There is no closing status request, because the address does not change.
TEST_F(ParameterSets, ASetLoadedWithItsAddressOntoTheStationItCameFromWritesAndReadsItBack) {
    const ParameterSet own = saved(2);
    const RestoreReport report = restore(2, own, {.withAddress = true});
    EXPECT_TRUE(report.notTaken.empty()) << "the station answering there is the target itself";
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(target->address(), 2);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Log(log.end() - 3, log.end()), (Log{"write 24/3 02", "pause 15", "read 24/3"}));
    EXPECT_EQ(GetDestinationAddress(link), 2);
}

// One spoilt reply is retried, so the read is logged twice and the value is right. Two spoilt
// replies fail the value, and it is left out of the set.
TEST_F(ParameterSets, ReplyChecksumsAreJudgedOnceRetriedAndAValueStillWrongIsNotSaved) {
    put(*source, VarType::Dword, 14, 0, BitsFromFloat(4.0f));
    corrupting.pick = "read 14/0";
    corrupting.times = 1;
    log.clear();
    RegulatorRead r = read(1);
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), "read 14/0"), 2);
    EXPECT_EQ(r.set.image.rego[0].hysteresis, 4.0f);

    corrupting.times = 2;
    r = read(1);
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].key(), "c1 HYST rego.hysteresis");
    EXPECT_FALSE(r.set.has(r.failed[0]));

    // The load's read-back judges them too.
    const ParameterSet file = saved(1);
    corrupting.times = 2;
    const RestoreReport report = restore(2, file);
    ASSERT_EQ(report.notTaken.size(), 1u);
    EXPECT_EQ(report.notTaken[0].reason, NotTaken::Reason::NotReadBack);

    // Other readers take such a reply as the monitoring windows always have.
    EXPECT_FALSE(link.judgeChecksums);
    // The link does not judge checksums by default, so ReadDword accepts the spoilt reply. times
    // reaching 0 shows that the spoilt reply was indeed sent.
    corrupting.times = 1;
    std::uint32_t bits = 0;
    SetDestinationAddress(link, 1);
    EXPECT_TRUE(ReadDword(link, 14, 0, bits));
    EXPECT_EQ(corrupting.times, 0);
}

TEST_F(ParameterSets, AValueNotReadIsAskedOnceMoreAndIfStillUnreadIsNotComparedNorADifference) {
    putUnusualValues(*source);
    const ParameterSet file = saved(1);
    // A parameter, a cell of a program table, a selector; each reply spoilt for one read (the
    // link asks twice) or for two.
    for (const char* request : {"read 14/0", "read 28/2/19/4", "read 25/1"}) {
        // With 2 spoilt, the link's two tries both fail, and ReadFailedAgain then reads it
        // cleanly. With 4, the second attempt fails as well, so the value is listed as not
        // compared rather than as a difference.
        for (const int spoilt : {2, 4}) {
            SCOPED_TRACE(std::string(request) + " spoilt " + std::to_string(spoilt));
            corrupting.pick = request;
            corrupting.times = spoilt;
            RegulatorRead r = read(1);
            ASSERT_EQ(r.failed.size(), 1u);
            const std::string key = r.failed[0].key();
            ReadFailedAgain(link, r, pacing);
            const SetComparison c = CompareWithRegulator(file, r);
            EXPECT_TRUE(c.differences.empty());
            if (spoilt == 2) {
                EXPECT_TRUE(c.complete());
                EXPECT_TRUE(r.failed.empty());
            } else {
                ASSERT_EQ(c.notCompared.size(), 1u);
                EXPECT_EQ(c.notCompared[0].key(), key);
                EXPECT_EQ(r.failed.size(), 1u);
            }
        }
    }
    // A real difference stays one, beside a value not compared.
    put(*source, VarType::Dword, 14, 2, BitsFromFloat(2.5f));
    corrupting.pick = "read 14/0";
    corrupting.times = 4;
    RegulatorRead r = read(1);
    ReadFailedAgain(link, r, pacing);
    const SetComparison c = CompareWithRegulator(file, r);
    ASSERT_EQ(c.differences.size(), 1u);
    EXPECT_EQ(c.differences[0].value.key(), "c3 HYST rego.hysteresis");
    EXPECT_EQ(c.notCompared.size(), 1u);
}

TEST_F(ParameterSets, ADeviceGoneBeforeItIsIdentifiedIsSaidSoNotBlamedOnTheVariant) {
    const ParameterSet file = saved(1);
    // atIdent false runs first, so the logging pause hook is still in place then. With atIdent,
    // the replacement hook pulls the device in the pause between the status request and the ident.
    // The port is plugged back and reopened at the start of every pass after the first.
    for (const bool atIdent : {false, true}) {
        SCOPED_TRACE(atIdent ? "gone at the identification" : "gone at the status request");
        for (const bool load : {true, false}) {
            if (!line.isOpen()) {
                ports->plugBack("bus");
                ASSERT_EQ(line.OpenPort(1), 0);
            }
            // Gone in the pause between the status request and the identification, or before.
            if (atIdent)
                pacing.pause = [this](int) { ports->unplug("bus"); };
            else
                ports->unplug("bus");
            if (load) {
                const RestoreReport report = restore(2, file);
                EXPECT_EQ(report.outcome, RestoreReport::Outcome::DeviceGone);
                EXPECT_EQ(report.stopped, TransferStop::DeviceGone);
                const RestoreCounts counts = CountRestore(report);
                // Every value is either not sent or skipped. The address is the only skip.
                EXPECT_EQ(counts.notSent + counts.skipped, int(file.values().size()));
                EXPECT_EQ(counts.skipped, 1) << "the address, not asked for";
            } else {
                const RegulatorRead r = read(1);
                EXPECT_EQ(r.stopped, TransferStop::DeviceGone);
                EXPECT_TRUE(r.goneAtOpening());
                // The status request is answered only when the device goes at the ident.
                EXPECT_EQ(r.answered, atIdent);
                EXPECT_TRUE(r.failed.empty());
            }
            line.ClosePort();
        }
    }
}

TEST_F(ParameterSets, ValuesARegulatorMustNotGetAreReportedAndNotSent) {
    ParameterSet file = saved(1);
    // Sensor type 7 is not in its list, the hysteresis gets the NaN bits 0x7FC00000, and the
    // program number is 5. Each is reported as Invalid and never sent.
    for (const SetValue& v : file.values()) {
        if (v.key() == "c1 SENS sens.sensorType")
            v.setBits(file.image, 7); // no such sensor type
        if (v.key() == "c2 HYST rego.hysteresis")
            v.setBits(file.image, 0x7FC00000); // NaN
        if (v.key() == "c1 C_PR programs.programNumber")
            v.setBits(file.image, 5);
    }
    const RestoreReport report = restore(2, file);
    ASSERT_EQ(report.notTaken.size(), 3u);
    for (const NotTaken& n : report.notTaken)
        EXPECT_EQ(n.reason, NotTaken::Reason::Invalid) << n.value.key();
    // The trailing blank matches only a write to exactly that variable and index, which is
    // followed by its value.
    EXPECT_FALSE(sent("write 6/0 "));
    EXPECT_FALSE(sent("write 14/1 "));
    EXPECT_FALSE(sent("write 26/0 "));
}

} // namespace

namespace {

// Counts the telegrams the link tries to send, also those the port refuses.
struct SentCounter final : LinkObserver {
    int sent = 0;
    void requestSent(std::span<const std::uint8_t>, bool) override { ++sent; }
    void replyJudged(std::span<const std::uint8_t>, const ExchangeResult&) override {}
};

struct StopCase {
    const char* name;
    TransferStop how;
    int after;        // values done when the stop comes
    bool now = false; // a stop that does not wait for the group's end
};

// Each StopCase stops a transfer once `after` values are done, either by request or by pulling the
// device. counter.sent is noted at that moment, so the tests can count the telegrams sent after
// the stop.
class TransfersThatStop : public ParameterSets, public ::testing::WithParamInterface<StopCase> {
protected:
    // Arms the stop: a request once `after` values are done, or the device pulled out then.
    void arm(const StopCase& c) {
        // Armed at a progress report, which comes between groups, so the stop falls on a group
        // boundary. The stop hook is then polled by the transfer.
        pacing.progress = [this, c](int done, int) {
            lastDone = done;
            if (done >= c.after && !armed) {
                armed = true;
                sentAtStop = counter.sent;
                if (c.how == TransferStop::DeviceGone)
                    ports->unplug("bus");
            }
        };
        if (c.how == TransferStop::Requested)
            pacing.stop = [this] { return armed; };
        // The progress hook is replaced so that it only tracks the count. Arming moves to a
        // write's pause, so the stop can come inside a group, and stopNow is polled there.
        if (c.now) {
            // Inside a group: armed at a write's pause once enough values are done.
            pacing.progress = [this](int done, int) { lastDone = done; };
            pacing.pause = [this, c](int ms) {
                clock.sleepMs(ms);
                if (lastDone >= c.after && !armed) {
                    armed = true;
                    sentAtStop = counter.sent;
                    if (c.how == TransferStop::DeviceGone)
                        ports->unplug("bus");
                }
            };
            if (c.how == TransferStop::Requested)
                pacing.stopNow = [this] { return armed; };
        }
    }
    SentCounter counter;
    bool armed = false;
    int sentAtStop = 0;
};

// The test checks what a restore reports when it stops part way.
TEST_P(TransfersThatStop, AWriteStopsBetweenGroupsAndReportsWhatWasWrittenAndWhatNot) {
    const StopCase c = GetParam();
    const ParameterSet file = saved(1);
    link.observers.add(counter);
    arm(c);
    const RestoreReport report = restore(2, file);
    EXPECT_EQ(report.stopped, c.how);
    EXPECT_FALSE(report.complete());
    // Nothing after the stop but, for a pulled device, the one telegram that found it gone.
    EXPECT_LE(counter.sent - sentAtStop, c.how == TransferStop::DeviceGone ? 1 : 0);
    EXPECT_GT(report.written, 0);
    EXPECT_FALSE(report.notSent.empty());
    const int total = int(file.values().size()) - report.skipped;
    // Each non-skipped value is written, not taken or not sent, exactly once.
    EXPECT_EQ(report.written + int(report.notTaken.size()) + int(report.notSent.size()), total);
    // Counted once each; a value acknowledged but cut off from its read-back was written.
    const RestoreCounts counts = CountRestore(report);
    EXPECT_EQ(counts.verified + counts.unverified + counts.notTaken + counts.notSent +
                  counts.skipped,
              int(file.values().size()));
    EXPECT_EQ(counts.notSent, int(report.notSent.size()));
    if (c.now) {
        // A stop inside a group leaves values acknowledged but not read back, which are counted as
        // unverified.
        EXPECT_GT(counts.unverified, 0);
    }
    // A requested stop never splits a group: everything sent was read back. One that cannot
    // wait leaves the group's sent values unread back, and says so.
    if (c.how == TransferStop::Requested && !c.now) {
        EXPECT_TRUE(report.notTaken.empty());
    }
    // Besides, only the write that found the device gone failed.
    int refused = 0;
    for (const NotTaken& n : report.notTaken) {
        refused += n.reason == NotTaken::Reason::Refused ? 1 : 0;
        EXPECT_NE(n.reason, NotTaken::Reason::Differs) << n.value.key();
    }
    EXPECT_LE(refused, c.how == TransferStop::DeviceGone ? 1 : 0);
}

// A read stops between values. Armed inside a program table, it may finish the table, up to 40
// more telegrams. At most the one value cut off fails.
TEST_P(TransfersThatStop, AReadStopsAtTheNextValueAndCountsWhatItDidNotRead) {
    const StopCase c = GetParam();
    link.observers.add(counter);
    arm(c);
    const RegulatorRead r = read(1);
    EXPECT_EQ(r.stopped, c.how);
    // A read stops between values and between program tables (armed inside one: its rest).
    EXPECT_LE(counter.sent - sentAtStop, c.how == TransferStop::DeviceGone ? 1 : c.now ? 40 : 0);
    EXPECT_GT(r.notRead, 0);
    EXPECT_LE(r.failed.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    StopCases, TransfersThatStop,
    ::testing::Values(StopCase{"UserOrShutdownEarly", TransferStop::Requested, 3},
                      StopCase{"UserOrShutdownInTheTables", TransferStop::Requested, 200},
                      StopCase{"DeviceGoneEarly", TransferStop::DeviceGone, 3},
                      StopCase{"DeviceGoneInTheTables", TransferStop::DeviceGone, 200},
                      StopCase{"ShutdownInTheTables", TransferStop::Requested, 200, true},
                      StopCase{"DeviceGoneInsideAGroup", TransferStop::DeviceGone, 20, true}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

} // namespace
