#pragma once
// Station descriptions as the simulator program takes them, on its command line or in a file:
//
//   ADDR[:firmware=TEXT][:ident=full|fallback][:fault=LIST][:gapms=MS][:history=on|off]
//       [:pv=NUMBER][:type=TEXT][:version=TEXT][:plant=C:GAIN,TAU,DEAD[,NOISE]]...
//
// ADDR is 0..127. LIST is a comma-separated list of silent, wrongaddr, badcrc, truncated,
// gap, extra, refuse, babble (or none). NUMBER (with a decimal point) holds the measured value of
// every circuit there. MS (1..10000, default 400) is the gap fault's pause. TEXT is UTF-8 and
// travels in code page 1250; it cannot contain ':'. plant=C sets the process behind circuit C
// (1..4; repeatable): GAIN measured units at 100 % of output, a lag of TAU seconds, DEAD seconds
// of dead time (whole seconds) and NOISE the standard deviation of the measurement noise (0 when
// left out).
#include "model/station.h"

#include <string>
#include <string_view>
#include <vector>

namespace vexa04 {

// Fills `out` from one description; on failure returns false with a message in `error`.
bool ParseStationDescription(std::string_view text, StationConfig& out, std::string& error);
bool ParseFaultList(std::string_view list, StationFaults& out, std::string& error);
// The names ParseFaultList takes, comma-separated; "none" when no fault is set.
std::string FaultNames(const StationFaults& faults);

// A file of station descriptions: one a line; blank lines and lines starting with '#' are
// skipped. Appends to `out`; on failure returns false with the file name and line in `error`.
// Only a regular file of up to 1 MB is read (a pipe or a device would block or never end).
bool LoadStationFile(const std::string& path, std::vector<StationConfig>& out, std::string& error);

// False, with a message naming the address, when two stations share one address: on one bus
// both would answer at once.
bool CheckDistinctAddresses(const std::vector<StationConfig>& stations, std::string& error);

} // namespace vexa04
