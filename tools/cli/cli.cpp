/*
 * Turns the command-line words into an Options value and then runs the chosen command over a Link,
 * writing results to one stream and diagnostics to another. ParseArguments reads leading options
 * (trace, port, addresses, journal) until the first word that is not an option. That word names
 * the command, which takes its own operands; any word left over is an error. RunCommand sets the
 * station addresses on the link and then dispatches. Failed exchanges are reported through
 * Rejected, which reads the link's last exchange. Values travel as raw 32-bit patterns, and the
 * Format functions turn them back into text by width.
 */
#include "cli.h"
#include "trace.h"

#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/services.h"
#include "regulator/record_listing.h"
#include "system/port_options.h"
#include "system/port_settings.h"
#include "system/user_file.h"
#include "system/version.h"
#include "text/c_regional.h"
#include "text/cp1250.h"
#include "text/numfmt.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <ostream>
#include <sstream>
#include <system_error>

namespace rk50::cli {

namespace {

// Pairs the command-line spelling of a width with its Width value. indexed marks the widths that
// take three operands I1 I2 I3 instead of a single INDEX.
struct WidthName {
    std::string_view name;
    Width width;
    bool indexed;
};

// Lookup table for the width word after read or write. Order does not matter because FindWidth
// compares whole names. For example, "idword" finds Width::IDword with indexed true.
constexpr WidthName kWidths[] = {
    {"byte", Width::Byte, false},    {"word", Width::Word, false},  {"dword", Width::Dword, false},
    {"float", Width::Float, false},  {"iword", Width::IWord, true}, {"idword", Width::IDword, true},
    {"ifloat", Width::IFloat, true},
};

// Linear search by exact, case-sensitive match. It returns a pointer into the static table, or
// nullptr for an unknown word, which ParseArguments turns into an error message.
const WidthName* FindWidth(std::string_view name) {
    for (const WidthName& w : kWidths)
        if (w.name == name)
            return &w;
    return nullptr;
}

// Covers the same set as the indexed flag in kWidths. RunRead uses it to choose the indexed
// request inside the branches that word and dword widths share with their indexed forms.
bool IsIndexed(Width w) {
    return w == Width::IWord || w == Width::IDword || w == Width::IFloat;
}

// Cursor over the argument list. It holds a reference to args, so it must not outlive them. error
// keeps the message of the last failed operand so the caller can pass it to fail.
struct Parser {
    const std::vector<std::string>& args;
    std::size_t pos = 0;
    std::string error;

    bool more() const { return pos < args.size(); }

    // A byte-sized operand named `what` within [lo, hi].
    bool byteOperand(std::string_view what, long long lo, long long hi, std::uint8_t& out) {
        // A missing operand leaves pos unchanged and produces an error that names the operand.
        if (!more()) {
            error = "chybí " + std::string(what);
            return false;
        }
        // The word is consumed before it is checked, so a failed parse still advances pos. Every
        // caller stops at the first failure, so this never matters.
        const std::string& text = args[pos++];
        const auto v = ParseInteger(text, lo, hi);
        if (!v) {
            error = std::string(what) + " musí být číslo " + std::to_string(lo) + ".." +
                    std::to_string(hi) + ", ne '" + text + "'";
            return false;
        }
        // The narrowing cast cannot lose bits, because every caller passes an upper bound of at
        // most 255.
        out = static_cast<std::uint8_t>(*v);
        return true;
    }
};

} // namespace

// Prints one line per port: device name, a tab, then the description, both passed through
// PrintableText. An empty list prints nothing.
void PrintPorts(const std::vector<SerialPortInfo>& ports, std::ostream& out) {
    for (const SerialPortInfo& p : ports)
        out << PrintableText(p.device) << '\t' << PrintableText(p.description) << '\n';
}

// Builds the help text from literals plus BaudRateListText, whose indent argument matches the
// column of the option descriptions. The block about regional settings is chosen at compile time
// for Windows or other systems.
std::string UsageText() {
    return "Použití: rk50-cli [--device PATH | --com N] [--baud RATE] [--da ADDR] [--sa ADDR] "
           "[--trace [--show-passwords]] COMMAND [ARGS]\n"
           "\n"
           "Služby regulátoru VEXA 04 na sériové lince (8 datových bitů, sudá parita, 1 stop "
           "bit).\n"
           "\n"
           "Volby:\n"
           "  --device PATH   otevře toto sériové zařízení, nebo linku za převodníkem\n"
           "                  rfc2217://HOST:PORT či tcp://HOST:PORT\n"
           "  --com N         otevře COM N (1..8) podle mapy portů (výchozí 1)\n"
           "  --baud RATE     přenosová rychlost v Bd (výchozí 9600):\n"
           "                  " +
           BaudRateListText(7, "                  ") +
           "\n"
           "  --da ADDR       adresa stanice regulátoru, 0..127 (výchozí 0)\n"
           "  --sa ADDR       adresa stanice tohoto počítače, 0..127 (výchozí 0)\n"
           "  --trace         každý telegram s významem a verdiktem na standardní chybový "
           "výstup\n"
           "  --show-passwords  v --trace i hodnoty hesel HES1 a HES2 (jinak ***)\n"
           "  --journal FILE  deník změn v tomto souboru (výchozí $XDG_DATA_HOME/rk50/\n"
           "                  journal.jsonl, ve Windows %APPDATA%\\RK-50\\journal.jsonl)\n"
           "  --help          vypíše tento text\n"
           "  --version       vypíše verzi programu\n"
           "\n"
           "Příkazy:\n"
           "  status\n"
           "  ident                          dva řádky: text typu, text verze\n"
           "  type | version                 starší dotazy: jeden řádek, text\n"
           "  read byte|word|dword|float VAR INDEX\n"
           "  read iword|idword|ifloat VAR I1 I2 I3\n"
           "  write byte|word|dword|float VAR INDEX VALUE\n"
           "  write iword|idword|ifloat VAR I1 I2 I3 VALUE\n"
           "  measure                        čtyři řádky, okruhy 1..4: okruh měřená hodnota "
           "žádaná hodnota výstup relé\n"
           "  record-value CIRCUIT SLOT      hodnota záznamu okruhu CIRCUIT 1..4 v pozici SLOT "
           "0..255\n"
           "  record CIRCUIT [FILE]          výpis záznamu okruhu CIRCUIT 1..4, nejnovější "
           "hodnota první;\n"
           "                                 s FILE zapsaný do souboru (kódová stránka 1250, CR "
           "LF)\n"
           "  record-interval [SECONDS]      vypíše interval záznamu, nebo jej zapíše\n"
           "  scan [FIRST LAST]              adresy, které odpověděly, jedna na řádek\n"
           "  ports                          sériové porty tohoto počítače: název pro --device,\n"
           "                                 tabulátor, popis; port nepotřebuje\n"
           "  stats [FIRST LAST] [--count N] N dotazů na stav každé stanici (výchozí: stanice "
           "--da,\n"
           "                                 10), pak tabulka po stanicích\n"
           "  params save FILE [--with-passwords]\n"
           "                                 celé nastavení regulátoru do FILE (text UTF-8);\n"
           "                                 HES1 a HES2 jen s --with-passwords\n"
           "  params diff FILE [--with-address] [--with-passwords]\n"
           "                                 odlišné hodnoty, jedna na řádek: okruh (0 pro celý\n"
           "                                 regulátor), mnemonika, popis, hodnota v souboru,\n"
           "                                 hodnota v regulátoru ('-' ji regulátor nemá),\n"
           "                                 oddělené tabulátory; hodnota nepřečtená ani\n"
           "                                 napodruhé se neporovná a uvede se na standardní\n"
           "                                 chybový výstup; ADR_ jen s --with-address; hesla "
           "místo\n"
           "                                 hodnot jako (liší se), hodnoty jen s\n"
           "                                 --with-passwords\n"
           "  params load FILE [--with-address] [--with-passwords] [--force]\n"
           "                                 zapíše FILE do regulátoru a každou hodnotu přečte\n"
           "                                 zpět; ADR_ (zapsaná poslední), HES1 a HES2 jen na\n"
           "                                 požádání; --force zapíše do jiné varianty firmwaru,\n"
           "                                 co regulátor má\n"
           "  step --circuit C --to HODNOTA [--da N] [--seconds MAX] [--interval S] [--keep]\n"
           "       [--band PROCENT] [--out FILE.csv]\n"
           "                                 skok žádané hodnoty okruhu C 1..4: odezva se\n"
           "                                 zaznamenává každých S sekund (výchozí 1), dokud se\n"
           "                                 neustálí v pásmu (výchozí 2 % skoku) nebo neuplyne\n"
           "                                 MAX sekund (výchozí 600); pak se vrátí původní "
           "žádaná\n"
           "                                 hodnota (s --keep zůstane nová); vypíše ukazatele\n"
           "                                 odezvy, model procesu a ladění PID podle SIMC jako\n"
           "                                 řádky 'název hodnota jednotka'\n"
           "  analyze FILE.csv [--band PROCENT]\n"
           "                                 totéž pro uložený záznam odezvy\n"
           "  journal [--since T] [--until T] [--da N] [--device D] [--csv]\n"
           "                                 zápisy z deníku změn, nejstarší první: čas, stanice,\n"
           "                                 zařízení, okruh, mnemonika, před, odesláno, výsledek\n"
           "                                 (oddělené tabulátory); T je YYYY-MM-DD[THH:MM[:SS]]\n"
           "                                 místního času\n"
           "  journal verify                 ověří řetěz otisků deníku; 1 a první porušený\n"
           "                                 záznam, když byl záznam změněn, odebrán nebo "
           "přesunut\n"
           "  report --out FILE.pdf [--da N] [--reference SETFILE] [--since T] [--site TEXT]\n"
           "                                 servisní protokol regulátoru v PDF: identifikace,\n"
           "                                 všechny parametry a programy COMP, jak jsou právě\n"
           "                                 přečteny; se SETFILE odlišnosti od vzoru, s T\n"
           "                                 zápisy z deníku změn od T; TEXT je zákazník a\n"
           "                                 místo; kreslí jej program rk50-report\n"
           "\n"
           "Každý zápis do regulátoru se zaznamená do deníku změn; deník, který nelze zapsat,\n"
           "se ohlásí jednou a zápisy pokračují.\n"
           "\n"
#ifdef _WIN32
           "Datum, čas a desetinný oddělovač výpisu záznamu se řídí místním nastavením\n"
           "uživatele (Nastavení > Čas a jazyk > Oblast).\n"
           "Port s číslem nad 8 se otevře jménem: --device COM12.\n"
#else
           "Datum, čas a desetinný oddělovač výpisu záznamu se řídí LC_TIME a LC_NUMERIC.\n"
#endif
           "\n"
           "Hodnoty: byte 0..255; word a iword se vypisují se znaménkem (16 bitů) a berou\n"
           "-32768..65535; dword a idword bez znaménka (32 bitů); float a ifloat v nejkratším\n"
           "přesném tvaru s '.'.\n"
           "\n"
           "Návratový kód: 0 odpověď přijata, 1 odpověď odmítnuta nebo nepřišla, 2 chyba použití\n"
           "nebo portu;\n"
           "record: 1 když některé čtení selhalo (výpis se přesto vypíše nebo zapíše, s 0 za\n"
           "nepřečtené), 2 když FILE nelze zapsat.\n"
           "params: 0 uloženo / shodné / každá hodnota zapsána a zpět přečtena shodně; 1 bez\n"
           "odpovědi, selhalo čtení, hodnoty se liší, jiná varianta firmwaru nebo hodnota\n"
           "nepřijata; 2 chyba použití, portu nebo souboru (soubor, který nelze přečíst celý,\n"
           "nic neodešle).\n";
}

// Thin wrapper around ParseBoundedInteger, so its syntax and range rules apply. Every operand and
// address check in this file goes through it.
std::optional<long long> ParseInteger(std::string_view text, long long lo, long long hi) {
    return ParseBoundedInteger(text, lo, hi);
}

// Converts VALUE text into the 32-bit pattern that is sent, according to the width. nullopt means
// the text is not a valid value of that width.
std::optional<std::uint32_t> ParseValue(Width width, std::string_view text) {
    switch (width) {
    case Width::Byte:
        if (auto v = ParseInteger(text, 0, 255))
            return static_cast<std::uint32_t>(*v);
        return std::nullopt;
    case Width::Word:
    // Example: "-1" gives -1 & 0xFFFF = 65535, the same bits as typing 65535. "-32769" and "65536"
    // fail the range check.
    case Width::IWord:
        // Signed or unsigned, as the user thinks of the value; the same 16 bits travel.
        if (auto v = ParseInteger(text, -32768, 65535))
            return static_cast<std::uint32_t>(static_cast<std::uint16_t>(*v & 0xFFFF));
        return std::nullopt;
    case Width::Dword:
    case Width::IDword:
        // The upper bound is 2^32 - 1, so the cast never wraps. Unlike word, negative text is
        // rejected here rather than folded into the bit pattern.
        if (auto v = ParseInteger(text, 0, 4294967295LL))
            return static_cast<std::uint32_t>(*v);
        return std::nullopt;
    case Width::Float:
    case Width::IFloat: {
        // Empty text is rejected before from_chars is called.
        if (text.empty())
            return std::nullopt;
        float f = 0;
        // from_chars ignores the locale and requires the whole text to be consumed. It takes "1.5"
        // or "1e3", but a leading space or '+' stops the match at the first character. "inf" and
        // "nan" parse but then fail isfinite, and values out of float range set ec, so both are
        // rejected.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
        // Only finite numbers go to the regulator; a raw bit pattern can still be written
        // as a dword.
        if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(f))
            return std::nullopt;
        // The float is turned into the 32-bit pattern that a dword write sends unchanged.
        return BitsFromFloat(f);
    }
    }
    // Reached only for a Width value outside the listed enumerators.
    return std::nullopt;
}

// Works in two phases: options up to the command word, then the command and its operands. It
// returns either filled Options with an empty message, or no options and a message.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    Options o;
    Parser p{args, 0, {}};
    // Every error path returns through fail, so partly filled Options never reach the caller.
    auto fail = [&](std::string message) { return ParseResult{std::nullopt, std::move(message)}; };

    // Port options are collected here and checked as a whole by CheckPortOptions only after the
    // loop.
    PortOptions port;
    // Options come before the command, so that values such as -5 after it stay values.
    while (p.more()) {
        const std::string& arg = args[p.pos];
        // --help and --version return at once, so the words after them are never examined.
        if (arg == "--help" || arg == "-h") {
            o.command = Command::Help;
            return ParseResult{o, {}};
        }
        if (arg == "--version") {
            o.command = Command::ShowVersion;
            return ParseResult{o, {}};
        }
        if (arg == "--trace") {
            o.trace = true;
            ++p.pos;
            continue;
        }
        if (arg == "--show-passwords") {
            o.showPasswords = true;
            ++p.pos;
            continue;
        }
        // TakePortOption either consumes a port option (taken), reports a fault, or leaves the
        // word for the checks below.
        const PortOptionStep step = TakePortOption(args, p.pos, port);
        if (step.fault != PortOptionFault::None)
            return fail(PortOptionFaultText(step));
        if (step.taken)
            continue;
        // Any word starting with '-' that is not a long option, such as "-x", is rejected. Any
        // other word, including an empty one, ends the option phase and is taken as the command.
        // An empty word then fails as an unknown command.
        const std::optional<LongOption> split = SplitLongOption(arg);
        if (!split) {
            if (!arg.empty() && arg.front() == '-')
                return fail("neznámá volba '" + arg + "'");
            break;
        }
        // Only --da, --sa and --journal take a value at this point.
        if (split->name != "--da" && split->name != "--sa" && split->name != "--journal")
            return fail("neznámá volba '" + std::string(split->name) + "'");
        // The loop relies on this call to move p.pos past the option and its value, because the
        // loop itself does not advance here.
        const OptionWithValue option = TakeOptionValue(args, p.pos);
        if (option.missing)
            return fail("volba " + option.name + " potřebuje hodnotu");
        if (option.name == "--journal") {
            if (option.value.empty())
                return fail("volba --journal potřebuje soubor");
            o.journal = option.value;
            continue;
        }
        // --da and --sa share the same bound. The next line picks which field receives the value,
        // and a repeated option overwrites the earlier one.
        const auto v = ParseInteger(option.value, 0, kBusAddresses - 1);
        if (!v)
            return fail(option.name + " musí být adresa stanice 0..127, ne '" + option.value + "'");
        (option.name == "--da" ? o.da : o.sa) = static_cast<std::uint8_t>(*v);
    }
    // Runs only after all options are read, so it sees every port option given.
    if (const PortOptionStep both = CheckPortOptions(port); both.fault != PortOptionFault::None)
        return fail(PortOptionFaultText(both));
    o.device = port.device;
    o.com = port.com;
    o.baud = port.baud;
    // A line with options but no command, such as "--trace" alone, fails here.
    if (!p.more())
        return fail("chybí příkaz");

    const std::string command = args[p.pos++];
    if (command == "status") {
        o.command = Command::Status;
    } else if (command == "ident") {
        o.command = Command::Ident;
    } else if (command == "type") {
        o.command = Command::Type;
    } else if (command == "version") {
        o.command = Command::Version;
    } else if (command == "measure") {
        o.command = Command::Measure;
    } else if (command == "read" || command == "write") {
        o.command = command == "read" ? Command::Read : Command::Write;
        if (!p.more())
            return fail(command + " potřebuje šířku: byte, word, dword, float, iword, idword nebo "
                                  "ifloat");
        // The width word is looked up before it is consumed, so the error message can quote it.
        const WidthName* w = FindWidth(args[p.pos]);
        if (!w)
            return fail("neznámá šířka '" + args[p.pos] + "'");
        ++p.pos;
        o.width = w->width;
        if (!p.byteOperand("VAR", 0, 255, o.variable))
            return fail(p.error);
        // Indexed widths fill index[0..2] from I1 I2 I3. The others fill only index[0] from INDEX
        // and leave index[1] and index[2] at their Options defaults.
        if (w->indexed) {
            if (!p.byteOperand("I1", 0, 255, o.index[0]) ||
                !p.byteOperand("I2", 0, 255, o.index[1]) ||
                !p.byteOperand("I3", 0, 255, o.index[2]))
                return fail(p.error);
        } else if (!p.byteOperand("INDEX", 0, 255, o.index[0])) {
            return fail(p.error);
        }
        if (o.command == Command::Write) {
            if (!p.more())
                return fail("chybí VALUE");
            const std::string& text = args[p.pos++];
            // VALUE is parsed by the width chosen above. For example, "write float 3 0 1.5" stores
            // the bit pattern of 1.5f in o.value.
            const auto v = ParseValue(o.width, text);
            if (!v)
                return fail("'" + text + "' není platná hodnota typu " + std::string(w->name));
            o.value = *v;
        }
    } else if (command == "record-value") {
        o.command = Command::RecordValue;
        // CIRCUIT is checked as 1..4, as the user writes it, and then stored zero-based.
        if (!p.byteOperand("CIRCUIT", 1, 4, o.index[0]) ||
            !p.byteOperand("SLOT", 0, 255, o.index[1]))
            return fail(p.error);
        // Example: CIRCUIT 3 becomes index[0] = 2. The range check has already run on the 1-based
        // number, so this never underflows.
        --o.index[0];
    } else if (command == "record") {
        o.command = Command::Record;
        if (!p.byteOperand("CIRCUIT", 1, 4, o.index[0]))
            return fail(p.error);
        --o.index[0];
        // FILE is optional. An explicitly empty FILE is rejected because an empty o.file later
        // means "print to the output".
        if (p.more()) {
            o.file = args[p.pos++];
            if (o.file.empty())
                return fail("FILE nesmí být prázdný");
        }
    } else if (command == "record-interval") {
        o.command = Command::RecordInterval;
        if (p.more()) {
            // writeInterval, not value, tells RunRecordInterval whether to write, since any number
            // is a legal interval.
            const auto seconds = ParseRecordInterval(args[p.pos++]);
            if (!seconds)
                return fail(std::string(kIntervalNotANumber));
            o.writeInterval = true;
            o.value = *seconds;
        }
    } else if (command == "ports") {
        o.command = Command::Ports;
    } else if (command == "scan") {
        o.command = Command::Scan;
        if (p.more()) {
            // FIRST and LAST come as a pair: if FIRST is given, LAST is required.
            if (!p.byteOperand("FIRST", 0, 127, o.scanFirst) ||
                !p.byteOperand("LAST", 0, 127, o.scanLast))
                return fail(p.error);
            // Equal bounds are allowed; "scan 5 5" asks a single station.
            if (o.scanFirst > o.scanLast)
                return fail("FIRST nesmí být větší než LAST");
        }
    } else if (command == "stats") {
        o.command = Command::Stats;
        // The delegated parser writes its message into the same p.error.
        if (!ParseStatsArguments(args, p.pos, o, p.error))
            return fail(p.error);
    } else if (command == "params") {
        // These delegates return an error text or nothing. The early return skips the
        // leftover-word check below, so rejecting trailing words is up to each delegate.
        if (auto error = ParseParamsArguments(args, p.pos, o))
            return fail(*error);
        return ParseResult{o, {}};
    } else if (command == "step") {
        o.command = Command::Step;
        if (auto error = ParseStepArguments(args, p.pos, o))
            return fail(*error);
        return ParseResult{o, {}};
    } else if (command == "analyze") {
        o.command = Command::Analyze;
        if (auto error = ParseAnalyzeArguments(args, p.pos, o))
            return fail(*error);
        return ParseResult{o, {}};
    } else if (command == "report") {
        if (auto error = ParseReportArguments(args, p.pos, o))
            return fail(*error);
        return ParseResult{o, {}};
    } else if (command == "journal") {
        if (auto error = ParseJournalArguments(args, p.pos, o))
            return fail(*error);
        return ParseResult{o, {}};
    } else {
        return fail("neznámý příkaz '" + command + "'");
    }
    // Commands parsed in this function must use every word; for example, "status extra" fails
    // here.
    if (p.more())
        return fail("nečekaný argument '" + args[p.pos] + "'");
    return ParseResult{o, {}};
}

// Example: 0.1f gives "0.1" and 1e10f gives "1e+10". NaN and infinity print as "nan" and "inf".
// The 64-byte buffer is only a bound, and "?" appears only if to_chars reports that it was too
// small.
std::string FormatFloat(float value) {
    // to_chars without a precision gives the shortest text that reads back to the same
    // float, and does not depend on the locale.
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return "?";
    return std::string(buf, ptr);
}

// Reinterprets the 16 bits as signed, so 0xFFFF prints as "-1". This matches word input, which
// accepts both -1 and 65535 for the same bits.
std::string FormatWord(std::uint16_t bits) {
    return std::to_string(static_cast<std::int16_t>(bits));
}

std::string FormatDword(std::uint32_t bits) {
    return std::to_string(bits);
}

// Prints the byte as a number 0..255.
std::string FormatByte(std::uint8_t value) {
    return std::to_string(static_cast<unsigned>(value));
}

// Converts a fixed-size text buffer from the device to UTF-8. Callers pass the array's size() as
// capacity.
std::string TerminalText(const char* cp1250, std::size_t capacity) {
    return DeviceTextToUtf8(cp1250, capacity);
}

// None falls through to the generic text, so even an unchecked call yields words.
std::string_view StopText(TransferStop stop) {
    switch (stop) {
    case TransferStop::None:
        break;
    case TransferStop::Requested:
        return "přerušeno signálem";
    case TransferStop::DeviceGone:
        return "přístroj odpojen";
    }
    return "přerušeno";
}

// received and expected appear only in the Cut and Length messages. expected == 0 selects the
// wording for a length that was announced in the reply instead of known in advance. Example: Cut
// with 5 received of 12 expected reads "po 5 z 12 bajtů".
std::string FailureText(const ExchangeResult& r) {
    const std::string got = std::to_string(r.received);
    const std::string want = std::to_string(r.expected);
    switch (r.verdict) {
    case ReplyVerdict::Accepted:
        return "přijato";
    case ReplyVerdict::NoReply:
        return "nepřišla žádná odpověď";
    case ReplyVerdict::Cut:
        return r.expected != 0
                   ? "odpověď se přerušila po " + got + " z " + want + " bajtů"
                   : "odpověď se přerušila po " + got + " bajtech, před ohlášenou délkou";
    case ReplyVerdict::Length:
        return r.expected != 0 ? "odpověď měla " + got + " bajtů místo " + want
                               : "odpověď má " + got + " bajtů, což neodpovídá ohlášené délce";
    case ReplyVerdict::Addresses:
        return "odpověď nesla jiné adresy stanic";
    case ReplyVerdict::Delimiter:
        return "odpověď na stav má chybné oddělovače";
    case ReplyVerdict::FunctionCode:
        return "odpověď na stav nemá kód funkce 0x00";
    case ReplyVerdict::Checksum:
        return "odpověď na stav má chybný kontrolní součet";
    case ReplyVerdict::Refused:
        return "regulátor odmítl zápis (FC 0x02)";
    case ReplyVerdict::LineFailed:
        return "sériové zařízení bylo odpojeno";
    }
    return "neznámá chyba";
}

namespace {

// Reports the last failed exchange and returns kExitRejected. It reads link.lastExchange, so it
// must be called straight after the failing request, before any other exchange overwrites that
// field.
int Rejected(const Link& link, std::ostream& err) {
    // The station named is the link's current destination address.
    const unsigned station = GetDestinationAddress(link);
    // A refusal is an answer: the station heard the request and said no.
    if (link.lastExchange.verdict == ReplyVerdict::Refused)
        err << "rk50-cli: stanice " << station << " odmítla zápis (FC 0x02)\n";
    else
        err << "rk50-cli: žádná přijatá odpověď od stanice " << station << ": "
            << FailureText(link.lastExchange) << "\n";
    return kExitRejected;
}

// Reads one variable and prints it in its width's text form; out stays untouched on failure. Float
// and dword share one request, and a float is the same 32 bits reinterpreted.
int RunRead(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    const std::uint8_t v = o.variable;
    const std::uint8_t* i = o.index;
    bool ok = false;
    std::string text;
    switch (o.width) {
    case Width::Byte: {
        // Zero-initialised, so the text formed after a failed read is defined. It is printed only
        // when ok is true.
        std::uint8_t b = 0;
        ok = ReadByte(link, v, i[0], b);
        text = FormatByte(b);
        break;
    }
    case Width::Word:
    case Width::IWord: {
        std::uint16_t w = 0;
        ok = IsIndexed(o.width) ? ReadIndexedWord(link, v, i[0], i[1], i[2], w)
                                : ReadWord(link, v, i[0], w);
        text = FormatWord(w);
        break;
    }
    case Width::Dword:
    case Width::IDword:
    case Width::Float:
    case Width::IFloat: {
        std::uint32_t d = 0;
        ok = IsIndexed(o.width) ? ReadIndexedDword(link, v, i[0], i[1], i[2], d)
                                : ReadDword(link, v, i[0], d);
        // The width alone chooses between the float and integer renderings of the same 32 bits.
        text = (o.width == Width::Float || o.width == Width::IFloat) ? FormatFloat(FloatFromBits(d))
                                                                     : FormatDword(d);
        break;
    }
    }
    if (!ok)
        return Rejected(link, err);
    out << text << "\n";
    return kExitAccepted;
}

// Sends o.value at the chosen width. A float needs no conversion here because ParseValue already
// produced its bit pattern.
int RunWrite(const Options& o, Link& link, std::ostream& err) {
    const std::uint8_t v = o.variable;
    const std::uint8_t* i = o.index;
    bool ok = false;
    // The journal takes the value before from this read; a failed read leaves it unknown.
    if (o.tap != nullptr) {
        std::ostringstream ignored;
        (void)RunRead(o, link, ignored, ignored);
    }
    switch (o.width) {
    case Width::Byte:
        // These casts keep the low bits, and ParseValue has already limited the value to the
        // width.
        ok = WriteByte(link, v, i[0], static_cast<std::uint8_t>(o.value));
        break;
    case Width::Word:
        ok = WriteWord(link, v, i[0], static_cast<std::uint16_t>(o.value));
        break;
    case Width::IWord:
        ok = WriteIndexedWord(link, v, i[0], i[1], i[2], static_cast<std::uint16_t>(o.value));
        break;
    case Width::Dword:
    case Width::Float:
        ok = WriteDword(link, v, i[0], o.value);
        break;
    case Width::IDword:
    case Width::IFloat:
        ok = WriteIndexedDword(link, v, i[0], i[1], i[2], o.value);
        break;
    }
    return ok ? kExitAccepted : Rejected(link, err);
}

// The order is: check the file, download all slots, format, print or save, and only then report
// read failures. Read failures therefore never suppress the listing.
int RunRecord(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    // A file that cannot be written is told before the download, not after it.
    if (!o.file.empty() && CheckWritableTarget(o.file) != UserFileFault::None) {
        err << "rk50-cli: Soubor " << o.file << " nelze vytvořit.\n";
        return kExitUsage;
    }
    SystemClock clock;
    RegulatorRecord record;
    RecordPacing pacing;
    // The pause hook uses the real clock. stop is the options' hook, so a signal can end the
    // download between steps.
    pacing.pause = [&clock](int ms) { clock.sleepMs(ms); };
    pacing.stop = o.stopRequested;
    // o.index[0] is the zero-based circuit. The result holds the stop reason, the slot count read,
    // the interval and an overall ok flag.
    const RecordDownload download = DownloadRecord(link, o.index[0], record, pacing);
    if (download.stopped != TransferStop::None) {
        // A part of a record is no record: nothing printed, no file.
        err << "rk50-cli: " << StopText(download.stopped) << ", přečteno " << download.slotsRead
            << " z 256 záznamů, nic neuloženo\n";
        return kExitRejected;
    }
    const std::time_t now = std::time(nullptr);
    // localtime can return null; a zeroed tm then still lets the regional texts be built.
    const std::tm* local = std::localtime(&now);
    const RegionalTexts regional = RegionalTextsFromEnvironment(local ? *local : std::tm{});
    const std::vector<std::string> lines =
        RecordListing(record, download.interval, o.index[0],
                      {regional.shortDate, regional.longTime, regional.decimalSeparator});
    if (o.file.empty()) {
        for (const std::string& line : lines)
            out << line << "\n";
    } else if (UserFileFault fault = UserFileFault::None; !WriteRecordFile(o.file, lines, &fault)) {
        // Only a full disk adds a reason to the message; every other fault gives the bare
        // sentence.
        err << "rk50-cli: Soubor " << o.file << " nelze vytvořit"
            << (fault == UserFileFault::DiskFull ? std::string(": ") + UserFileFaultText(fault)
                                                 : std::string())
            << ".\n";
        return kExitUsage;
    }
    // Reached after the listing is already out, so a partly failed download still leaves its lines
    // printed or saved.
    if (!download.ok) {
        err << "rk50-cli: " << kRecordReadError << "\n";
        return kExitRejected;
    }
    return kExitAccepted;
}

// A write and a read share the command. When a journal tap is attached, the current interval is
// read first and the result is ignored.
int RunRecordInterval(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    if (o.writeInterval && o.tap != nullptr) {
        std::int16_t before = 0; // for the journal's value before
        (void)ReadRecordInterval(link, before);
    }
    if (o.writeInterval)
        return WriteRecordInterval(link, static_cast<std::uint16_t>(o.value)) ? kExitAccepted
                                                                              : Rejected(link, err);
    std::int16_t seconds = 0;
    if (!ReadRecordInterval(link, seconds))
        return Rejected(link, err);
    out << seconds << "\n";
    return kExitAccepted;
}

} // namespace

// Dispatches a parsed command. Commands that need no link still get the address setup; scan
// changes the destination only temporarily.
int RunCommand(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    // Sets both addresses before any command, so every request below carries --da and --sa.
    SetDestinationAddress(link, o.da);
    SetSourceAddress(link, o.sa);
    switch (o.command) {
    case Command::Help:
        out << UsageText();
        return kExitAccepted;
    case Command::Ports:
        PrintPorts(ListSerialPorts(), out);
        return kExitAccepted;
    case Command::ShowVersion:
        out << "rk50-cli " << kProgramVersion << "\n";
        return kExitAccepted;
    case Command::Status:
        return RequestStatus(link) ? kExitAccepted : Rejected(link, err);
    case Command::Ident:
        if (!ReadIdentification(link))
            return Rejected(link, err);
        // Prints two lines, type text then version text, each converted with its own buffer size.
        out << TerminalText(link.ident.deviceTypeText.data(), link.ident.deviceTypeText.size())
            << "\n"
            << TerminalText(link.ident.deviceVersionText.data(),
                            link.ident.deviceVersionText.size())
            << "\n";
        return kExitAccepted;
    case Command::Type:
        if (!ReadDeviceType(link))
            return Rejected(link, err);
        out << TerminalText(link.ident.deviceTypeText.data(), link.ident.deviceTypeText.size())
            << "\n";
        return kExitAccepted;
    case Command::Version:
        if (!ReadDeviceVersion(link))
            return Rejected(link, err);
        out << TerminalText(link.ident.deviceVersionText.data(),
                            link.ident.deviceVersionText.size())
            << "\n";
        return kExitAccepted;
    case Command::Read:
        return RunRead(o, link, out, err);
    case Command::Write:
        return RunWrite(o, link, err);
    case Command::Measure:
        if (!ReadMeasurements(link))
            return Rejected(link, err);
        // Prints one line per snapshot entry, numbered from 1: number, measured value, setpoint,
        // output percent and relay state as integers. Example: "1 21.5 22 40 1".
        for (std::size_t c = 0; c < link.snapshot.size(); ++c) {
            const CircuitMeasurement& m = link.snapshot[c];
            out << c + 1 << ' ' << FormatFloat(m.measuredValue) << ' ' << FormatFloat(m.setpoint)
                << ' ' << static_cast<unsigned>(m.outputPercent) << ' '
                << static_cast<unsigned>(m.relayOn) << "\n";
        }
        return kExitAccepted;
    case Command::RecordValue: {
        std::uint32_t bits = 0;
        // index[0] is the zero-based circuit and index[1] the slot 0..255; the value is printed as
        // a float.
        if (!ReadRecordValue(link, o.index[0], o.index[1], bits))
            return Rejected(link, err);
        out << FormatFloat(FloatFromBits(bits)) << "\n";
        return kExitAccepted;
    }
    case Command::Record:
        return RunRecord(o, link, out, err);
    case Command::RecordInterval:
        return RunRecordInterval(o, link, out, err);
    case Command::ParamsSave:
    case Command::ParamsDiff:
    case Command::ParamsLoad:
        return RunParams(o, link, out, err);
    case Command::Scan: {
        bool any = false;
        // a is unsigned and scanLast is at most 127, so the loop always ends. The stop hook is
        // checked before each station. Each answering address is flushed at once, so results found
        // before an interruption are kept.
        for (unsigned a = o.scanFirst; a <= o.scanLast; ++a) {
            if (o.stopRequested && o.stopRequested())
                break;
            SetDestinationAddress(link, static_cast<std::uint8_t>(a));
            if (RequestStatus(link)) {
                out << a << "\n" << std::flush;
                any = true;
            }
        }
        // Restores --da so any later use of the link addresses the chosen station again.
        SetDestinationAddress(link, o.da);
        // The scan counts as accepted if at least one station answered; an empty range is
        // impossible because FIRST <= LAST.
        return any ? kExitAccepted : kExitRejected;
    }
    case Command::Stats:
        return RunStats(o, link, out);
    case Command::Step:
        return RunStep(o, link, out, err);
    case Command::Analyze:
        return RunAnalyze(o, out, err);
    case Command::Journal:
    case Command::JournalVerify:
        return RunJournal(o, out, err);
    case Command::Report:
        return RunReport(o, link, out, err);
    }
    // Reached only for a Command value that no case lists.
    return kExitUsage;
}

} // namespace rk50::cli
