#pragma once
// A service report's PDF read back as text (pdftotext -layout): a row found by its leading
// texts, values found in order, and whether pdffonts says every font is embedded.
#include <sstream>
#include <string>
#include <vector>

namespace rk50test {

// Whether `line` holds the texts in this order from `from` on, each standing alone (spaces or
// the line's ends around it). `at` gets where the last one ended.
inline bool HoldsInOrder(const std::string& line, std::size_t from,
                         const std::vector<std::string>& texts, std::size_t* at = nullptr) {
    for (const std::string& t : texts) {
        std::size_t pos = from;
        for (;;) {
            pos = line.find(t, pos);
            if (pos == std::string::npos)
                return false;
            const std::size_t end = pos + t.size();
            if ((pos == 0 || line[pos - 1] == ' ') && (end == line.size() || line[end] == ' '))
                break;
            ++pos;
        }
        from = pos + t.size();
    }
    if (at != nullptr)
        *at = from;
    return true;
}

// The lines of pdftotext's output, without the page breaks' form feeds.
inline std::vector<std::string> PdfTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::erase(line, '\f');
        lines.push_back(line);
    }
    return lines;
}

// The first line from `first` on that begins with `lead` (in order); npos when none. `after`
// gets where the lead ended.
inline std::size_t RowLine(const std::vector<std::string>& lines,
                           const std::vector<std::string>& lead, std::size_t& after,
                           std::size_t first = 0) {
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::size_t start = lines[i].find_first_not_of(' ');
        if (start == std::string::npos || lines[i].compare(start, lead[0].size(), lead[0]) != 0)
            continue;
        if (HoldsInOrder(lines[i], start, lead, &after))
            return i;
    }
    return std::string::npos;
}

// pdffonts' table: every font line says "yes" in the column "emb". False also when it lists
// no font at all.
inline bool EveryFontEmbedded(const std::string& pdffontsOutput, std::string& why) {
    std::istringstream in(pdffontsOutput);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.size() < 3) {
        why = "no font: " + pdffontsOutput;
        return false;
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::vector<std::string> f;
        for (std::string w; words >> w;)
            f.push_back(w);
        // name, type (one or two words), encoding, then emb sub uni object generation.
        if (f.size() < 7 || f[f.size() - 5] != "yes") {
            why = "not embedded: " + lines[i];
            return false;
        }
    }
    return true;
}

} // namespace rk50test
