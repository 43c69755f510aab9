/*
 * Simulates a four-circuit regulator answering on a serial bus. answerImpl checks a telegram's
 * framing, destination address and checksum, then serves identification, version, variable read
 * and write, measured values and record values; an empty reply means no answer. Reads and writes
 * go through locate, which maps a variable number, width type and indices to a field of params_,
 * globals_ or the record state. The four ProcessLoops tick once per simulated second, driven from
 * microseconds by advanceTo. Every recordInterval_ seconds tick stores each circuit's measured
 * value in a ring. handle wraps answerImpl and then alters the reply according to the configured
 * faults.
 */
#include "model/station.h"

#include "buslink/frame.h"
#include "buslink/services.h"
#include "text/cp1250.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vexa04 {

namespace {

constexpr std::uint8_t kFcReplyData = 0x08; // function code of every data reply
constexpr std::uint8_t kFcAckTaken = 0x00;
// Width of each text field in the full identification block.
constexpr std::size_t kIdentFieldSize = 32;
constexpr std::int64_t kHistorySeconds = 3000; // warm-up run: a full record at 10 s
// Seven days in seconds, the most advanceTo simulates in one catch-up.
constexpr std::int64_t kMaxCatchUpSeconds = 7 * 24 * 3600;

// The first data byte of a long telegram, which selects the service.
enum Service : std::uint8_t {
    kIdent = 0,
    kRead = 1,
    kWrite = 2,
    kMeasurements = 3,
    kVersion = 4,
    kRecordValue = 7,
};

// The processes behind the four circuits: a furnace, a water heater, an oven and a chiller.
constexpr std::array<Plant, 4> kPlants{{
    {20, 400, 400, 0, {}},
    {20, 120, 180, 0, {}},
    {20, 150, 250, 0, {}},
    {30, 40, 300, 0, {}},
}};

// Cuts to 32 bytes and pads with NUL bytes. For example, "SN 0401-1005" becomes 12 characters
// followed by 20 zeros.
std::string Padded(const std::string& text) {
    std::string s = text.substr(0, kIdentFieldSize);
    s.resize(kIdentFieldSize, '\0');
    return s;
}

// Little-endian, lowest byte first; only the low `width` bytes of `value` are written.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu));
}

// Reads `width` little-endian bytes; the caller must have checked that `in` holds that many.
std::uint32_t GetLe(std::span<const std::uint8_t> in, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= std::uint32_t{in[static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

// Byte types take 1 byte, plain and indexed words 2, and every other type 4.
int WidthOf(VarType type) {
    switch (type) {
    case VarType::Byte:
        return 1;
    case VarType::Word:
    case VarType::IndexedWord:
        return 2;
    default:
        return 4;
    }
}

// Only these five type codes are served; a request with any other code gets no answer.
bool KnownType(std::uint8_t t) {
    return t == 0x00 || t == 0x01 || t == 0x03 || t == 0x11 || t == 0x13;
}

bool Indexed(VarType type) {
    return type == VarType::IndexedWord || type == VarType::IndexedDword;
}

// Highest value a byte variable takes (the lists and clock fields of the regulator).
int ByteMaximum(std::uint8_t variable, std::uint8_t index) {
    switch (variable) {
    case 6:
    case 10:
        return 2;
    case 11:
        return 3;
    case 12:
        return 4;
    case 15:
    case 33:
    case 34:
    case 35:
        return 1;
    case 24:
        // Variable 24 is shared by several regulator-wide settings. Only its byte-typed indices 0
        // and 3 reach this check.
        return index == 0 ? 15 : 127; // filter, station address
    case 25:
        return 3;
    case 26:
    case 42:
    case 45:
        return 4;
    case 37:
    case 41:
    case 44:
        return 59;
    case 38:
    case 40:
    case 43:
        return 23;
    case 39:
        return 31;
    default:
        return 255;
    }
}

// Fills every circuit with a complete factory set: its base setpoint, range, alarms and control
// type. Each circuit also gets five programs of ramp, jump and heating-curve tables, then a few
// per-circuit tuning values.
void SetDefaults(std::array<CircuitParams, 4>& params) {
    struct Base {
        float setpoint, start, end, alarmLow, alarmHigh;
        std::uint8_t control, heatCool, dp;
    };
    constexpr std::array<Base, 4> kBase{{
        {120, 0, 400, 100, 140, kPidi, 0, 1},
        {65, 0, 150, 50, 80, kOnOff, 0, 1},
        {85, 0, 200, 70, 100, kProi, 0, 1},
        {12, -50, 50, 5, 18, kPid3, 1, 2},
    }};
    for (std::size_t c = 0; c < 4; ++c) {
        CircuitParams& p = params[c];
        const Base& b = kBase[c];
        p = CircuitParams{};
        p.inputAssignment = static_cast<std::uint8_t>(c);
        p.controlType = b.control;
        p.heatCool = b.heatCool;
        p.decimalPoint = b.dp;
        p.rangeStart = b.start;
        p.rangeEnd = b.end;
        p.alarmLow = b.alarmLow;
        p.alarmHigh = b.alarmHigh;
        // Heating circuits raise the setpoint by 10 per program, and the cooling one lowers it by
        // 2. Circuit 4 therefore gets 12, 10, 8, 6 and 4.
        const float step = b.heatCool ? -2.0f : 10.0f;
        for (std::size_t prog = 0; prog < kPrograms; ++prog) {
            const float sp = b.setpoint + step * static_cast<float>(prog);
            p.programSetpoint[prog] = sp;
            // Four segments: up in two steps, hold, back down; the rest empty.
            const std::array<float, 4> temps{sp * 0.5f, sp, sp, sp * 0.4f};
            // Minutes per segment. Jump segments get half of each: 5, 10, 15 and 10.
            const std::array<std::int16_t, 4> times{10, 20, 30, 20};
            for (std::size_t i = 0; i < temps.size(); ++i) {
                p.rampTemperature[prog][i] = temps[i];
                p.rampTime[prog][i] = times[i];
                p.jumpTemperature[prog][i] = temps[i];
                p.jumpTime[prog][i] = static_cast<std::int16_t>(times[i] / 2);
            }
            for (std::size_t i = 0; i < kCurvePoints; ++i) {
                // Air points −20, −10, 0, 10 and 20, with water falling 10 per point from 75 and
                // raised by 2 per program.
                p.curveAir[prog][i] = -20.0f + 10.0f * static_cast<float>(i);
                p.curveWater[prog][i] =
                    75.0f - 10.0f * static_cast<float>(i) + 2.0f * static_cast<float>(prog);
            }
        }
    }
    params[0].gainPid = 6;
    params[0].integral = 200;
    params[0].derivative = 20;
    params[1].hysteresis = 2;
    params[2].gainProi = 8;
    params[2].powerShift = 25;
    params[2].period = 20;
    params[3].gainPid = 8;
    params[3].integral = 300;
    params[3].derivative = 5;
    params[3].servoTime = 90;
    params[3].hysteresis = 0.5f;
}

// Whether an indexed write of `variable` to `program` changes the RAMP or JUMP program the
// circuit is running.
bool RunsTimedProgram(const CircuitParams& p, std::uint8_t variable, std::uint8_t program) {
    // Only a write to the selected program's table of the active profile type counts.
    if (program != p.programNumber)
        return false;
    return (p.profileType == kRamp && (variable == 27 || variable == 28)) ||
           (p.profileType == kJump && (variable == 29 || variable == 30));
}

} // namespace

std::string DefaultTypeText() {
    return rk50::Utf8ToCp1250("VEXA 04 regulátor 4 okruhy");
}

// The constructor cuts the result to 32 bytes.
std::string DefaultVersionText(const std::string& firmware) {
    return "Ver.1.30 " + firmware;
}

// Addresses are taken modulo 128, so 130 becomes station 2.
Vexa04Station::Vexa04Station(StationConfig config)
    : config_(std::move(config)), address_(static_cast<std::uint8_t>(config_.address & 0x7Fu)) {
    typeText_ = config_.typeText.empty() ? DefaultTypeText() : config_.typeText;
    versionText_ =
        config_.versionText.empty() ? DefaultVersionText(config_.firmware) : config_.versionText;
    typeText_ = typeText_.substr(0, kIdentFieldSize);
    versionText_ = versionText_.substr(0, kIdentFieldSize);

    SetDefaults(params_);
    for (std::size_t c = 0; c < 4; ++c) {
        Plant plant = kPlants[c];
        // A configured plant replaces the built-in one but keeps that circuit's ambient, for
        // example 30 for circuit 4.
        if (const auto& own = config_.plants[c]) {
            const double ambient = plant.ambient;
            plant = *own;
            plant.ambient = ambient;
        }
        // The seed depends on address and circuit, so stations and circuits get different noise.
        loops_[c] = ProcessLoop(plant, 0x9E37u * (address_ + 1u) + 7u * static_cast<unsigned>(c));
    }
    // Holding comes before the warm-up, so the warm-up already runs on the held value.
    if (config_.processValue) {
        for (ProcessLoop& loop : loops_)
            loop.hold(*config_.processValue);
    }
    // The warm-up ticks before any clock anchoring. advanceTo later anchors to the resulting
    // seconds_, so they are kept, not repeated.
    if (config_.history) {
        for (std::int64_t s = 0; s < kHistorySeconds; ++s)
            tick();
    }
}

// The first call only anchors the microsecond clock to the current simulated second; later calls
// tick until the whole seconds elapsed since then are simulated.
void Vexa04Station::advanceTo(std::int64_t us) {
    if (!anchored_) {
        anchored_ = true;
        epochUs_ = us;
        anchorSeconds_ = seconds_;
        return;
    }
    // Times before the anchor are ignored. A clock that goes back but stays after the anchor gives
    // a target below seconds_ and no ticks, so simulated time never rewinds.
    if (us < epochUs_)
        return;
    const std::int64_t target = anchorSeconds_ + (us - epochUs_) / 1'000'000;
    // Moving the anchor forward permanently drops the excess. For example, a target 1,000,000 s
    // ahead moves the anchor by 395,200, and only 604,800 s are simulated.
    if (target - seconds_ > kMaxCatchUpSeconds) {
        // A clock jump this large is not worth simulating second by second.
        anchorSeconds_ += target - seconds_ - kMaxCatchUpSeconds;
    }
    const std::int64_t bounded = anchorSeconds_ + (us - epochUs_) / 1'000'000;
    while (seconds_ < bounded)
        tick();
}

// Setpoints come from seconds_ before it advances, so a program's timing counts from the second of
// restartProgram.
void Vexa04Station::tick() {
    for (std::size_t c = 0; c < 4; ++c) {
        const double sp = effectiveSetpoint(static_cast<int>(c));
        loops_[c].step(params_[c], sp, seconds_, globals_.filter);
    }
    ++seconds_;
    // An interval of 0 turns recording off. Each sample stores the measured value shown after this
    // second's step.
    if (recordInterval_ > 0 && ++secondsSinceSample_ >= recordInterval_) {
        secondsSinceSample_ = 0;
        for (std::size_t c = 0; c < 4; ++c)
            record_[c][writePosition_] = loops_[c].reading().measuredValue;
        ++writePosition_; // a ring of 256: wraps from 255 to 0
    }
}

float Vexa04Station::effectiveSetpoint(int circuit) const {
    const CircuitParams& p = params_[static_cast<std::size_t>(circuit)];
    // Program numbers above 4 use program 5, as locate does for variable 3.
    const std::size_t prog = std::min<std::size_t>(p.programNumber, kPrograms - 1);
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    const float plain = finite(p.programSetpoint[prog]);
    const std::size_t ci = static_cast<std::size_t>(circuit);

    if (p.profileType == kRamp || p.profileType == kJump) {
        const bool ramp = p.profileType == kRamp;
        const auto& temps = ramp ? p.rampTemperature[prog] : p.jumpTemperature[prog];
        const auto& times = ramp ? p.rampTime[prog] : p.jumpTime[prog];
        // Segment times are minutes; a segment without time ends the program, which then
        // holds its last temperature.
        double minutes = static_cast<double>(seconds_ - programStart_[ci]) / 60.0;
        // RAMP runs linearly from the value at program start to each segment's temperature over
        // that segment's minutes, while JUMP takes the temperature at once. Example: start 20 and
        // segments 60/10 and 120/20 give 40 at minute 5 and 75 at minute 15.
        double from = programStartValue_[ci];
        double last = plain;
        // A zero or negative time ends the table. If the first segment already has none, the plain
        // setpoint holds.
        for (std::size_t i = 0; i < kSegments && times[i] > 0; ++i) {
            const double to = finite(temps[i]);
            const double len = times[i];
            if (minutes < len)
                return static_cast<float>(ramp ? from + (to - from) * minutes / len : to);
            minutes -= len;
            from = to;
            last = to;
        }
        return static_cast<float>(last);
    }
    if (p.profileType == kEtrm) {
        // Water temperature from the outdoor air along the program's curve.
        const double day = static_cast<double>(seconds_ % 86400) / 86400.0;
        // The air temperature swings between −3 and 13 over each 86,400 simulated seconds, peaking
        // a quarter day in.
        const double air = 5.0 + 8.0 * std::sin(2.0 * std::numbers::pi * day);
        std::array<std::pair<double, double>, kCurvePoints> pts{};
        for (std::size_t i = 0; i < kCurvePoints; ++i)
            pts[i] = {finite(p.curveAir[prog][i]), finite(p.curveWater[prog][i])};
        // Points are sorted by air temperature, so the table may be given in any order. Beyond
        // either end, the end point's water temperature holds.
        std::sort(pts.begin(), pts.end());
        if (air <= pts.front().first)
            return static_cast<float>(pts.front().second);
        for (std::size_t i = 1; i < kCurvePoints; ++i) {
            if (air <= pts[i].first) {
                const double span = pts[i].first - pts[i - 1].first;
                // Example with the defaults of program 1: air 5 lies between 0 (55) and 10 (45),
                // giving 50. Points with equal air take the later one's water value.
                const double f = span > 0 ? (air - pts[i - 1].first) / span : 1.0;
                return static_cast<float>(pts[i - 1].second +
                                          f * (pts[i].second - pts[i - 1].second));
            }
        }
        return static_cast<float>(pts.back().second);
    }
    return plain;
}

// Restarts the circuit's RAMP or JUMP timing from now and from its last shown measurement.
void Vexa04Station::restartProgram(int circuit) {
    const std::size_t c = static_cast<std::size_t>(circuit);
    programStart_[c] = seconds_;
    programStartValue_[c] = loops_[c].reading().measuredValue;
}

// Circuit numbers are taken modulo 4 here and in the two functions below; record slots are taken
// modulo 256.
CircuitReading Vexa04Station::reading(int circuit) const {
    return loops_[static_cast<std::size_t>(circuit & 3)].reading();
}

float Vexa04Station::recordValue(int circuit, int slot) const {
    return record_[static_cast<std::size_t>(circuit & 3)][static_cast<std::size_t>(slot & 0xFF)];
}

void Vexa04Station::setProcessTemperature(int circuit, double temperature) {
    loops_[static_cast<std::size_t>(circuit & 3)].setTemperature(temperature);
}

// ---- device variables ----

Vexa04Station::Slot Vexa04Station::locate(VarType type, std::uint8_t variable, std::uint8_t i1,
                                          std::uint8_t i2, std::uint8_t i3) {
    // Returns a pointer to the field, its width and whether it holds a float. An empty slot means
    // there is no such variable for this type and these indices. For indexed types, i1 is the
    // circuit, i2 the table cell and i3 the program.
    const int width = WidthOf(type);
    if (Indexed(type)) {
        if (i1 > 3 || i3 >= kPrograms)
            return {};
        CircuitParams& p = params_[i1];
        const std::size_t cell = i2;
        const std::size_t prog = i3;
        if (type == VarType::IndexedDword) {
            switch (variable) {
            case 3:
                // Indexed access to the program setpoints uses cell 0 only.
                return cell == 0 ? Slot{&p.programSetpoint[prog], width, true} : Slot{};
            case 27:
                return cell < kSegments ? Slot{&p.rampTemperature[prog][cell], width, true}
                                        : Slot{};
            case 29:
                return cell < kSegments ? Slot{&p.jumpTemperature[prog][cell], width, true}
                                        : Slot{};
            case 31:
                return cell < kCurvePoints ? Slot{&p.curveWater[prog][cell], width, true} : Slot{};
            case 32:
                return cell < kCurvePoints ? Slot{&p.curveAir[prog][cell], width, true} : Slot{};
            default:
                return {};
            }
        }
        // Only the time tables are indexed words.
        switch (variable) {
        case 28:
            return cell < kSegments ? Slot{&p.rampTime[prog][cell], width, false} : Slot{};
        case 30:
            return cell < kSegments ? Slot{&p.jumpTime[prog][cell], width, false} : Slot{};
        default:
            return {};
        }
    }

    // Plain accesses: the regulator-wide variables first.
    if (variable == 24) {
        // For variable 24, i1 selects one regulator-wide setting, not a circuit. A written address
        // applies to the next telegram.
        if (type == VarType::Byte && i1 == 0)
            return {&globals_.filter, width, false};
        if (type == VarType::Byte && i1 == 3)
            return {&address_, width, false};
        if (type == VarType::Word && i1 == 1)
            return {&globals_.password1, width, false};
        if (type == VarType::Word && i1 == 2)
            return {&globals_.password2, width, false};
        return {};
    }
    // Writing the write position moves where the next record sample lands.
    if (variable == 46) {
        if (type == VarType::Byte && i1 == 0)
            return {&writePosition_, width, false};
        if (type == VarType::Word && i1 == 1)
            return {&recordInterval_, width, false};
        return {};
    }
    // Past this point i1 is the circuit. A variable asked for with the wrong width type finds no
    // slot.
    if (i1 > 3)
        return {};
    CircuitParams& p = params_[i1];
    if (type == VarType::Dword) {
        switch (variable) {
        case 3: // the setpoint of the active program (the one setpoint of older firmware)
            return {&p.programSetpoint[std::min<std::size_t>(p.programNumber, kPrograms - 1)],
                    width, true};
        case 4:
            return {&p.alarmLow, width, true};
        case 5:
            return {&p.alarmHigh, width, true};
        case 7:
            return {&p.rangeShift, width, true};
        case 8:
            return {&p.rangeStart, width, true};
        case 9:
            return {&p.rangeEnd, width, true};
        case 14:
            return {&p.hysteresis, width, true};
        case 16:
            return {&p.gainProi, width, true};
        case 17:
            return {&p.powerShift, width, true};
        case 18:
            return {&p.gainPid, width, true};
        case 21:
            return {&p.sampling, width, true};
        case 22:
            return {&p.integral, width, true};
        case 23:
            return {&p.derivative, width, true};
        default:
            return {};
        }
    }
    if (type == VarType::Word) {
        switch (variable) {
        case 13:
            return {&p.action, width, false};
        case 19:
            return {&p.servoTime, width, false};
        case 20:
            return {&p.period, width, false};
        default:
            return {};
        }
    }
    // The remaining plain accesses, byte types, select one of the circuit's one-byte settings.
    std::uint8_t* b = nullptr;
    switch (variable) {
    case 6:
        b = &p.sensorType;
        break;
    case 10:
        b = &p.decimalPoint;
        break;
    case 11:
        b = &p.inputAssignment;
        break;
    case 12:
        b = &p.controlType;
        break;
    case 15:
        b = &p.heatCool;
        break;
    case 25:
        b = &p.profileType;
        break;
    case 26:
        b = &p.programNumber;
        break;
    case 33:
        b = &p.standby;
        break;
    case 34:
        b = &p.hold;
        break;
    case 35:
        b = &p.run;
        break;
    case 36:
        b = &p.reserved36;
        break;
    case 37:
        b = &p.startMinute;
        break;
    case 38:
        b = &p.startHour;
        break;
    case 39:
        b = &p.startDay;
        break;
    case 40:
        b = &p.hour1;
        break;
    case 41:
        b = &p.minute1;
        break;
    case 42:
        b = &p.curve1;
        break;
    case 43:
        b = &p.hour2;
        break;
    case 44:
        b = &p.minute2;
        break;
    case 45:
        b = &p.curve2;
        break;
    default:
        return {};
    }
    return {b, width, false};
}

bool Vexa04Station::readVariable(VarType type, std::uint8_t variable, std::uint8_t i1,
                                 std::uint8_t i2, std::uint8_t i3, std::uint32_t& value) const {
    // locate is not const only because it also serves writes; this path only copies from the slot.
    const Slot s = const_cast<Vexa04Station*>(this)->locate(type, variable, i1, i2, i3);
    if (!s.ptr)
        return false;
    // The field's bytes are zero-extended, so a float is returned as its raw bit pattern.
    if (s.width == 1) {
        std::uint8_t v = 0;
        std::memcpy(&v, s.ptr, 1);
        value = v;
    } else if (s.width == 2) {
        std::uint16_t v = 0;
        std::memcpy(&v, s.ptr, 2);
        value = v;
    } else {
        std::uint32_t v = 0;
        std::memcpy(&v, s.ptr, 4);
        value = v;
    }
    return true;
}

WriteResult Vexa04Station::writeVariable(VarType type, std::uint8_t variable, std::uint8_t i1,
                                         std::uint8_t i2, std::uint8_t i3, std::uint32_t value) {
    // Before storing, the value is range-checked against the slot's width and, for bytes, against
    // ByteMaximum.
    const Slot s = locate(type, variable, i1, i2, i3);
    if (!s.ptr)
        return WriteResult::UnknownVariable;
    if (s.width == 1) {
        // Example: control type 5 is refused, since variable 12 takes at most 4.
        if (value > 0xFFu || static_cast<int>(value) > ByteMaximum(variable, i1))
            return WriteResult::OutOfRange;
        const auto v = static_cast<std::uint8_t>(value);
        std::memcpy(s.ptr, &v, 1);
    } else if (s.width == 2) {
        // A word is stored as its 16 raw bits, so 0xFFFF in a signed field reads back as −1.
        if (value > 0xFFFFu)
            return WriteResult::OutOfRange;
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(s.ptr, &v, 2);
    } else {
        // A regulator has no use for NaN or infinity in a setting.
        if (s.isFloat && !std::isfinite(rk50::FloatFromBits(value)))
            return WriteResult::OutOfRange;
        std::memcpy(s.ptr, &value, 4);
    }
    // Changing the profile type, the program number or run restarts the program timing, even when
    // the value is unchanged.
    if (!Indexed(type)) {
        if (variable == 25 || variable == 26 || variable == 35)
            restartProgram(i1);
        // A new recording interval starts counting from this second.
        if (variable == 46 && i1 == 1)
            secondsSinceSample_ = 0;
    } else if (RunsTimedProgram(params_[i1], variable, i3)) {
        // A running program that is written anew runs the new table from its start.
        restartProgram(i1);
    }
    return WriteResult::Stored;
}

// ---- telegrams ----

std::vector<std::uint8_t> Vexa04Station::dataReply(std::uint8_t pc,
                                                   std::span<const std::uint8_t> data) const {
    // Long reply: SD2, length, length, SD2, PC address, own address, function code, data,
    // checksum, end byte.
    std::vector<std::uint8_t> r;
    // The length covers the addresses, the function code and the data. One data byte gives 4, and
    // the frame has 10 bytes.
    const auto le = static_cast<std::uint8_t>(3 + data.size());
    r.reserve(data.size() + 9);
    r.insert(r.end(), {rk50::kSd2, le, le, rk50::kSd2, pc, address_, kFcReplyData});
    r.insert(r.end(), data.begin(), data.end());
    // The checksum covers everything from the PC address to the end of the data.
    r.push_back(rk50::FoldChecksum(rk50::ByteSum(std::span(r).subspan(4))));
    r.push_back(rk50::kEd);
    return r;
}

std::vector<std::uint8_t> Vexa04Station::shortReply(std::uint8_t pc, std::uint8_t from,
                                                    std::uint8_t fc) {
    // Six bytes: start, destination, source, function code, checksum of those three, end.
    return {rk50::kSd1, pc, from, fc, rk50::FoldChecksum(std::uint32_t{pc} + from + fc), rk50::kEd};
}

std::vector<std::uint8_t> Vexa04Station::answer(std::span<const std::uint8_t> telegram) {
    return answerImpl(telegram, false);
}

std::vector<std::uint8_t> Vexa04Station::answerImpl(std::span<const std::uint8_t> t,
                                                    bool refuseWrites) {
    // A short telegram: only the status request is known.
    if (t.size() == 6 && t[0] == rk50::kSd1) {
        // Byte 1 must be this station, and byte 2, the sender, becomes the reply's destination.
        const bool ok = t[1] == address_ && t[3] == rk50::kFcStatus && t[5] == rk50::kEd &&
                        t[4] == rk50::FoldChecksum(std::uint32_t{t[1]} + t[2] + t[3]);
        return ok ? shortReply(t[2], address_, kFcAckTaken) : std::vector<std::uint8_t>{};
    }
    if (t.size() < 10 || t[0] != rk50::kSd2)
        return {};
    const std::size_t le = t[1];
    // Together with the 10-byte minimum, these checks make the length at least 4, so `data` holds
    // at least the service byte.
    if (t.size() != le + 6 || t[2] != le || t[3] != rk50::kSd2 || t[5 + le] != rk50::kEd ||
        t[4] != address_)
        return {};
    const std::uint8_t pc = t[5];
    const std::uint8_t fc = t[6];
    const auto summed = t.subspan(4, le);
    const auto data = t.subspan(7, le - 3);
    const std::uint8_t fcs = t[4 + le];
    // Both checksum rules are worked out because which one the telegram must meet depends on the
    // service.
    const bool foldOk = fcs == rk50::FoldChecksum(rk50::ByteSum(summed));
    const bool plainOk = fcs == rk50::PlainChecksum(summed);

    switch (data[0]) {
    case kIdent: {
        if (fc != rk50::kFcRequestReply || data.size() != 1)
            return {};
        // The identification and device-type requests are the same bytes but for the checksum
        // rule. When both rules give the same sum they cannot be told apart: a station with
        // the full block answers with it, an older one with its type text.
        if (config_.ident == IdentMode::Full && foldOk) {
            // The full block has a leading zero byte, then serial, type and version, each in a
            // 32-byte field: 97 bytes.
            std::string block(1, '\0');
            block += Padded("SN 0401-" + std::to_string(1000 + address_));
            block += Padded(typeText_);
            block += Padded(versionText_);
            return dataReply(
                pc, std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
        }
        // Without full identification, or when the fold rule fails, only the plain rule is
        // accepted.
        if (!plainOk)
            return {};
        return dataReply(pc, std::span(reinterpret_cast<const std::uint8_t*>(typeText_.data()),
                                       typeText_.size()));
    }
    case kVersion:
        if (fc != rk50::kFcRequestReply || data.size() != 1 || !plainOk)
            return {};
        return dataReply(pc, std::span(reinterpret_cast<const std::uint8_t*>(versionText_.data()),
                                       versionText_.size()));
    default:
        break;
    }
    // Every other service needs the fold rule.
    if (!foldOk)
        return {};

    switch (data[0]) {
    case kRead: {
        if (fc != rk50::kFcRequestReply || data.size() < 4 || !KnownType(data[1]))
            return {};
        const auto type = static_cast<VarType>(data[1]);
        // A plain read is service, type, variable and circuit; an indexed one adds cell and
        // program.
        const std::size_t expected = Indexed(type) ? 6 : 4;
        if (data.size() != expected)
            return {};
        std::uint32_t value = 0;
        const std::uint8_t i2 = Indexed(type) ? data[4] : 0;
        const std::uint8_t i3 = Indexed(type) ? data[5] : 0;
        if (!readVariable(type, data[2], data[3], i2, i3, value))
            return {}; // an unknown variable, index or width gets no answer
        // The reply echoes the service byte and then gives the value in the type's width.
        std::vector<std::uint8_t> out{kRead};
        PutLe(out, value, WidthOf(type));
        return dataReply(pc, out);
    }
    case kWrite: {
        if (fc != rk50::kFcWrite || data.size() < 4 || !KnownType(data[1]))
            return {};
        const auto type = static_cast<VarType>(data[1]);
        const int width = WidthOf(type);
        const std::size_t head = Indexed(type) ? 6 : 4;
        if (data.size() != head + static_cast<std::size_t>(width))
            return {};
        // Refusing comes only after the telegram is found well-formed; malformed writes still get
        // no answer.
        if (refuseWrites)
            return shortReply(pc, address_, rk50::kFcRefused);
        const std::uint8_t from = address_; // a new station address applies after this ack
        const std::uint8_t i2 = Indexed(type) ? data[4] : 0;
        const std::uint8_t i3 = Indexed(type) ? data[5] : 0;
        // A refused write still gets a short reply, with the refused code, where a bad read gets
        // none.
        const WriteResult r =
            writeVariable(type, data[2], data[3], i2, i3, GetLe(data.subspan(head), width));
        return shortReply(pc, from, r == WriteResult::Stored ? kFcAckTaken : rk50::kFcRefused);
    }
    case kMeasurements: {
        if (fc != rk50::kFcRequestReply || data.size() != 1)
            return {};
        std::vector<std::uint8_t> out{kMeasurements};
        // Four records of 11 bytes each, 45 data bytes with the service byte: status, output,
        // setpoint, relay and measured value.
        for (int c = 3; c >= 0; --c) { // circuit 4 first
            const CircuitReading r = reading(c);
            out.push_back(r.status);
            out.push_back(r.outputPercent);
            PutLe(out, rk50::BitsFromFloat(r.setpoint), 4);
            out.push_back(r.relayOn);
            PutLe(out, rk50::BitsFromFloat(r.measuredValue), 4);
        }
        return dataReply(pc, out);
    }
    case kRecordValue: {
        // The request must carry a zero byte, a circuit from 0 to 3 and a slot.
        if (fc != rk50::kFcRequestReply || data.size() != 4 || data[1] != 0 || data[2] > 3)
            return {};
        std::vector<std::uint8_t> out{kRecordValue};
        PutLe(out, rk50::BitsFromFloat(recordValue(data[2], data[3])), 4);
        return dataReply(pc, out);
    }
    default:
        return {}; // services this regulator does not know get no answer
    }
}

ReplyPlan Vexa04Station::handle(std::span<const std::uint8_t> telegram) {
    const StationFaults& f = config_.faults;
    // A silent station sends nothing, not even for telegrams it would refuse.
    if (f.silent)
        return {};
    ReplyPlan plan;
    plan.bytes = answerImpl(telegram, f.refuseWrites);
    std::vector<std::uint8_t>& b = plan.bytes;
    // Faults only alter a reply the station would have sent.
    if (b.empty())
        return plan;
    const bool shortForm = b[0] == rk50::kSd1;
    const std::size_t fcsAt = b.size() - 2;
    if (f.wrongAddress) {
        // Another station's address, with a checksum that fits it: only the address is wrong.
        const std::size_t at = shortForm ? 2 : 5;
        // The source address goes up by one modulo 128, so 127 becomes 0.
        b[at] = static_cast<std::uint8_t>((b[at] + 1) & 0x7F);
        // The checksum is worked out again over the same span as the normal reply; b[1] is the
        // long form's length.
        b[fcsAt] = rk50::FoldChecksum(
            rk50::ByteSum(std::span(b).subspan(shortForm ? 1 : 4, shortForm ? 3 : b[1])));
    }
    // Applied after the address change, so the two faults combine.
    if (f.badChecksum)
        b[fcsAt] = static_cast<std::uint8_t>(b[fcsAt] + 1);
    // Drops the end byte; extra bytes added below follow the shortened frame.
    if (f.truncated)
        b.pop_back();
    if (f.extraBytes)
        b.insert(b.end(), kFaultExtraBytes.begin(), kFaultExtraBytes.end());
    if (f.gap) {
        // The pause falls before the middle byte, never before the first. A 10-byte reply pauses
        // before byte 5.
        plan.gapBeforeIndex = std::max<std::size_t>(1, b.size() / 2);
        plan.gapUs = config_.gapUs;
    }
    if (f.babble)
        plan.babbleUs = kBabbleUs;
    return plan;
}

} // namespace vexa04
