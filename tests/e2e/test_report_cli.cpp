// rk50-cli report against vexa04-sim: the PDF's text (pdftotext -layout) holds every value that
// params save saves of the same station, in its row and circuit, and the changes written before
// it; its fonts are embedded; a reference set's differences are marked with the reference's
// value; what stops a report before the regulator is read, and a station that does not answer.
// Variant-1 stations keep the real pauses short; the COMP tables of variants 2 and 3 are drawn
// and read back by the window tests.
#include "cli_runner.h"
#include "report_text.h"

#include "journal/journal.h"
#include "regulator/parameter_set_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Describe;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;
using rk50test::HoldsInOrder;
using rk50test::RowLine;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliReport : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef RK50_REPORT_PROGRAM_BUILT
        GTEST_SKIP() << "rk50-report is built with the window program only";
#endif
        if (!e2e::CliUnderWine().empty())
            GTEST_SKIP() << "rk50-report.exe is not run under Wine";
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        dir = std::filesystem::temp_directory_path() /
              ("rk50-report-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        journal = (dir / "journal.jsonl").string();
        pdf = (dir / "protokol.pdf").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
    }

    RunResult cli(int da, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--journal", journal, "--device", sim.path(), "--da", std::to_string(da)});
        return RunCli(RK50_CLI_PATH, args, std::chrono::seconds(60));
    }
    static RunResult Tool(const std::string& program, std::vector<std::string> args) {
        return e2e::RunProgram(program, args, std::chrono::seconds(60));
    }
    std::vector<std::string> pdfLines() {
        const RunResult text = Tool("/usr/bin/pdftotext", {"-layout", pdf, "-"});
        EXPECT_EQ(text.exitCode, 0) << Describe(text);
        return rk50test::PdfTextLines(text.out);
    }
    rk50::ParameterSet saved(int da) {
        const std::string file = (dir / ("set-" + std::to_string(da) + ".txt")).string();
        const RunResult r = cli(da, {"params", "save", file});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        rk50::ParameterFileRead read = rk50::ReadParameterSetText(ReadText(file));
        EXPECT_TRUE(read.set) << file;
        return read.set ? *read.set : rk50::ParameterSet{};
    }

    SimProcess sim{VEXA04_SIM_PATH,
                   {"--no-wire-time", "--station", "4:firmware=LX-T-40-01", "--station",
                    "5:firmware=LX-T-40-01", "--station", "20:firmware=LX-T-40-01:fault=silent"}};
    std::filesystem::path dir;
    std::string journal, pdf;
};

TEST_F(CliReport, HoldsEveryValueParamsSaveSavesAndTheChangesWrittenBefore) {
    const std::string since =
        rk50::LocalTimeText(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() -
                            60);
    ASSERT_EQ(cli(4, {"write", "float", "14", "1", "0.25"}).exitCode, 0);
    ASSERT_EQ(cli(4, {"write", "byte", "6", "3", "2"}).exitCode, 0);
    ASSERT_EQ(cli(5, {"write", "float", "4", "0", "-7.5"}).exitCode, 0);
    const rk50::ParameterSet set = saved(4);

    const RunResult r = cli(
        4, {"report", "--out", pdf, "--site", "Kotelna Jih, Brno", "--since", since.substr(0, 19)});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out,
              "protokol uložen do " + pdf + ", firmware LX-T-40-01 (varianta 1), stanice 4\n");
    const std::vector<std::string> lines = pdfLines();

    // Every saved value in its row, the circuits in order.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> rows;
    for (const rk50::SetValue& v : set.values())
        rows[{v.mnemonic(), v.caption()}].push_back(v.text(set.image));
    ASSERT_GT(rows.size(), 20u);
    for (const auto& [row, texts] : rows) {
        std::size_t after = 0;
        const std::size_t at = RowLine(lines, {row.first, row.second}, after);
        ASSERT_NE(at, std::string::npos) << row.first << " " << row.second;
        EXPECT_TRUE(HoldsInOrder(lines[at], after, texts)) << lines[at];
    }
    // The two writes to this station, not the one to the other.
    int changes = 0;
    for (const std::string& line : lines) {
        changes += HoldsInOrder(line, 0, {"2", "HYST", "Hystereze", "0.25", "zapsáno"});
        changes += HoldsInOrder(line, 0, {"4", "SENS", "Typ senzoru", "2", "zapsáno"});
        EXPECT_FALSE(HoldsInOrder(line, 0, {"OPL_", "Optický alarm LOW", "-7.5"})) << line;
    }
    EXPECT_EQ(changes, 2);
    const auto site = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Kotelna Jih, Brno") != std::string::npos;
    });
    EXPECT_NE(site, lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Strana 1 z ") != std::string::npos;
    }));

    // Every font in the file, so that Czech letters print the same on any computer.
    const RunResult fonts = Tool("/usr/bin/pdffonts", {pdf});
    ASSERT_EQ(fonts.exitCode, 0) << Describe(fonts);
    std::string why;
    EXPECT_TRUE(rk50test::EveryFontEmbedded(fonts.out, why)) << why;
}

TEST_F(CliReport, AReferenceSetsDifferencesAreMarkedWithTheReferencesValue) {
    ASSERT_EQ(cli(4, {"write", "float", "14", "1", "0.25"}).exitCode, 0);
    ASSERT_EQ(cli(4, {"write", "word", "13", "2", "-5"}).exitCode, 0);
    const std::string reference = (dir / "set-5.txt").string();
    saved(5);
    const RunResult diff = cli(4, {"params", "diff", reference});
    ASSERT_EQ(diff.exitCode, 1) << Describe(diff);
    const std::vector<std::string> differences = e2e::Lines(diff.out);
    ASSERT_GE(differences.size(), 2u) << diff.out;

    const RunResult r = cli(4, {"report", "--out", pdf, "--reference", reference});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = pdfLines();
    // Each difference params diff names: the value read in its row, the reference's right under.
    for (const std::string& d : differences) {
        std::vector<std::string> f;
        std::istringstream in(d);
        for (std::string x; std::getline(in, x, '\t');)
            f.push_back(x);
        ASSERT_EQ(f.size(), 5u) << d;
        std::size_t after = 0;
        const std::size_t at = RowLine(lines, {f[1], f[2]}, after);
        ASSERT_NE(at, std::string::npos) << d;
        EXPECT_TRUE(HoldsInOrder(lines[at], after, {f[4]})) << lines[at];
        ASSERT_LT(at + 1, lines.size());
        EXPECT_TRUE(HoldsInOrder(lines[at + 1], 0, {"vzor", f[3]})) << lines[at + 1];
    }
    const std::string count = "Odlišností od vzoru " + std::to_string(differences.size()) + " ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        std::string squeezed;
        for (const char c : l)
            if (c != ' ' || (squeezed.size() > 0 && squeezed.back() != ' '))
                squeezed += c;
        return squeezed.find(count) != std::string::npos;
    }));
}

TEST_F(CliReport, NoReportWhereTheFileCannotBeWrittenOrTheStationDoesNotAnswer) {
    struct Case {
        int da;
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const std::string missing = (dir / "none" / "p.pdf").string();
    const Case cases[] = {
        {4, {"report", "--out", missing}, 2, "rk50-cli: " + missing + ": "},
        {4, {"report", "--out", pdf, "--reference", (dir / "none.txt").string()}, 2, "none.txt: "},
        {20, {"report", "--out", pdf}, 1, "rk50-cli: žádná přijatá odpověď od stanice 20\n"},
        {4, {"report"}, 2, "report potřebuje --out FILE.pdf"},
        {4, {"report", "--out", pdf, "--since", "včera"}, 2, "--since potřebuje čas"},
        {4, {"report", "--out", pdf, "--color"}, 2, "neznámá volba '--color' pro report"},
    };
    for (const Case& c : cases) {
        const RunResult r = cli(c.da, c.args);
        EXPECT_EQ(r.exitCode, c.status) << Describe(r);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(r);
        EXPECT_FALSE(std::filesystem::exists(pdf)) << c.args.back();
    }
}

} // namespace
