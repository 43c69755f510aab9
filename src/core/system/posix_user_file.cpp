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

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    if (WriteAll(f.fd, bytes))
        return UserFileFault::None;
    // A batch that did not fit (a full disk) must not leave a cut line behind, nor stand twice
    // once the kept batch goes into a file again: put the file back as it was.
    if (existed)
        (void)::ftruncate(f.fd, before);
    else
        ::unlink(path.c_str());
    return UserFileFault::CannotWrite;
}

UserFileFault ReplaceUserFile(const std::string& path, const std::string& bytes, bool ownerOnly) {
    const UserFileFault target = CheckUserFile(path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    std::string temporary;
    Fd f;
    f.fd = CreateTemporary(path, temporary);
    if (f.fd < 0)
        return UserFileFault::CannotOpen;
    const bool written =
        ::fchmod(f.fd, CreationMode(ownerOnly)) == 0 && WriteAll(f.fd, bytes) && ::fsync(f.fd) == 0;
    const bool closed = ::close(f.fd) == 0;
    f.fd = -1;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return UserFileFault::CannotWrite;
    }
    return UserFileFault::None;
}

UserFileFault CreateNewUserFile(const std::string& path, const std::string& bytes) {
    if (path.empty())
        return UserFileFault::CannotOpen;
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  CreationMode(false));
    if (f.fd < 0)
        return UserFileFault::CannotOpen;
    if (!WriteAll(f.fd, bytes)) {
        ::unlink(path.c_str());
        return UserFileFault::CannotWrite;
    }
    return UserFileFault::None;
}

UserFileFault CheckWritableTarget(const std::string& path) {
    const UserFileFault target = CheckUserFile(path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    std::string temporary;
    Fd f;
    f.fd = CreateTemporary(path, temporary);
    if (f.fd < 0)
        return UserFileFault::CannotOpen;
    ::unlink(temporary.c_str());
    return UserFileFault::None;
}

} // namespace rk50
