/*
 * Returns the running program's FileVersion text from its version resource, or an empty string
 * when any step fails.
 */
#include "system/version.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace rk50 {

std::string ProgramFileVersion() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut, so the buffer is doubled and
        // the call repeated.
        if (n < path.size())
            break;
        if (path.size() >= 32768) // the longest path Windows has
            return {};
        path.resize(path.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.data(), &ignored);
    if (size == 0)
        return {};
    std::vector<char> info(static_cast<std::size_t>(size) + 1);
    if (!GetFileVersionInfoA(path.data(), 0, size, info.data()))
        return {};
    void* value = nullptr;
    UINT length = 0;
    // Only this one string table is queried, so a resource without it gives an empty string.
    if (!VerQueryValueA(info.data(), "\\StringFileInfo\\040504E2\\FileVersion", &value, &length) ||
        value == nullptr)
        return {};
    // The length counts characters; the text ends at its zero at the latest.
    const char* text = static_cast<const char*>(value);
    return std::string(text, strnlen(text, length));
}

} // namespace rk50
