/*
 * Builds a service report of a regulator read and turns it to and from a line-based text form.
 * BuildServiceReport writes header lines, then the parameter pages, the program tables and, given
 * a journal and a start time, the changes written to the station. Each value cell comes from one
 * Cells object, which compares the read set with an optional reference set once. Cells then marks
 * values that were not read or that differ, and AddRows puts the reference's value in a row
 * beneath them. ReportText writes the report as tab-separated lines with escaped fields and a
 * closing line count. ParseReportText reads that form back and rejects any line out of order or
 * malformed.
 */
#include "report/service_report.h"

#include "journal/journal_listing.h"
#include "regulator/program_record.h"
#include "text/cp1250.h"

#include <charconv>
#include <map>

namespace rk50 {

namespace {

// The report always has four circuit columns, whatever the regulator has. Cells a circuit lacks
// are filled empty at the end of BuildServiceReport.
constexpr int kShownCircuits = 4;

// Texts from the regulator, a file or the user reach paper without control characters.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char ch : text)
        out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
    return out;
}

// "2026-12-15T09:01:02+01:00" as people write it: "2026-12-15 09:01:02+01:00".
std::string TimeShown(std::string_view iso) {
    std::string s = Printable(iso);
    // Only a 'T' at index 10 is replaced; other text is kept, with its control characters turned
    // to '?'.
    if (s.size() > 10 && s[10] == 'T')
        s[10] = ' ';
    return s;
}

std::string_view PageName(ParamGroup group) {
    // Ost and Standby share the OST_ page; a value outside the enum gives an empty name.
    switch (group) {
    case ParamGroup::Sens:
        return "SENS";
    case ParamGroup::Ala:
        return "ALA_";
    case ParamGroup::Rego:
        return "REGO";
    case ParamGroup::Ost:
    case ParamGroup::Standby:
        return "OST_";
    case ParamGroup::Go:
        return "_GO_";
    case ParamGroup::Term:
        return "TERM";
    }
    return "";
}

std::string_view ProfileName(ProgramProfile profile) {
    switch (profile) {
    case ProgramProfile::Setp:
        return "SETP";
    case ProgramProfile::Ramp:
        return "RAMP";
    case ProgramProfile::Jump:
        return "JUMP";
    case ProgramProfile::Etrm:
        return "ETRM";
    }
    return "";
}

// The cells of the values as read, with the reference set's values where they differ.
class Cells {
public:
    // With no reference the map stays empty, so no cell is marked as differing. Differences
    // without a regulator text are left out, and the map keeps the reference file's text under
    // each value's key.
    explicit Cells(const ReportSources& s) : s_(s) {
        if (s.reference == nullptr)
            return;
        for (const SetDifference& d : CompareWithRegulator(*s.reference, *s.read).differences)
            if (d.regulatorText)
                differing_.emplace(d.value.key(), d.fileText);
    }

    ReportCell value(const SetValue& v) const {
        // A value not read is marked NotRead, even where the reference holds it.
        if (!s_.read->set.has(v))
            return {std::string(kNotReadText), CellMark::NotRead};
        const bool differs = differing_.count(v.key()) != 0;
        return {v.text(s_.read->set.image), differs ? CellMark::Differs : CellMark::None};
    }
    // The reference's value under a differing one; nothing when the value does not differ.
    std::optional<ReportCell> reference(const SetValue& v) const {
        const auto it = differing_.find(v.key());
        if (it == differing_.end())
            return std::nullopt;
        return ReportCell{it->second, CellMark::Reference};
    }
    std::size_t differences() const { return differing_.size(); }

private:
    const ReportSources& s_;
    std::map<std::string, std::string> differing_;
};

// The leading columns given, followed by "Okruh 1" to "Okruh 4".
std::vector<std::string> CircuitColumns(std::vector<std::string> first) {
    for (int c = 1; c <= kShownCircuits; ++c)
        first.push_back("Okruh " + std::to_string(c));
    return first;
}

// A row of values and, when any of them differs, the row of the reference's values under it.
void AddRows(ReportTable& t, std::vector<ReportCell> lead, const std::vector<SetValue>& values,
             const Cells& cells) {
    // `lead` must not be empty. The reference row leaves the leading cells blank except the last,
    // which holds "vzor". Values that match get an empty cell, so later cells stay under their
    // columns.
    std::vector<ReportCell> row = lead;
    std::vector<ReportCell> ref(lead.size());
    ref.back() = {"vzor", CellMark::Reference};
    bool differs = false;
    for (const SetValue& v : values) {
        row.push_back(cells.value(v));
        const auto r = cells.reference(v);
        differs = differs || r.has_value();
        ref.push_back(r.value_or(ReportCell{}));
    }
    t.rows.push_back(std::move(row));
    if (differs)
        t.rows.push_back(std::move(ref));
}

// Each page yields up to two tables, the per-circuit parameters first. A table with no rows is
// dropped.
void AddParameterPages(ServiceReport& r, const std::vector<SetValue>& offered, const Cells& cells) {
    // Editor order of the pages: ALA_, REGO, SENS, OST_, _GO_, TERM.
    const ParamGroup pages[][2] = {
        {ParamGroup::Ala, ParamGroup::Ala},   {ParamGroup::Rego, ParamGroup::Rego},
        {ParamGroup::Sens, ParamGroup::Sens}, {ParamGroup::Ost, ParamGroup::Standby},
        {ParamGroup::Go, ParamGroup::Go},     {ParamGroup::Term, ParamGroup::Term}};
    for (const auto& page : pages) {
        ReportTable perCircuit{"Stránka " + std::string(PageName(page[0])),
                               "",
                               CircuitColumns({"Parametr", "Popis"}),
                               {11, 36, 23, 23, 23, 23},
                               {}};
        ReportTable global{"Stránka " + std::string(PageName(page[0])) + ": celý regulátor",
                           "",
                           {"Parametr", "Popis", "Hodnota"},
                           {12, 40, 88},
                           {}};
        for (const ParameterInfo& info : ParameterTable()) {
            if (info.group != page[0] && info.group != page[1])
                continue;
            std::vector<SetValue> values;
            for (const SetValue& v : offered)
                if (v.kind == SetValue::Kind::Parameter && v.parameter == &info)
                    values.push_back(v);
            if (values.empty())
                continue;
            ReportTable& t = info.perCircuit() ? perCircuit : global;
            AddRows(t, {{std::string(info.mnemonic)}, {std::string(info.caption)}}, values, cells);
        }
        // Only tables with rows are moved into the report.
        for (ReportTable* t : {&perCircuit, &global})
            if (!t->rows.empty())
                r.tables.push_back(std::move(*t));
    }
}

std::vector<SetValue> Matching(const std::vector<SetValue>& offered, SetValue::Kind kind,
                               int circuit = -1) {
    std::vector<SetValue> out;
    for (const SetValue& v : offered)
        if (v.kind == kind && (circuit < 0 || v.circuit == circuit))
            out.push_back(v);
    return out;
}

void AddPrograms(ServiceReport& r, const std::vector<SetValue>& offered, int variant,
                 const Cells& cells) {
    ReportTable choice{
        "Stránka COMP", "", CircuitColumns({"Parametr", "Popis"}), {11, 36, 23, 23, 23, 23}, {}};
    // One row each for the plain setpoint, the profile type and the program number. Each row is
    // labelled with the first matching value's mnemonic and caption.
    for (const SetValue::Kind kind : {SetValue::Kind::PlainSetpoint, SetValue::Kind::ProfileType,
                                      SetValue::Kind::ProgramNumber}) {
        const std::vector<SetValue> values = Matching(offered, kind);
        if (!values.empty())
            AddRows(choice, {{values[0].mnemonic()}, {values[0].caption()}}, values, cells);
    }
    if (!choice.rows.empty())
        r.tables.push_back(std::move(choice));

    const std::vector<SetValue> tableCells = Matching(offered, SetValue::Kind::Cell);
    // A negative circuit or program matches any. Profile, row and column must match exactly.
    const auto cellsOf = [&](int circuit, ProgramProfile profile, int program, int row,
                             int column) {
        std::vector<SetValue> out;
        for (const SetValue& v : tableCells)
            if ((circuit < 0 || v.circuit == circuit) && v.profile == profile &&
                (program < 0 || v.program == program) && v.row == row && v.column == column)
                out.push_back(v);
        return out;
    };
    // SETP: the programs' setpoints, a row a program and a column a circuit.
    if (!cellsOf(-1, ProgramProfile::Setp, 0, 0, 0).empty()) {
        ReportTable setp{"COMP: SETP, žádané hodnoty programů",
                         "",
                         CircuitColumns({"Program", ""}),
                         {11, 36, 23, 23, 23, 23},
                         {}};
        for (int p = 0; p < ProgramRowCount(ProgramProfile::Setp); ++p)
            AddRows(setp, {{std::to_string(p)}, {"Žádaná hodnota"}},
                    cellsOf(-1, ProgramProfile::Setp, 0, p, 0), cells);
        r.tables.push_back(std::move(setp));
    }
    // The other profiles: a table a circuit, a row a segment or point, two columns a program.
    for (const auto& [profile, program] : set_catalogue::ProgramTables(variant)) {
        if (profile == ProgramProfile::Setp || program != 0)
            continue;
        const bool curve = profile == ProgramProfile::Etrm;
        for (int c = 0; c < kShownCircuits; ++c) {
            ReportTable t{"COMP: okruh " + std::to_string(c + 1) + ", " +
                              std::string(ProfileName(profile)),
                          curve ? "Body křivky 0 až 4; pro každý program teplota vody a vzduchu."
                                : "Úseky 0 až 19; pro každý program teplota a čas.",
                          {curve ? "Bod" : "Úsek"},
                          {8},
                          {}};
            // Two columns for each program, 12 and 10 wide, after the 8-wide row label.
            for (int p = 0; p < kProgramCount; ++p) {
                t.columns.push_back("P" + std::to_string(p) + (curve ? " voda" : " teplota"));
                t.columns.push_back("P" + std::to_string(p) + (curve ? " vzduch" : " čas"));
                t.widths.insert(t.widths.end(), {12, 10});
            }
            for (int row = 0; row < ProgramRowCount(profile); ++row) {
                // Values are gathered program by program and column by column, in the order of the
                // column headings.
                std::vector<SetValue> values;
                for (int p = 0; p < kProgramCount; ++p)
                    for (int column = 0; column < 2; ++column)
                        for (const SetValue& v : cellsOf(c, profile, p, row, column))
                            values.push_back(v);
                AddRows(t, {{std::to_string(row)}}, values, cells);
            }
            r.tables.push_back(std::move(t));
        }
    }
}

std::string_view OutcomeText(std::string_view outcome) {
    if (outcome == "verified")
        return "zapsáno a ověřeno";
    if (outcome == "written")
        return "zapsáno";
    if (outcome == "refused")
        return "odmítnuto";
    if (outcome == "noanswer")
        return "bez odpovědi";
    if (outcome == "stopped")
        return "neodesláno (přerušeno)";
    // An outcome not listed is shown as written in the journal.
    return outcome;
}

void AddChanges(ServiceReport& r, const ReportSources& s) {
    // Requires `since` and `journal` set, as BuildServiceReport checks.
    ReportTable t{"Změny od " + TimeShown(LocalTimeText(*s.since)),
                  "Zápisy do stanice " + std::to_string(s.station) + " podle deníku změn.",
                  {"Čas", "Okruh", "Parametr", "Popis", "Před", "Odesláno", "Výsledek"},
                  {30, 10, 16, 40, 20, 20, 30},
                  {}};
    for (const JournalRecord& rec : s.journal->records) {
        const auto t0 = RecordEpoch(rec.time);
        // Only records for this station are kept, and only those whose time parses and is not
        // before `since`.
        if (rec.da != s.station || !t0 || *t0 < *s.since)
            continue;
        const std::string time = TimeShown(rec.time);
        std::string before = Printable(BeforeText(rec));
        std::string sent = Printable(SentText(rec));
        t.rows.push_back({{time},
                          {rec.circuit < 0 ? "-" : std::to_string(rec.circuit + 1)},
                          {Printable(ValueName(rec))},
                          {Printable(rec.caption)},
                          {before},
                          {sent},
                          {std::string(OutcomeText(Printable(rec.outcome)))}});
    }
    // The table stays in the report even when empty; its note then says there were no writes.
    if (t.rows.empty())
        t.note += " Žádné zápisy.";
    r.tables.push_back(std::move(t));
}

} // namespace

ServiceReport BuildServiceReport(const ReportSources& s) {
    ServiceReport r;
    r.title = "Servisní protokol regulátoru";
    // `s.read` must be set; `s.reference` and `s.journal` may be null.
    const RegulatorRead& read = *s.read;
    const auto line = [&r](std::string label, std::string value) {
        r.header.emplace_back(std::move(label), std::move(value));
    };
    line("Datum", TimeShown(s.date));
    line("Technik", Printable(s.who.user) + " (počítač " + Printable(s.who.host) + ")");
    line("Zákazník, místo", Printable(s.site));
    line("Program", Printable(s.who.program));
    line("Port", Printable(s.who.device));
    line("Adresa stanice", std::to_string(s.station));
    // Type, version and firmware lines appear only when the regulator identified itself.
    if (read.identified) {
        line("Typ regulátoru", Printable(DeviceTextToUtf8(s.ident.deviceTypeText.data(),
                                                          s.ident.deviceTypeText.size())));
        line("Verze", Printable(DeviceTextToUtf8(s.ident.deviceVersionText.data(),
                                                 s.ident.deviceVersionText.size())));
        line("Firmware", read.firmware + " (varianta " + std::to_string(read.variant) + ")");
    } else {
        line("Typ regulátoru", "neidentifikován");
    }
    const std::vector<SetValue> offered = OfferedValues(read.variant, false);
    const Cells cells(s);
    std::size_t notRead = 0;
    for (const SetValue& v : offered)
        notRead += read.set.has(v) ? 0 : 1;
    // Example: 120 values offered, 5 not read, gives "115 z 120" and then the note on how unread
    // cells are marked.
    line("Přečteno hodnot",
         std::to_string(offered.size() - notRead) + " z " + std::to_string(offered.size()) +
             (notRead > 0 ? ", nepřečtené jsou označeny „" + std::string(kNotReadText) + "“" : ""));
    if (s.reference != nullptr) {
        line("Vzor", Printable(s.referenceName));
        std::string diff = std::to_string(cells.differences());
        // A reference made for another firmware variant is noted next to the count.
        if (s.reference->header.variant != read.variant)
            diff +=
                "; vzor je pro variantu firmwaru " + std::to_string(s.reference->header.variant);
        line("Odlišností od vzoru",
             diff + (cells.differences() > 0 ? " (zvýrazněny, hodnota vzoru pod nimi)" : ""));
    }
    AddParameterPages(r, offered, cells);
    AddPrograms(r, offered, read.variant, cells);
    if (s.journal != nullptr && s.since)
        AddChanges(r, s);
    // A parameter some circuit lacks leaves its cell empty: every row as wide as its header.
    for (ReportTable& t : r.tables)
        for (auto& row : t.rows)
            row.resize(t.columns.size());
    r.signatures = {"Servisní technik", "Zákazník"};
    return r;
}

// ---- the text form ----

namespace {

// The first line is this magic and the format version, separated by a tab. The parser rejects any
// other version.
constexpr std::string_view kMagic = "rk50-service-report";
constexpr int kFormatVersion = 1;

// A backslash is doubled. Each control byte becomes "\x" and two lowercase hex digits, so a tab
// becomes "\x09". Fields therefore never hold a raw tab or newline, which keeps the splits into
// lines and fields unambiguous.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Reverses Escaped. A backslash followed by anything other than a second backslash or "x" and two
// hex digits, or cut off at the end, makes the whole field invalid.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x')
            return std::nullopt;
        unsigned value = 0;
        const auto [p, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        if (ec != std::errc() || p != text.data() + i + 4)
            return std::nullopt;
        out += static_cast<char>(value);
        i += 3;
    }
    return out;
}

// Each cell is written as this mark character followed by its text.
char MarkChar(CellMark mark) {
    switch (mark) {
    case CellMark::None:
        return '-';
    case CellMark::Differs:
        return 'D';
    case CellMark::NotRead:
        return 'N';
    case CellMark::Reference:
        return 'R';
    }
    return '-';
}

// Reverses MarkChar. Any other character is not a mark.
std::optional<CellMark> MarkOf(char c) {
    switch (c) {
    case '-':
        return CellMark::None;
    case 'D':
        return CellMark::Differs;
    case 'N':
        return CellMark::NotRead;
    case 'R':
        return CellMark::Reference;
    default:
        return std::nullopt;
    }
}

// Splits on tabs. An empty line gives one empty field, and a trailing tab gives an empty last
// field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return out;
        start = tab + 1;
    }
}

} // namespace

std::string ReportText(const ServiceReport& r) {
    // The line count starts at 1 for this magic line.
    std::string out = std::string(kMagic) + "\t" + std::to_string(kFormatVersion) + "\n";
    std::size_t lines = 1;
    const auto put = [&](std::string_view kind, const std::vector<std::string>& fields) {
        out += kind;
        for (const std::string& f : fields)
            out += "\t" + Escaped(f);
        out += "\n";
        ++lines;
    };
    put("title", {r.title});
    for (const auto& [label, value] : r.header)
        put("header", {label, value});
    for (const ReportTable& t : r.tables) {
        put("table", {t.title, t.note});
        put("columns", t.columns);
        std::vector<std::string> widths;
        for (const int w : t.widths)
            widths.push_back(std::to_string(w));
        put("widths", widths);
        for (const auto& row : t.rows) {
            std::vector<std::string> cells;
            for (const ReportCell& c : row)
                cells.push_back(MarkChar(c.mark) + c.text);
            put("row", cells);
        }
    }
    for (const std::string& s : r.signatures)
        put("signature", {s});
    // The end line holds the number of lines before it. Example: only a title gives the magic
    // line, the title line and "end\t2".
    out += "end\t" + std::to_string(lines) + "\n";
    return out;
}

std::optional<ServiceReport> ParseReportText(std::string_view text, std::string* problem) {
    // Stores the reason in `problem` when given, prefixed with the line number when that is not 0,
    // and yields an empty result.
    const auto fail = [problem](std::size_t line, const std::string& why) {
        if (problem != nullptr)
            *problem = line > 0 ? "řádek " + std::to_string(line) + ": " + why : why;
        return std::nullopt;
    };
    if (text.size() > kLargestReportText)
        return fail(0, "text je příliš velký");
    ServiceReport r;
    std::size_t lineNo = 0;
    bool ended = false;
    std::size_t pos = 0;
    // Every line, the last one included, must end in a newline. Any line after "end" is rejected.
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            return fail(lineNo + 1, "neukončený řádek");
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (ended)
            return fail(lineNo, "text za závěrečným řádkem");
        const std::vector<std::string_view> f = Fields(line);
        // Only the first line is checked for the magic and the version.
        if (lineNo == 1) {
            if (f.size() != 2 || f[0] != kMagic)
                return fail(lineNo, "není to servisní protokol RK-50");
            if (f[1] != std::to_string(kFormatVersion))
                return fail(lineNo, "jiná verze formátu");
            continue;
        }
        std::vector<std::string> v;
        // The first field names the line's kind and is not unescaped; every other field must
        // unescape.
        for (std::size_t i = 1; i < f.size(); ++i) {
            auto u = Unescaped(f[i]);
            if (!u)
                return fail(lineNo, "chybný znak");
            v.push_back(std::move(*u));
        }
        const std::string_view kind = f[0];
        if (kind == "end") {
            // The count must equal the lines before this one, so a text that lost or gained lines
            // is rejected.
            if (v.size() != 1 || v[0] != std::to_string(lineNo - 1))
                return fail(lineNo, "nesouhlasí počet řádků");
            ended = true;
        } else if (kind == "title" && v.size() == 1) {
            r.title = v[0];
        } else if (kind == "header" && v.size() == 2) {
            r.header.emplace_back(v[0], v[1]);
        } else if (kind == "signature" && v.size() == 1) {
            r.signatures.push_back(v[0]);
        } else if (kind == "table" && v.size() == 2) {
            r.tables.push_back(ReportTable{v[0], v[1], {}, {}, {}});
        } else if (kind == "columns" && !r.tables.empty() && r.tables.back().columns.empty() &&
                   !v.empty()) {
            r.tables.back().columns = v;
        } else if (kind == "widths" && !r.tables.empty() &&
                   v.size() == r.tables.back().columns.size() && r.tables.back().widths.empty()) {
            for (const std::string& w : v) {
                int n = 0;
                const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
                if (ec != std::errc() || p != w.data() + w.size() || n < 1 || n > 1000)
                    return fail(lineNo, "chybná šířka sloupce");
                r.tables.back().widths.push_back(n);
            }
        } else if (kind == "row" && !r.tables.empty() && !r.tables.back().widths.empty() &&
                   v.size() == r.tables.back().columns.size()) {
            std::vector<ReportCell> row;
            for (const std::string& cell : v) {
                // Each cell needs its mark character, so an empty cell is rejected.
                const auto mark = cell.empty() ? std::nullopt : MarkOf(cell[0]);
                if (!mark)
                    return fail(lineNo, "chybná buňka");
                row.push_back({cell.substr(1), *mark});
            }
            r.tables.back().rows.push_back(std::move(row));
        } else {
            return fail(lineNo, "neznámý nebo neúplný řádek");
        }
    }
    // A text with no end line is rejected, as is a table without its widths line.
    if (!ended)
        return fail(0, "text je neúplný");
    for (const ReportTable& t : r.tables)
        if (t.widths.empty())
            return fail(0, "tabulka bez sloupců");
    return r;
}

} // namespace rk50
