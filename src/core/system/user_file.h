#pragma once
// Files the user names: read whole without ever waiting on a named pipe or a device, and
// replaced through a temporary file that no one else can have planted. Only a regular file (a
// link to one is fine) or a name that does not exist yet is accepted. Paths are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

namespace rk50 {

enum class UserFileFault {
    None,
    Missing,     // reading: no such file
    NotRegular,  // a named pipe, a device, a folder
    TooLarge,    // reading: larger than the caller takes
    CannotOpen,  // no access, no such folder
    CannotWrite, // a write or the rename failed
    DiskFull     // no room left on the disk (or in the user's quota)
};

// Whether the path names a regular file (following links) or nothing yet.
UserFileFault CheckUserFile(const std::string& utf8Path);

struct UserFileRead {
    std::optional<std::string> bytes;
    UserFileFault fault = UserFileFault::None;
};
// The whole file, at most `maxBytes` of it. Opened without blocking, judged by what was opened.
UserFileRead ReadUserFile(const std::string& utf8Path, std::uintmax_t maxBytes);

// Appends to a regular file, creating it when missing, opened without blocking. All of the
// bytes or, when a write fails, the file cut back to its length before.
UserFileFault AppendUserFile(const std::string& utf8Path, const std::string& bytes);

// Replaces the file with `bytes`: written into a temporary file created exclusively under a name
// the system makes unique in the target's folder, then renamed over the target, so a failed
// write leaves the old file whole and a link planted anywhere is never written through. A name
// that is a symbolic link replaces the file it points to, in that file's folder; the link stays.
// `ownerOnly`: readable by its owner only (a file holding passwords).
UserFileFault ReplaceUserFile(const std::string& utf8Path, const std::string& bytes,
                              bool ownerOnly = false);

// Creates a new file holding `bytes`; fails when anything (a link too) is already there.
UserFileFault CreateNewUserFile(const std::string& utf8Path, const std::string& bytes);

// A new file holding `bytes`, named `stem` + ".txt", or `stem` + "-2.txt" and on when that is
// taken: for names that can be guessed, never written through whatever stands there. The path,
// or empty when no file could be made.
std::string CreateNumberedUserFile(const std::string& utf8Stem, const std::string& bytes);

// Whether the target's folder takes a new file: a temporary file created there and removed.
UserFileFault CheckWritableTarget(const std::string& utf8Path);

// A short Czech reason for messages: "není obyčejný soubor", "nelze otevřít", ...
const char* UserFileFaultText(UserFileFault fault);

} // namespace rk50
