// Files the user names, on POSIX: a named pipe, a device or a folder is refused at once (never
// waited on), a link to a regular file is followed when reading, a file is replaced through an
// exclusively created temporary file (links planted at guessable names are never written
// through, a full disk leaves the old file whole), and a file holding passwords is 0600.
#include "regulator/record_listing.h"
#include "system/logfile.h"
#include "system/user_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rk50 {
namespace {

namespace fs = std::filesystem;

struct UserFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("rk50_userfile_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Put(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
};

TEST_F(UserFileTest, EveryKindOfFileIsJudgedWithoutWaiting) {
    Put(dir / "regular.txt", "obsah");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "regular.txt", dir / "link-to-regular");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_directories(dir / "folder");
    using F = UserFileFault;
    struct Case {
        const char* what;
        fs::path path;
        F read;    // ReadUserFile
        F append;  // AppendUserFile / the log file
        F replace; // ReplaceUserFile / a saved file
    };
    const Case cases[] = {
        {"a regular file", dir / "regular.txt", F::None, F::None, F::None},
        {"a new name", dir / "new.txt", F::Missing, F::None, F::None},
        {"a named pipe", dir / "fifo", F::NotRegular, F::NotRegular, F::NotRegular},
        {"a link to a regular file", dir / "link-to-regular", F::None, F::None, F::None},
        {"a link to a named pipe", dir / "link-to-fifo", F::NotRegular, F::NotRegular,
         F::NotRegular},
        {"a folder", dir / "folder", F::NotRegular, F::CannotOpen, F::NotRegular},
        {"a device", "/dev/null", F::NotRegular, F::NotRegular, F::NotRegular},
        {"a missing folder", dir / "nowhere" / "x.txt", F::Missing, F::CannotOpen, F::CannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserFileRead r = ReadUserFile(c.path.string(), 1 << 20);
        EXPECT_EQ(r.fault, c.read);
        EXPECT_EQ(r.bytes.has_value(), c.read == F::None);
        if (c.path != "/dev/null") {
            EXPECT_EQ(AppendUserFile(c.path.string(), "x"), c.append);
            EXPECT_EQ(ReplaceUserFile(c.path.string(), "y"), c.replace);
            EXPECT_EQ(AppendToLogFile(c.path.string(), "z\n"), c.append == F::None);
        }
    }
    // Appended through the link; replaced, the link itself gives way to the new file.
    EXPECT_EQ(Read(dir / "regular.txt"), "yz\r\nx");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "link-to-regular")))
        << "the link itself is replaced by the new file";
    EXPECT_EQ(ReadUserFile((dir / "regular.txt").string(), 0).fault, F::TooLarge);
}

TEST_F(UserFileTest, LinksPlantedAtGuessableNamesAreNeverWrittenThrough) {
    const fs::path target = dir / "ps.txt";
    const fs::path victim = dir / "victim.txt";
    Put(victim, "nedotknutelné");
    for (const char* planted : {"ps.txt.tmp", ".ps.txt.tmp", "ps.txt~"})
        fs::create_symlink(victim, dir / planted);
    ASSERT_EQ(ReplaceUserFile(target.string(), "all HES1 ost.password1 = 4321\n", true),
              UserFileFault::None);
    EXPECT_EQ(Read(victim), "nedotknutelné");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "passwords for the owner only";
    ASSERT_EQ(ReplaceUserFile(target.string(), "bez hesel\n"), UserFileFault::None);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "without passwords as any file the user makes";

    // A new file is made new: whatever stands at its name, a link too, is left alone.
    fs::create_symlink(victim, dir / "rescue.txt");
    EXPECT_NE(CreateNewUserFile((dir / "rescue.txt").string(), "řádky"), UserFileFault::None);
    EXPECT_EQ(Read(victim), "nedotknutelné");
    EXPECT_EQ(CreateNewUserFile((dir / "rescue-2.txt").string(), "řádky"), UserFileFault::None);
    EXPECT_EQ(Read(dir / "rescue-2.txt"), "řádky");
    // A second rescue under the same name never overwrites the first.
    EXPECT_NE(CreateNewUserFile((dir / "rescue-2.txt").string(), "jiné"), UserFileFault::None);
    EXPECT_EQ(Read(dir / "rescue-2.txt"), "řádky");
    // Nothing of the temporary files is left.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1 + 3 + 1 + 2);
}

TEST_F(UserFileTest, AReplacementThatDoesNotFitLeavesTheOldFileWhole) {
    const fs::path p = dir / "zaznam.txt";
    ASSERT_TRUE(WriteRecordFile(p.string(), {"Záznam z regulátoru", "1;   20.00"}));
    const std::string before = Read(p);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 64; // a disk with room for 64 bytes a file
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = WriteRecordFile(p.string(), std::vector<std::string>(256, "1;   20.00"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(p), before);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1) << "no temporary file left";
}

TEST_F(UserFileTest, ATargetIsCheckedWithoutLeavingAnythingBehind) {
    EXPECT_EQ(CheckWritableTarget((dir / "new.txt").string()), UserFileFault::None);
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(CheckWritableTarget((dir / "nowhere" / "x.txt").string()), UserFileFault::CannotOpen);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(CheckWritableTarget((dir / "fifo").string()), UserFileFault::NotRegular);
}

} // namespace
} // namespace rk50
