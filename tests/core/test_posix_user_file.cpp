// Files the user names, on POSIX: a named pipe, a device or a folder is refused at once (never
// waited on), a link to a regular file is followed when reading and when saving (the file it
// points to is replaced), a file is replaced through an exclusively created temporary file
// (links planted at guessable names are never written through, a full disk is told as such and
// leaves the old file whole), and a file holding passwords is 0600.
#include "regulator/record_listing.h"
#include "system/logfile.h"
#include "system/long_list.h"
#include "system/user_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // Appended and replaced through the link, which stays a link.
    EXPECT_EQ(Read(dir / "regular.txt"), "yz\r\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link-to-regular")));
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
    // A numbered file takes the next number past whatever stands there.
    EXPECT_EQ(CreateNumberedUserFile((dir / "rescue").string(), "řádky"),
              (dir / "rescue-2.txt").string());
    EXPECT_EQ(Read(dir / "rescue-2.txt"), "řádky");
    // Nor is a regular file there overwritten: a second rescue in the same second.
    EXPECT_NE(CreateNewUserFile((dir / "rescue-2.txt").string(), "jiné"), UserFileFault::None);
    EXPECT_EQ(Read(dir / "rescue-2.txt"), "řádky");
    EXPECT_EQ(CreateNumberedUserFile((dir / "rescue").string(), "jiné"),
              (dir / "rescue-3.txt").string());
    // Nothing of the temporary files is left.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1 + 3 + 1 + 3);
}

TEST_F(UserFileTest, SavingToALinkReplacesTheFileItPointsToInThatFilesFolder) {
    fs::create_directories(dir / "shared");
    fs::create_directories(dir / "mine");
    using Writer = std::function<bool(const std::string&)>;
    struct Case {
        const char* what;
        Writer write;
        std::string written; // what the file holds after
    };
    const Case cases[] = {
        {"a parameter file or saved traffic",
         [](const std::string& p) { return ReplaceUserFile(p, "nové\n") == UserFileFault::None; },
         "nové\n"},
        {"a set with passwords",
         [](const std::string& p) {
             return ReplaceUserFile(p, "hesla\n", true) == UserFileFault::None;
         },
         "hesla\n"},
        {"a new log file", [](const std::string& p) { return CreateLogFile(p); },
         LogFileBytes(std::string(kLogHeader) + "\n")},
        {"a record export", [](const std::string& p) { return WriteRecordFile(p, {"Záznam"}); },
         LogFileBytes("Záznam\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir / "shared" / "set.txt";
        Put(target, "staré");
        // A relative link in another folder, reached through a second link.
        fs::remove(dir / "mine" / "link.txt");
        fs::remove(dir / "mine" / "link2.txt");
        fs::create_symlink("../shared/set.txt", dir / "mine" / "link.txt");
        fs::create_symlink("link.txt", dir / "mine" / "link2.txt");
        ASSERT_TRUE(c.write((dir / "mine" / "link2.txt").string()));
        EXPECT_EQ(Read(target), c.written);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "mine" / "link.txt")));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "mine" / "link2.txt")));
        // The temporary file was made beside the target, and is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shared"), fs::directory_iterator()),
                  1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mine"), fs::directory_iterator()), 2);
    }
    // A link to a file not there yet makes that file.
    fs::create_symlink("../shared/later.txt", dir / "mine" / "later.txt");
    EXPECT_EQ(CheckWritableTarget((dir / "mine" / "later.txt").string()), UserFileFault::None);
    ASSERT_EQ(ReplaceUserFile((dir / "mine" / "later.txt").string(), "x"), UserFileFault::None);
    EXPECT_EQ(Read(dir / "shared" / "later.txt"), "x");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "mine" / "later.txt")));
}

// Runs `check` in a child process whose `dir` is a 16 KiB file system of its own, a mount that
// no one else sees. False when the system does not allow such a mount here.
bool OnAFullDisk(const fs::path& dir, const std::function<int()>& check, int& status) {
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (uid != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit(77);
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("rk50test", dir.c_str(), "tmpfs", 0, "size=16k") != 0)
            ::_exit(77);
        ::_exit(check());
    }
    int raw = 0;
    if (child < 0 || ::waitpid(child, &raw, 0) != child || !WIFEXITED(raw) ||
        WEXITSTATUS(raw) == 77)
        return false;
    status = WEXITSTATUS(raw);
    return true;
}

TEST_F(UserFileTest, AFullDiskIsToldAsAFullDiskAndLeavesTheOldFilesWhole) {
    // Each writer on a disk that has room for the old files and no more; the child exits with
    // the number of the first check that failed.
    const auto check = [this]() -> int {
        const std::string big(64 * 1024, 'x');
        const fs::path log = dir / "log.txt";
        const fs::path set = dir / "set.txt";
        Put(log, "řádek\r\n");
        Put(set, "staré");
        if (AppendUserFile(log.string(), big) != UserFileFault::DiskFull)
            return 1;
        if (Read(log) != "řádek\r\n")
            return 2;
        if (ReplaceUserFile(set.string(), big) != UserFileFault::DiskFull)
            return 3;
        if (Read(set) != "staré")
            return 4;
        if (CreateNewUserFile((dir / "new.txt").string(), big) != UserFileFault::DiskFull ||
            fs::exists(dir / "new.txt"))
            return 5;
        if (std::string(UserFileFaultText(UserFileFault::DiskFull)) != "disk je plný")
            return 6;
        UserFileFault exported = UserFileFault::None;
        if (WriteRecordFile(set.string(), std::vector<std::string>(8000, "1;   20.00"),
                            &exported) ||
            exported != UserFileFault::DiskFull || Read(set) != "staré")
            return 8;
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 2 ? 0 : 7;
    };
    int status = -1;
    if (!OnAFullDisk(dir, check, status))
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(status, 0) << "the check that failed";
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

TEST_F(UserFileTest, ALongListShowsItsFirstLinesAndKeepsAllOfThemInAFileNamedInItsLastLine) {
    const char* const was = std::getenv("TMPDIR");
    const std::string before = was ? was : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < kShownListLines + 5; ++i)
        keys.push_back("c1 X" + std::to_string(i));
    const ShortenedList shortList(
        ShortenList(std::vector<std::string>(keys.begin(), keys.begin() + kShownListLines), "l"));
    const ShortenedList longList = ShortenList(keys, "rk50-nezapsano");
    if (was)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    // A list that fits is shown whole, and no file is made for it.
    EXPECT_EQ(shortList.shown.size(), kShownListLines);
    EXPECT_EQ(shortList.notShown, 0u);
    EXPECT_EQ(shortList.file, "");
    EXPECT_EQ(NotShownText(shortList), "");

    EXPECT_EQ(longList.shown,
              std::vector<std::string>(keys.begin(), keys.begin() + kShownListLines));
    EXPECT_EQ(longList.notShown, 5u);
    ASSERT_EQ(fs::path(longList.file).parent_path(), dir);
    EXPECT_EQ(fs::path(longList.file).filename().string().rfind("rk50-nezapsano-", 0), 0u);
    std::string all;
    for (const std::string& k : keys)
        all += k + "\n";
    EXPECT_EQ(Read(longList.file), all);
    EXPECT_EQ(NotShownText(longList), "… a dalších 5, úplný seznam v souboru " + longList.file);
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
