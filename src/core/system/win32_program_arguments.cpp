/*
 * Gives the arguments as UTF-8 by splitting the wide command line with CommandLineToArgvW and
 * converting each one, falling back to argv when that split fails.
 */
#include "system/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace rk50 {

namespace {

std::string Utf8(const wchar_t* text) {
    // With length -1, n counts the terminating zero, so n <= 1 means an empty text or a failed
    // conversion. The zero is written and then popped.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back(); // the terminating zero
    return out;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) {
        // Without the wide line the ANSI arguments are still better than none.
        if (argc < 1)
            return {};
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < n; ++i)
        args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

} // namespace rk50
