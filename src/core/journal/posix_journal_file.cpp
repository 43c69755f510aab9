#include "journal/journal.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rk50 {

JournalContext SessionContext(const std::string& program, const std::string& device) {
    JournalContext c;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        c.host = host;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr)
        c.user = pw->pw_name;
    else if (const char* u = std::getenv("USER"))
        c.user = u;
    c.program = program;
    c.device = device;
    return c;
}

std::string DefaultJournalPath() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && x[0] == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/')
        base = std::string(h) + "/.local/share";
    else
        return {};
    return base + "/rk50/journal.jsonl";
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

namespace {

// Makes the folders above the file, for the user alone.
void MakeParents(const std::string& path) {
    for (std::size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
        mkdir(path.substr(0, p).c_str(), 0700);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

// The hash of the last whole line and whether the file ends in a line end, read under the lock.
bool LastLine(int fd, std::string& hash, bool& ended) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    hash = kChainStart;
    ended = true;
    off_t end = st.st_size;
    if (end == 0)
        return true;
    std::string tail;
    // Read backwards until two line ends bound the last whole line (or the file starts).
    for (off_t chunk = 4096;; chunk *= 2) {
        const off_t from = end > chunk ? end - chunk : 0;
        tail.resize(static_cast<std::size_t>(end - from));
        if (pread(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size()))
            return false;
        ended = tail.back() == '\n';
        // An unended last line may be a whole record that only lost its line end.
        if (!ended)
            tail += '\n';
        std::size_t lineEnd = tail.size();
        while (lineEnd > 0) {
            const std::size_t last = lineEnd - 1; // the '\n' ending a line
            const std::size_t begin = last == 0 ? std::string::npos : tail.rfind('\n', last - 1);
            if (begin == std::string::npos && from > 0)
                break; // the line starts before what was read
            const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
            const std::string_view line(tail.data() + start, last - start);
            if (ParseRecordLine(line)) {
                hash = Sha256Hex(line);
                return true;
            }
            lineEnd = start; // a fragment: the record before it carries the chain
        }
        if (from == 0)
            return true;
    }
}

} // namespace

bool JournalFile::Writable(std::string& problem) const {
    MakeParents(path_);
    Fd f;
    f.fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = std::strerror(f.fd < 0 ? errno : EINVAL);
        return false;
    }
    // Room for a record of the usual size, whoever else is filling the disk.
    struct statvfs vfs {};
    if (fstatvfs(f.fd, &vfs) == 0 &&
        static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize < kRecordRoom) {
        problem = std::strerror(ENOSPC);
        return false;
    }
    return true;
}

bool JournalFile::Append(JournalRecord& record, std::string& problem) {
    if (record.time.empty())
        record.time = LocalTimeText(static_cast<long long>(std::time(nullptr)));
    MakeParents(path_);
    Fd f;
    f.fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = std::strerror(f.fd < 0 ? errno : EINVAL);
        return false;
    }
    // Reading the last line needs the file open for reading as well.
    Fd r;
    r.fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (r.fd < 0 || flock(f.fd, LOCK_EX) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    bool ended = true;
    if (!LastLine(r.fd, record.prev, ended)) {
        problem = std::strerror(errno);
        return false;
    }
    std::string line = (ended ? "" : "\n") + RecordLine(record) + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = write(f.fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            problem = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true; // the lock goes with the descriptor
}

} // namespace rk50
