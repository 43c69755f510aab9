#include "system/user_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rk50 {

namespace {

// Closes the descriptor on every path.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write that failed for want of room is told as such: the user can free some.
UserFileFault WriteFault(int err) {
    return err == ENOSPC || err == EDQUOT ? UserFileFault::DiskFull : UserFileFault::CannotWrite;
}

// None, or why not all of the bytes went in.
UserFileFault WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WriteFault(errno);
        if (n == 0)
            return UserFileFault::CannotWrite;
        done += static_cast<std::size_t>(n);
    }
    return UserFileFault::None;
}

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CreationMode(bool ownerOnly) {
    if (ownerOnly)
        return 0600;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a name stands for: a symbolic link followed, link by link, to the file it points to
// (which need not exist yet), so that a replacement takes that file's place and the link stays
// as it was. A loop ends at a link, which the caller then fails to use.
std::string FollowLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return p;
        target.resize(static_cast<std::size_t>(n));
        p = target.front() == '/' ? target : Folder(p) + "/" + target;
    }
    return p;
}

// A temporary file of a unique name in the folder of `target`, created exclusively.
int CreateTemporary(const std::string& target, std::string& name) {
    std::string pattern = Folder(target) + "/." + BaseName(target) + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0)
        name = pattern;
    return fd;
}

} // namespace

UserFileFault CheckUserFile(const std::string& path) {
    struct stat st {};
    if (path.empty())
        return UserFileFault::CannotOpen;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? UserFileFault::Missing : UserFileFault::CannotOpen;
    return S_ISREG(st.st_mode) ? UserFileFault::None : UserFileFault::NotRegular;
}

UserFileRead ReadUserFile(const std::string& path, std::uintmax_t maxBytes) {
    UserFileRead r;
    Fd f;
    // Non-blocking: opening a named pipe must not wait for a writer.
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0) {
        r.fault = errno == ENOENT ? UserFileFault::Missing : UserFileFault::CannotOpen;
        return r;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.fault = UserFileFault::NotRegular;
        return r;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        r.fault = UserFileFault::TooLarge;
        return r;
    }
    std::string bytes;
    // Grown once: a large file is not copied again at each doubling.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.fault = UserFileFault::CannotOpen;
            return r;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
        // A file that grows while it is read is not what was checked.
        if (bytes.size() > maxBytes) {
            r.fault = UserFileFault::TooLarge;
            return r;
        }
    }
    r.bytes = std::move(bytes);
    return r;
}

UserFileFault AppendUserFile(const std::string& path, const std::string& bytes) {
    if (path.empty())
        return UserFileFault::CannotOpen;
    struct stat was {};
    const bool existed = ::stat(path.c_str(), &was) == 0;
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                  0666);
    if (f.fd < 0)
        return errno == ENXIO ? UserFileFault::NotRegular : UserFileFault::CannotOpen;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return UserFileFault::NotRegular;
    const off_t before = st.st_size;
    const UserFileFault written = WriteAll(f.fd, bytes);
    if (written == UserFileFault::None)
        return UserFileFault::None;
    // A batch that did not fit (a full disk) must not leave a cut line behind, nor stand twice
    // once the kept batch goes into a file again: put the file back as it was.
    if (existed)
        (void)::ftruncate(f.fd, before);
    else
        ::unlink(path.c_str());
    return written;
}

UserFileFault ReplaceUserFile(const std::string& named, const std::string& bytes, bool ownerOnly) {
    const UserFileFault target = CheckUserFile(named);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    const std::string path = FollowLinks(named);
    std::string temporary;
    Fd f;
    f.fd = CreateTemporary(path, temporary);
    if (f.fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? UserFileFault::DiskFull
                                                  : UserFileFault::CannotOpen;
    UserFileFault fault = ::fchmod(f.fd, CreationMode(ownerOnly)) == 0 ? WriteAll(f.fd, bytes)
                                                                       : UserFileFault::CannotWrite;
    if (fault == UserFileFault::None && ::fsync(f.fd) != 0)
        fault = WriteFault(errno);
    if (::close(f.fd) != 0 && fault == UserFileFault::None)
        fault = WriteFault(errno);
    f.fd = -1;
    if (fault == UserFileFault::None && ::rename(temporary.c_str(), path.c_str()) != 0)
        fault = UserFileFault::CannotWrite;
    if (fault != UserFileFault::None)
        ::unlink(temporary.c_str());
    return fault;
}

UserFileFault CreateNewUserFile(const std::string& path, const std::string& bytes) {
    if (path.empty())
        return UserFileFault::CannotOpen;
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  CreationMode(false));
    if (f.fd < 0)
        return UserFileFault::CannotOpen;
    if (const UserFileFault fault = WriteAll(f.fd, bytes); fault != UserFileFault::None) {
        ::unlink(path.c_str());
        return fault;
    }
    return UserFileFault::None;
}

UserFileFault CheckWritableTarget(const std::string& path) {
    const UserFileFault target = CheckUserFile(path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    std::string temporary;
    Fd f;
    f.fd = CreateTemporary(FollowLinks(path), temporary);
    if (f.fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? UserFileFault::DiskFull
                                                  : UserFileFault::CannotOpen;
    ::unlink(temporary.c_str());
    return UserFileFault::None;
}

} // namespace rk50
