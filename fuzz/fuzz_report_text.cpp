// Any text to the service report's reader, as rk50-report takes it on standard input: it never
// throws, says why it refuses, and a report it takes writes out as a text that reads back the same.
#include "report/service_report.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto first = rk50::ParseReportText(text, &problem);
    if (!first) {
        if (problem.empty())
            __builtin_trap();
        return 0;
    }
    // Every row as wide as its header: the drawing relies on it.
    for (const rk50::ReportTable& t : first->tables) {
        if (t.widths.size() != t.columns.size())
            __builtin_trap();
        for (const auto& row : t.rows)
            if (row.size() != t.columns.size())
                __builtin_trap();
    }
    const std::string written = rk50::ReportText(*first);
    const auto second = rk50::ParseReportText(written);
    if (!second || rk50::ReportText(*second) != written)
        __builtin_trap();
    return 0;
}
