/*
 * Appends hash-chained records to a journal file with one record per line on Windows, and supplies
 * the session context, the default path and the SHA-256 helper the journal uses. Append locks the
 * whole file and finds the last line that parses as a record. It puts that line's SHA-256 hex into
 * the new record's prev field, or kChainStart when no line parses, and then writes the record as
 * one line. Writable opens the file the same way without writing and also checks free space, so a
 * caller can report a problem before it appends.
 */
#include "journal/journal.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <ctime>

namespace rk50 {

// The host is set only when GetComputerNameA succeeds, which leaves in n the length without the
// terminator. The user stays unset when USERNAME is not in the environment.
JournalContext SessionContext(const std::string& program, const std::string& device) {
    JournalContext c;
    char name[256] = {};
    DWORD n = sizeof name;
    if (GetComputerNameA(name, &n))
        c.host.assign(name, n);
    if (const char* u = std::getenv("USERNAME"))
        c.user = u;
    c.program = program;
    c.device = device;
    return c;
}

// Returns an empty string when APPDATA is unset or empty, so a caller can tell that there is no
// default location.
std::string DefaultJournalPath() {
    const char* appData = std::getenv("APPDATA");
    if (appData == nullptr || appData[0] == '\0')
        return {};
    return std::string(appData) + "\\RK-50\\journal.jsonl";
}

// Gives 64 lowercase hex digits, two per digest byte (0xAB becomes "ab"). Any failed BCrypt step
// gives an empty string instead, and the handles are released on both paths.
std::string Sha256Hex(std::string_view bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return {};
    unsigned char digest[32];
    BCRYPT_HASH_HANDLE h = nullptr;
    bool ok = BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) == 0;
    ok = ok && BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                              static_cast<ULONG>(bytes.size()), 0) == 0;
    ok = ok && BCryptFinishHash(h, digest, sizeof digest, 0) == 0;
    if (h != nullptr)
        BCryptDestroyHash(h);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char d : digest) {
        out += hex[d >> 4];
        out += hex[d & 15];
    }
    return out;
}

namespace {

std::string LastErrorText() {
    return "chyba systému " + std::to_string(GetLastError());
}

// The hash of the last whole line and whether the file ends in a line end; the whole tail is
// read, which is enough for a journal and simple.
bool LastLine(HANDLE f, std::string& hash, bool& ended) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f, &size))
        return false;
    // These are the results for an empty file, or for one where no line parses: the chain start,
    // with the file counted as ended.
    hash = kChainStart;
    ended = true;
    const long long total = size.QuadPart;
    // The tail grows from 4096 to 8192, 16384 bytes and so on, until a record line lies wholly
    // inside it or the read starts at offset 0.
    for (long long chunk = 4096;; chunk *= 2) {
        const long long from = total > chunk ? total - chunk : 0;
        std::string tail(static_cast<std::size_t>(total - from), '\0');
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        if (!tail.empty() &&
            (!ReadFile(f, tail.data(), static_cast<DWORD>(tail.size()), &got, &at) ||
             got != tail.size()))
            return false;
        if (tail.empty())
            return true;
        ended = tail.back() == '\n';
        // An unended last line may be a whole record that only lost its line end.
        if (!ended)
            tail += '\n';
        std::size_t lineEnd = tail.size();
        while (lineEnd > 0) {
            const std::size_t last = lineEnd - 1;
            // When a line's start is not inside the tail, the line may begin before the chunk.
            // Unless the tail is the whole file, the loop then breaks and reads a chunk twice as
            // large. For the tail "x\na\nb\n" the line "b" is tried first, then "a".
            const std::size_t begin = last == 0 ? std::string::npos : tail.rfind('\n', last - 1);
            if (begin == std::string::npos && from > 0)
                break;
            const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
            // The line excludes its line end, so the hash covers only the record text.
            const std::string_view line(tail.data() + start, last - start);
            if (ParseRecordLine(line)) {
                hash = Sha256Hex(line);
                return true;
            }
            // A line that is not a record is passed over, and the line before it is tried next.
            lineEnd = start;
        }
        if (from == 0)
            return true;
    }
}

} // namespace

namespace {

// Creates each parent folder in turn, and ignores failures because opening the file reports them.
// The search starts at index 3, so a separator in the first three characters, such as the one
// after a drive letter, is not treated as a folder.
void MakeParents(const std::string& path) {
    for (std::size_t p = path.find_first_of("\\/", 3); p != std::string::npos;
         p = path.find_first_of("\\/", p + 1))
        CreateDirectoryA(path.substr(0, p).c_str(), nullptr);
}

} // namespace

bool JournalFile::Writable(std::string& problem) const {
    MakeParents(path_);
    // OPEN_ALWAYS creates a missing journal, so a check that succeeds can leave an empty file
    // behind.
    HANDLE f = CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        problem = LastErrorText();
        return false;
    }
    // Only a disk file qualifies; a path that names a device or a pipe is refused.
    const bool disk = GetFileType(f) == FILE_TYPE_DISK;
    CloseHandle(f);
    if (!disk) {
        problem = "není soubor";
        return false;
    }
    const std::size_t slash = path_.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    ULARGE_INTEGER room{};
    // If the free space cannot be queried, the check passes. It fails only on a known shortfall
    // below kRecordRoom.
    if (GetDiskFreeSpaceExA(folder.c_str(), &room, nullptr, nullptr) &&
        room.QuadPart < kRecordRoom) {
        problem = "disk je plný";
        return false;
    }
    return true;
}

bool JournalFile::Append(JournalRecord& record, std::string& problem) {
    // A record without a time gets the current local time before it is written.
    if (record.time.empty())
        record.time = LocalTimeText(static_cast<long long>(std::time(nullptr)));
    MakeParents(path_);
    HANDLE f = CreateFileA(path_.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        problem = LastErrorText();
        return false;
    }
    OVERLAPPED whole{};
    // The exclusive lock over the whole range makes reading the last line and appending one step
    // for every writer that goes through this code. The lock lasts until CloseHandle.
    bool ok = GetFileType(f) == FILE_TYPE_DISK &&
              LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    bool ended = true;
    ok = ok && LastLine(f, record.prev, ended);
    if (ok) {
        // If the file's last line lacks its line end, one is written first, so the new record
        // starts on its own line.
        const std::string line = (ended ? "" : "\n") + RecordLine(record) + "\n";
        DWORD written = 0;
        ok = WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
             written == line.size();
    }
    if (!ok)
        problem = LastErrorText();
    CloseHandle(f);
    return ok;
}

} // namespace rk50
