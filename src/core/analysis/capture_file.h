#pragma once
// A step-response capture as a CSV file: a few "key,value" lines that say what was captured
// (station, circuit, control type and the PID values read before the step), an empty line, then
// a table with the header "time_s,measured,setpoint,output_pct" and one row per sample. Numbers
// use a decimal point whatever the user's regional settings, so any spreadsheet or script reads
// it back. A file of the table alone is taken too.
#include "analysis/step_response.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk50 {

struct Capture {
    std::vector<std::pair<std::string, std::string>> header;
    std::vector<ResponseSample> samples;
};

std::string WriteCaptureCsv(const Capture& capture);

// Reads what WriteCaptureCsv writes; on a fault returns false with a message (Czech) naming the
// line. Never trusts the text: values must be finite and times must grow.
bool ReadCaptureCsv(std::string_view text, Capture& out, std::string& error);

// A number as the capture file and the figures print it: the shortest text that reads back as
// the same value to `significant` digits, with a decimal point.
std::string FormatFigure(double value, int significant = 6);

} // namespace rk50
