#include "system/logfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <csignal>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace rk50 {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
struct LogFileTest : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("rk50_logfile_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST(FormatLogLine, JoinsTheFourValuesTimeAndDateWithTheLogSeparators) {
    EXPECT_EQ(FormatLogLine({"21,50", "-3,07", "0", "100,00"}, "14:05:09", "03.02.2025"),
              "21,50; -3,07; 0; 100,00; 14:05:09;   03.02.2025\n");
}

TEST(FormatLogLine, ALineEndInsideAFieldNeverSplitsTheLine) {
    EXPECT_EQ(FormatLogLine({"1\n2", "3\r", "4", "5"}, "t\r\nx", "d"),
              "1 2; 3 ; 4; 5; t  x;   d\n");
}

TEST_F(LogFileTest, ANewFileHoldsTheHeaderInCodePage1250WithCrLfAndNoByteOrderMark) {
    const fs::path p = dir / "log.txt";
    ASSERT_TRUE(CreateLogFile(p.string()));
    const std::string expected = "Okruh 1; Okruh 2; Okruh 3; Okruh 4; \xC8"
                                 "as; Datum\r\n";
    EXPECT_EQ(Read(p), expected);
}

TEST_F(LogFileTest, CreatingReplacesAnExistingFile) {
    const fs::path p = dir / "log.txt";
    std::ofstream(p) << "old content that must go\n";
    ASSERT_TRUE(CreateLogFile(p.string()));
    EXPECT_EQ(Read(p).rfind("Okruh 1;", 0), 0u);
    EXPECT_EQ(Read(p).size(), kLogHeader.size() - 1 + 2); // "Č" is one byte in the file
}

TEST_F(LogFileTest, AppendingAddsConvertedLinesAfterWhatTheFileHolds) {
    const fs::path p = dir / "log.txt";
    ASSERT_TRUE(CreateLogFile(p.string()));
    std::string batch = FormatLogLine({"21,50", "22,00", "0", "-1,25"}, "8:00:01", "1.2.2025");
    batch += FormatLogLine({"21,51", "22,00", "0", "-1,25"}, "8:00:02", "1.2.2025");
    ASSERT_TRUE(AppendToLogFile(p.string(), batch));
    ASSERT_TRUE(AppendToLogFile(p.string(), "\n")); // the empty line of a close
    EXPECT_EQ(Read(p), "Okruh 1; Okruh 2; Okruh 3; Okruh 4; \xC8"
                       "as; Datum\r\n"
                       "21,50; 22,00; 0; -1,25; 8:00:01;   1.2.2025\r\n"
                       "21,51; 22,00; 0; -1,25; 8:00:02;   1.2.2025\r\n"
                       "\r\n");
}

TEST_F(LogFileTest, AppendingCreatesAMissingFileWithoutHeader) {
    const fs::path p = dir / "new.txt";
    ASSERT_TRUE(AppendToLogFile(p.string(), "1; 2; 3; 4; t;   d\n"));
    EXPECT_EQ(Read(p), "1; 2; 3; 4; t;   d\r\n");
}

TEST_F(LogFileTest, CharactersOutsideTheCodePageBecomeQuestionMarksInTheirLine) {
    // A Czech name in the path, a character the code page lacks in it and in a value.
    const fs::path p = dir / fs::path(u8"měření_✓.txt");
    ASSERT_TRUE(AppendToLogFile(p.string(), "€ ✓ ž\n"
                                            "next\n"));
    EXPECT_EQ(Read(p), "\x80 ? \x9E\r\nnext\r\n");
}

TEST_F(LogFileTest, AnUnwritableTargetReportsFalseWithoutThrowing) {
    const std::string targets[] = {
        (dir / "no_such_folder" / "log.txt").string(), // folder missing
        dir.string(),                                  // a folder, not a file
        "",                                            // no name at all
    };
    for (const std::string& t : targets) {
        EXPECT_FALSE(AppendToLogFile(t, "x\n")) << t;
        EXPECT_FALSE(CreateLogFile(t)) << t;
    }
}

TEST_F(LogFileTest, AFullDeviceReportsFalse) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(AppendToLogFile("/dev/full", std::string(1 << 16, 'x')));
}

#ifndef _WIN32
// A disk with room for `room` more bytes in the file (the process's file size limit stands
// in for a full disk: a write past it fails with EFBIG after the part that fits).
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int) = nullptr;
    FileSizeLimit(const fs::path& file, rlim_t room) {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = static_cast<rlim_t>(fs::file_size(file)) + room;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

TEST_F(LogFileTest, ABatchThatFillsTheDiskIsTakenBackWholeAndGoesInWholeLater) {
    const fs::path p = dir / "log.txt";
    ASSERT_TRUE(CreateLogFile(p.string()));
    const std::string before = Read(p);
    std::string batch;
    for (int i = 0; i < 60; ++i)
        batch +=
            "21.50; 22.00; 23.00; 24.00; 12:00:" + std::to_string(10 + i % 50) + ";   14.12.2026\n";
    {
        const FileSizeLimit full(p, 100);
        EXPECT_FALSE(AppendToLogFile(p.string(), batch));
    }
    // No cut line: the file is as it was before the batch.
    EXPECT_EQ(Read(p), before);
    // Once there is room, the kept batch goes in once, whole.
    ASSERT_TRUE(AppendToLogFile(p.string(), batch));
    EXPECT_EQ(Read(p), before + LogFileBytes(batch));
}

TEST_F(LogFileTest, AFailedFirstWriteLeavesNoFileBehind) {
    const fs::path p = dir / "log.txt";
    {
        std::ofstream(p) << "";
        const FileSizeLimit full(p, 10);
        fs::remove(p);
        EXPECT_FALSE(AppendToLogFile(p.string(), std::string(4096, 'x') + "\n"));
    }
    EXPECT_FALSE(fs::exists(p));
}
#endif

} // namespace
} // namespace rk50
