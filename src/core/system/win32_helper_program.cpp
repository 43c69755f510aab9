/*
 * Finds a program beside the running executable and runs it with arguments, feeding a byte string
 * to its standard input while it shares the parent's output and error. UTF-8 texts are turned into
 * UTF-16 for the wide calls, and each argument is quoted the way the C run-time splits it back.
 * RunHelperProgram waits for the child and returns its exit code, or -1 when the pipe, the start
 * or the exit-code query fails.
 */
#include "system/helper_program.h"

#include <windows.h>

#include <algorithm>

namespace rk50 {

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    // Two passes: the first, without a buffer, returns the length in UTF-16 units; the second
    // fills a string of exactly that size, with no terminating zero since the length is given.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), s.data(), n,
                        nullptr, nullptr);
    return s;
}

// One argument as the C run-time splits a command line: quoted, with the backslashes before a
// quote (or before the closing quote) doubled.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, a run of n backslashes becomes 2n + 1, the last one escaping the quote:
        // a\"b gives "a\\\"b". Elsewhere backslashes stay single, as in C:\dir.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

std::string SiblingProgram(const std::string& name) {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the name was cut short, so it is refused.
    if (n == 0 || n >= buf.size())
        return {};
    buf.resize(n);
    const std::size_t slash = buf.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return {};
    return Utf8(buf.substr(0, slash + 1)) + name + ".exe";
}

int RunHelperProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return -1;
    // Only the child's end is inherited: the child must see its input end when we close ours.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    const std::wstring program = Wide(path);
    std::wstring line = Quoted(program);
    for (const std::string& a : args)
        line += L" " + Quoted(Wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // The child now holds its own copy of the read end. Closing ours, whether or not the start
    // succeeded, leaves the child as the pipe's only reader.
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        return -1;
    }
    std::size_t done = 0;
    while (done < input.size()) {
        DWORD written = 0;
        // Input goes in pieces of at most 64 KiB. A failed write, or one that writes nothing,
        // stops the feeding, and the rest of the input is not sent.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 1u << 16));
        if (!WriteFile(writeEnd, input.data() + done, chunk, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    CloseHandle(writeEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL got = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return got ? static_cast<int>(code) : -1;
}

} // namespace rk50
