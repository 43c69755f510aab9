// The service report's content: every value read at its page, row and circuit, what was not
// read said so, a reference set's differences marked, the journal's changes of the station
// since a time; and the text form that carries it to the drawing program, damaged texts refused.
#include "report/service_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace rk50;

namespace {

// A variant-3 regulator read whole, each value distinct: value i of the offered ones holds i.
class ServiceReportContent : public ::testing::Test {
protected:
    // Each offered value gets a distinct bit pattern: a float holds i + 0.25, a word holds i, and
    // any other width holds i % 100 so that it stays small. Each value is then marked as read.
    ServiceReportContent() {
        read.answered = read.identified = true;
        read.variant = 3;
        read.firmware = "LX-T-40-03";
        offered = OfferedValues(3, false);
        for (std::size_t i = 0; i < offered.size(); ++i) {
            const SetValue& v = offered[i];
            // For example, the value at index 137 holds 37 if it is neither a float nor a word.
            std::uint32_t bits = static_cast<std::uint32_t>(i % 100);
            if (v.width() == ParamWidth::Float) {
                const float f = static_cast<float>(i) + 0.25f;
                std::memcpy(&bits, &f, sizeof bits);
            } else if (v.width() == ParamWidth::Word) {
                bits = static_cast<std::uint32_t>(i);
            }
            v.setBits(read.set.image, bits);
            read.set.mark(v);
        }
        std::strcpy(ident.deviceTypeText.data(), "VEXA 04");
        std::strcpy(ident.deviceVersionText.data(), "Ver.1.30 LX-T-40-03");
        sources.date = "2026-12-15T10:00:00+01:00";
        sources.who = {"servis-pc", "novak", "rk50-cli 1.1.0.0", "/dev/ttyUSB0"};
        // The tab in the site name reaches the report header as '?', which the first test checks.
        sources.site = "Kotelna\tJih";
        sources.read = &read;
        sources.ident = ident;
        sources.station = 6;
    }

    // On an unknown key the test records a failure but returns the first value, so the caller
    // still gets a valid reference and can carry on.
    const SetValue& find(const std::string& key) const {
        for (const SetValue& v : offered)
            if (v.key() == key)
                return v;
        ADD_FAILURE() << key;
        return offered.front();
    }
    static const ReportTable* Table(const ServiceReport& r, const std::string& title) {
        for (const ReportTable& t : r.tables)
            if (t.title == title)
                return &t;
        return nullptr;
    }
    // The cell in the column of that header, in the row whose first cells are `lead`.
    static const ReportCell* Cell(const ServiceReport& r, const std::string& title,
                                  const std::vector<std::string>& lead, const std::string& column,
                                  std::size_t* rowIndex = nullptr) {
        // If the header is not among the table's columns, col ends past the last column. No row
        // can then match, and the result is null.
        const ReportTable* t = Table(r, title);
        if (t == nullptr)
            return nullptr;
        std::size_t col = 0;
        while (col < t->columns.size() && t->columns[col] != column)
            ++col;
        for (std::size_t i = 0; i < t->rows.size(); ++i) {
            bool match = col < t->columns.size();
            // Only the first lead.size() cells of a row are compared, so one lead cell is enough
            // for tables keyed by a single text.
            for (std::size_t k = 0; k < lead.size() && match; ++k)
                match = t->rows[i][k].text == lead[k];
            if (match) {
                if (rowIndex != nullptr)
                    *rowIndex = i;
                return &t->rows[i][col];
            }
        }
        return nullptr;
    }

    RegulatorRead read;
    IdentificationBlock ident{};
    std::vector<SetValue> offered;
    ReportSources sources;
};

TEST_F(ServiceReportContent, EveryValueReadStandsOnceAtItsPageRowAndColumn) {
    const ServiceReport r = BuildServiceReport(sources);
    struct Case {
        std::string key, title;
        std::vector<std::string> lead;
        std::string column;
    };
    const Case cases[] = {
        {"c1 OPL_ ala.alarmLow", "Stránka ALA_", {"OPL_", "Optický alarm LOW"}, "Okruh 1"},
        {"c4 _PB_ rego.gainPid", "Stránka REGO", {"_PB_", "Zesílení (rego PID)"}, "Okruh 4"},
        {"c2 OUTx sens.inputAssignment", "Stránka SENS", {"OUTx"}, "Okruh 2"},
        {"all FILT ost.filter", "Stránka OST_: celý regulátor", {"FILT"}, "Hodnota"},
        {"c3 HOLD ost.hold", "Stránka OST_", {"HOLD"}, "Okruh 3"},
        {"c4 DEN_ go.day", "Stránka _GO_", {"DEN_"}, "Okruh 4"},
        {"c2 ECO_ term.curve2", "Stránka TERM", {"ECO_"}, "Okruh 2"},
        {"c3 PR_H programs.profileType", "Stránka COMP", {"PR_H"}, "Okruh 3"},
        {"c1 SETP programs.programSetpoint[3]",
         "COMP: SETP, žádané hodnoty programů",
         {"3"},
         "Okruh 1"},
        {"c3 RAMP programs.rampTime[2][19]", "COMP: okruh 3, RAMP", {"19"}, "P2 čas"},
        {"c2 ETRM programs.curveAir[4][4]", "COMP: okruh 2, ETRM", {"4"}, "P4 vzduch"},
    };
    for (const Case& c : cases) {
        const ReportCell* cell = Cell(r, c.title, c.lead, c.column);
        ASSERT_NE(cell, nullptr) << c.key;
        // The cell must show exactly what the value's own text form gives for the read image.
        EXPECT_EQ(cell->text, find(c.key).text(read.set.image)) << c.key;
        EXPECT_EQ(cell->mark, CellMark::None) << c.key;
    }
    // Each value once, passwords never (not even when the read held them).
    std::size_t values = 0;
    for (const ReportTable& t : r.tables) {
        for (const auto& row : t.rows) {
            ASSERT_EQ(row.size(), t.columns.size()) << t.title;
            EXPECT_NE(row[0].text, "HES1");
            EXPECT_NE(row[0].text, "HES2");
            // This counts every filled, unmarked cell outside the description columns. It must
            // equal the number of offered values, so none is left out and none is shown twice.
            for (std::size_t k = 1; k < row.size(); ++k)
                values += !row[k].text.empty() && t.columns[k] != "Popis" && t.columns[k] != "" &&
                          row[k].mark == CellMark::None;
        }
    }
    EXPECT_EQ(values, offered.size());
    // The third header entry is the customer and site, with the tab replaced by '?'.
    EXPECT_EQ(r.header[2],
              std::make_pair(std::string("Zákazník, místo"), std::string("Kotelna?Jih")));
}

TEST_F(ServiceReportContent, AValueNotReadSaysSoAndNeverShowsTheImagesValue) {
    // Every value except circuit 2's HYST is marked as read. The image is then copied back whole,
    // so the unread value's bits are present, and the report must still not show them.
    RegulatorRead partial = read;
    partial.set = ParameterSet();
    for (const SetValue& v : offered)
        if (v.key() != "c2 HYST rego.hysteresis")
            partial.set.mark(v);
    partial.set.image = read.set.image;
    sources.read = &partial;
    const ServiceReport r = BuildServiceReport(sources);
    const ReportCell* cell = Cell(r, "Stránka REGO", {"HYST"}, "Okruh 2");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, "nepřečteno");
    EXPECT_EQ(cell->mark, CellMark::NotRead);
    EXPECT_EQ(Cell(r, "Stránka REGO", {"HYST"}, "Okruh 1")->mark, CellMark::None);
    // The tenth header entry reports how many values were read, here one fewer than offered.
    EXPECT_NE(r.header[9].second.find(std::to_string(offered.size() - 1) + " z "),
              std::string::npos)
        << r.header[9].second;
}

TEST_F(ServiceReportContent, AReferenceSetsDifferencesAreMarkedWithItsValueUnderThem) {
    // The reference starts as a copy of the read set, so only the two values changed below can
    // differ.
    ParameterSet reference = read.set;
    reference.header.variant = 3;
    const SetValue& hyst = find("c2 HYST rego.hysteresis");
    const SetValue& ramp = find("c1 RAMP programs.rampTemperature[0][5]");
    hyst.setBits(reference.image, 0x3DCCCCCD); // 0.1
    ramp.setBits(reference.image, 0x42C80000); // 100
    sources.reference = &reference;
    sources.referenceName = "vzor.txt";
    const ServiceReport r = BuildServiceReport(sources);

    std::size_t row = 0;
    const ReportCell* cell = Cell(r, "Stránka REGO", {"HYST"}, "Okruh 2", &row);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->mark, CellMark::Differs);
    EXPECT_EQ(cell->text, hyst.text(read.set.image));
    const ReportTable* rego = Table(r, "Stránka REGO");
    ASSERT_LT(row + 1, rego->rows.size());
    // Under a differing row comes a row labelled "vzor" that holds the reference value in the
    // circuit column that differs. Circuits that do not differ stay empty there.
    EXPECT_EQ(rego->rows[row + 1][1].text, "vzor");
    EXPECT_EQ(rego->rows[row + 1][3].text, "0.1");
    EXPECT_EQ(rego->rows[row + 1][3].mark, CellMark::Reference);
    EXPECT_EQ(rego->rows[row + 1][2].text, "") << "circuit 1 does not differ";
    EXPECT_EQ(Cell(r, "Stránka REGO", {"HYST"}, "Okruh 1")->mark, CellMark::None);

    cell = Cell(r, "COMP: okruh 1, RAMP", {"5"}, "P0 teplota", &row);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->mark, CellMark::Differs);
    EXPECT_EQ(Table(r, "COMP: okruh 1, RAMP")->rows[row + 1][1].text, "100");

    bool counted = false;
    for (const auto& [label, value] : r.header)
        counted = counted || (label == "Odlišností od vzoru" && value.rfind("2 ", 0) == 0);
    EXPECT_TRUE(counted);
}

TEST_F(ServiceReportContent, ChangesAreTheStationsJournalRecordsFromTheTimeOn) {
    const auto record = [](const char* time, int da, const char* mnemonic, const char* before,
                           const char* sent, const char* outcome) {
        JournalRecord r;
        r.time = time;
        r.da = da;
        r.circuit = 1;
        r.mnemonic = mnemonic;
        r.caption = "Popis";
        r.before = before;
        r.sent = sent;
        r.outcome = outcome;
        return r;
    };
    JournalRead journal;
    journal.opened = true;
    journal.records = {record("2026-12-14T23:59:59+00:00", 6, "HYST", "1", "2", "verified"),
                       record("2026-12-15T08:00:00+00:00", 6, "HYST", "2", "0.5", "verified"),
                       record("2026-12-15T08:01:00+00:00", 7, "OPL_", "1", "9", "written"),
                       record("2026-12-15T08:02:00+00:00", 6, "OPH_", "3", "4", "refused")};
    JournalRecord password = record("2026-12-15T08:03:00+00:00", 6, "HES1", "", "", "written");
    password.changed = true;
    password.sent = "4321";
    journal.records.push_back(password);
    sources.journal = &journal;
    // The record before this time and the record for station 7 are left out. The refused change
    // and the password record remain, which makes three rows.
    sources.since = RecordEpoch("2026-12-15T00:00:00+00:00");
    const ServiceReport r = BuildServiceReport(sources);
    const ReportTable& t = r.tables.back();
    ASSERT_EQ(t.rows.size(), 3u);
    const auto texts = [](const std::vector<ReportCell>& row) {
        std::vector<std::string> out;
        for (const ReportCell& c : row)
            out.push_back(c.text);
        return out;
    };
    // The time is printed with a space in place of the 'T'. An outcome of "verified" becomes
    // "zapsáno a ověřeno".
    EXPECT_EQ(texts(t.rows[0]),
              (std::vector<std::string>{"2026-12-15 08:00:00+00:00", "2", "HYST", "Popis", "2",
                                        "0.5", "zapsáno a ověřeno"}));
    EXPECT_EQ(t.rows[1][6].text, "odmítnuto");
    EXPECT_EQ(t.rows[2][5].text, "(změněno)") << "a password's value is never printed";
}

// A report with every awkward text, and its text form.
ServiceReport Awkward() {
    ServiceReport r;
    r.title = "Servisní protokol";
    // The header value holds a tab, a backslash, a newline and a control character, and is
    // followed by an entirely empty pair, to test escaping in the text form.
    r.header = {{"Zákazník", "a\tb\\c\nd\x01"}, {"", ""}};
    r.tables.push_back({"Stránka ALA_",
                        "",
                        {"Parametr", "Hodnota"},
                        {1, 3},
                        {{{"OPL_"}, {"1.5", CellMark::Differs}},
                         {{""}, {"nepřečteno", CellMark::NotRead}},
                         {{"vzor"}, {"-0", CellMark::Reference}}}});
    r.signatures = {"Technik"};
    return r;
}

// Rendering the parsed report again must give the same text byte for byte. That proves every
// field, mark and escape makes the round trip.
TEST(ServiceReportText, ReadsBackWhatWasWrittenWhateverTheTexts) {
    const std::string text = ReportText(Awkward());
    std::string problem;
    const auto back = ParseReportText(text, &problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->header[0].second, "a\tb\\c\nd\x01");
    EXPECT_EQ(back->tables[0].rows[1][1].mark, CellMark::NotRead);
    EXPECT_EQ(ReportText(*back), text);
    // One line a record, nothing raw.
    EXPECT_EQ(text.find('\x01'), std::string::npos);
}

TEST(ServiceReportText, ADamagedOrForeignTextIsRefused) {
    const std::string good = ReportText(Awkward());
    // Only the first occurrence of the text is replaced. Every case text below occurs in the good
    // form, because find must not return npos.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"another format", replaced("rk50-service-report", "rk50-parameters")},
        {"a newer version", replaced("rk50-service-report\t1", "rk50-service-report\t2")},
        {"cut before its end", good.substr(0, good.find("end\t"))},
        {"cut inside a line", good.substr(0, good.size() - 1)},
        {"a line too many", replaced("signature", "signature\tX\nsignature")},
        {"a line of no kind", replaced("title", "titel")},
        {"a row a cell short", replaced("row\t-OPL_\tD1.5", "row\t-OPL_")},
        {"a cell without its mark", replaced("-OPL_", "OPL_")},
        {"a broken escape", replaced("\\\\c", "\\qc")},
        {"a zero width", replaced("widths\t1\t3", "widths\t0\t3")},
        {"text after the end", good + "title\tx\n"},
        {"empty", ""},
    };
    // Each damaged text must be refused with a non-empty reason, not just a false result.
    for (const auto& [what, text] : cases) {
        std::string problem;
        EXPECT_FALSE(ParseReportText(text, &problem)) << what;
        EXPECT_FALSE(problem.empty()) << what;
    }
}

} // namespace
