/*
 * Cuts a long list down for a message and saves the whole of it to a numbered file in the
 * temporary folder. NotShownText then words what was left out from the stored count and file name.
 */
#include "system/long_list.h"

#include "system/user_file.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace rk50 {

namespace {

// Local time as YYYYmmdd-HHMMSS for file names, through each platform's reentrant localtime
// variant.
std::string LocalStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

} // namespace

ShortenedList ShortenList(const std::vector<std::string>& lines, std::string_view stem,
                          std::size_t shown) {
    ShortenedList list;
    if (lines.size() <= shown) {
        list.shown = lines;
        return list;
    }
    // With 25 lines and shown 10, the first 10 are kept and notShown is 15; the file gets all 25,
    // not only the rest.
    list.shown.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown));
    list.notShown = lines.size() - shown;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    // Without a temporary folder, file stays empty, and NotShownText reports that the list could
    // not be saved.
    if (ec)
        return list;
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\n";
    const std::u8string base = (folder / std::string(stem)).u8string();
    const std::string name = std::string(base.begin(), base.end()) + "-" + LocalStamp();
    list.file = CreateNumberedUserFile(name, bytes);
    return list;
}

std::string NotShownText(const ShortenedList& list) {
    if (list.notShown == 0)
        return {};
    const std::string more = "… a dalších " + std::to_string(list.notShown);
    if (list.file.empty())
        return more + " (úplný seznam nelze uložit do souboru)";
    return more + ", úplný seznam v souboru " + list.file;
}

} // namespace rk50
