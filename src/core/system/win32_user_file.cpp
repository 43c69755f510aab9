/*
 * Reads, appends to, replaces and creates files the user names on Windows, and reports each
 * outcome as a UserFileFault. Paths arrive as UTF-8 and become std::filesystem paths, so the wide
 * Windows calls see the right characters. Append, replace and the writability check first run
 * CheckUserFile and accept a target that is missing, but they stop on any other fault. A
 * replacement is written to a temporary file in the target's folder and then moved over the
 * target. A failed append is rolled back, and exceptions become CannotOpen or CannotWrite.
 */
#include "system/user_file.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace rk50 {

namespace {

namespace fs = std::filesystem;

// The bytes are taken as char8_t, so fs::path decodes them as UTF-8 and not in the ANSI code page.
fs::path PathFromUtf8(const std::string& utf8Path) {
    return fs::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8Path.data()), utf8Path.size()));
}

bool WriteWhole(const fs::path& path, const std::string& bytes, std::ios::openmode mode) {
    // Binary mode keeps Windows from turning "\n" into "\r\n", so exactly `bytes` reach the file.
    std::ofstream out(path, mode | std::ios::binary);
    if (!out.is_open())
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer first, so a failed final write shows up in the fail() check
    // below.
    out.close();
    return !out.fail();
}

// The file a name stands for: a symbolic link followed to the file it points to, so that a
// replacement takes that file's place and the link stays.
fs::path FollowLinks(fs::path p) {
    std::error_code ec;
    // At most 40 hops, so a loop of links ends instead of spinning forever.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            break;
        // A relative target is resolved against the link's own folder: a link C:\a\l pointing to
        // ..\b gives C:\a\..\b.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

// Why `size` bytes did not go into a file in `folder`: a disk without room for them is told
// as such (the stream does not keep the system's error).
UserFileFault WriteFailure(const fs::path& folder, std::uintmax_t size) {
    std::error_code ec;
    // An empty folder means a bare file name, which lives in the current directory.
    const fs::space_info room = fs::space(folder.empty() ? fs::path(L".") : folder, ec);
    // DiskFull is reported only when the free space could be read and is smaller than `size`; a
    // failed query gives CannotWrite.
    return !ec && room.available < size ? UserFileFault::DiskFull : UserFileFault::CannotWrite;
}

// A temporary file of a unique name in the folder of `target`, created by the system.
bool CreateTemporary(const fs::path& target, fs::path& name) {
    fs::path folder = target.parent_path();
    // The temporary stays in the target's folder and so on its volume, which MoveFileExW needs
    // without MOVEFILE_COPY_ALLOWED.
    if (folder.empty())
        folder = L".";
    wchar_t buf[MAX_PATH + 1];
    // With 0 as the unique number, the system picks a free name and creates the empty file, so no
    // other caller can take it.
    if (GetTempFileNameW(folder.c_str(), L"rk5", 0, buf) == 0)
        return false;
    name = buf;
    return true;
}

} // namespace

UserFileFault CheckUserFile(const std::string& utf8Path) {
    try {
        if (utf8Path.empty())
            return UserFileFault::CannotOpen;
        std::error_code ec;
        const fs::file_status st = fs::status(PathFromUtf8(utf8Path), ec);
        // This is tested before `ec`, so a missing file reads as Missing whatever the error code
        // holds.
        if (st.type() == fs::file_type::not_found)
            return UserFileFault::Missing;
        if (ec)
            return UserFileFault::CannotOpen;
        // fs::status follows links, so a link to a regular file passes, while folders and devices
        // give NotRegular.
        return st.type() == fs::file_type::regular ? UserFileFault::None
                                                   : UserFileFault::NotRegular;
    } catch (...) {
        return UserFileFault::CannotOpen;
    }
}

UserFileRead ReadUserFile(const std::string& utf8Path, std::uintmax_t maxBytes) {
    UserFileRead r;
    r.fault = CheckUserFile(utf8Path);
    if (r.fault != UserFileFault::None)
        return r;
    try {
        const fs::path path = PathFromUtf8(utf8Path);
        std::error_code ec;
        // An oversized file is refused before any byte is read. On an error file_size returns its
        // largest value, which also exceeds maxBytes, and `ec` then picks CannotOpen.
        if (fs::file_size(path, ec) > maxBytes || ec) {
            r.fault = ec ? UserFileFault::CannotOpen : UserFileFault::TooLarge;
            return r;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            r.fault = UserFileFault::CannotOpen;
            return r;
        }
        std::string bytes;
        char buf[65536];
        // A short last block makes read() fail but leaves gcount() above zero, so the tail is
        // still appended.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            bytes.append(buf, static_cast<std::size_t>(in.gcount()));
            // Checked again while reading, in case the file grew after the size check.
            if (bytes.size() > maxBytes) {
                r.fault = UserFileFault::TooLarge;
                return r;
            }
        }
        r.bytes = std::move(bytes);
    } catch (...) {
        r.fault = UserFileFault::CannotOpen;
    }
    return r;
}

UserFileFault AppendUserFile(const std::string& utf8Path, const std::string& bytes) {
    const UserFileFault target = CheckUserFile(utf8Path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    try {
        const fs::path path = PathFromUtf8(utf8Path);
        std::error_code ec;
        const std::uintmax_t before = target == UserFileFault::None ? fs::file_size(path, ec) : 0;
        if (WriteWhole(path, bytes, std::ios::out | std::ios::app))
            return UserFileFault::None;
        // Rollback happens only if the old size was read. An existing file of 100 bytes is cut
        // back to 100, and a file the append created is removed.
        if (!ec) {
            if (target == UserFileFault::None)
                fs::resize_file(path, before, ec);
            else
                fs::remove(path, ec);
        }
        return WriteFailure(path.parent_path(), bytes.size());
    } catch (...) {
        return UserFileFault::CannotWrite;
    }
}

UserFileFault ReplaceUserFile(const std::string& utf8Path, const std::string& bytes,
                              bool /*ownerOnly: a file in the user's profile is the user's*/) {
    const UserFileFault target = CheckUserFile(utf8Path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    try {
        // Links are resolved first, so the move replaces the file the link points to and the link
        // stays.
        const fs::path path = FollowLinks(PathFromUtf8(utf8Path));
        fs::path temporary;
        if (!CreateTemporary(path, temporary))
            return UserFileFault::CannotOpen;
        std::error_code ec;
        if (!WriteWhole(temporary, bytes, std::ios::out | std::ios::trunc)) {
            fs::remove(temporary, ec);
            return WriteFailure(temporary.parent_path(), bytes.size());
        }
        // REPLACE_EXISTING lets the move overwrite the target, and WRITE_THROUGH returns only once
        // the move is on disk.
        if (!MoveFileExW(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fs::remove(temporary, ec);
            return UserFileFault::CannotWrite;
        }
        return UserFileFault::None;
    } catch (...) {
        return UserFileFault::CannotWrite;
    }
}

UserFileFault CreateNewUserFile(const std::string& utf8Path, const std::string& bytes) {
    try {
        const fs::path path = PathFromUtf8(utf8Path);
        // CREATE_NEW fails if the file exists, so nothing is overwritten, and share mode 0 keeps
        // others out while it is written.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return UserFileFault::CannotOpen;
        DWORD written = 0;
        const bool ok =
            WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
        // The error code is read before CloseHandle, which may change it.
        const DWORD error = ok ? 0 : GetLastError();
        CloseHandle(h);
        if (!ok) {
            std::error_code ec;
            fs::remove(path, ec);
            return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                       ? UserFileFault::DiskFull
                       : UserFileFault::CannotWrite;
        }
        return UserFileFault::None;
    } catch (...) {
        return UserFileFault::CannotOpen;
    }
}

UserFileFault CheckWritableTarget(const std::string& utf8Path) {
    const UserFileFault target = CheckUserFile(utf8Path);
    if (target != UserFileFault::None && target != UserFileFault::Missing)
        return target;
    try {
        fs::path temporary;
        // Writability is judged by the step ReplaceUserFile takes first: creating a temporary file
        // in the target's folder, which is then removed.
        if (!CreateTemporary(FollowLinks(PathFromUtf8(utf8Path)), temporary))
            return UserFileFault::CannotOpen;
        std::error_code ec;
        fs::remove(temporary, ec);
        return UserFileFault::None;
    } catch (...) {
        return UserFileFault::CannotOpen;
    }
}

} // namespace rk50
