#pragma once
// The measurement log file's tests: a regulator with fixed values, the lines it makes, and the
// program started with Czech formats and a file interval of one second.
#include "gui_rig.h"

#include <QByteArray>
#include <QString>
#include <QTime>

#include <memory>

namespace rk50test {

// The log file's header line.
extern const QByteArray kHeader;

// The file's bytes, or "(no file)".
QByteArray FileBytes(const QString& path);

// A regulator whose values show as "21,50", "-3,25", "0,00", "1234,60" with a comma.
std::shared_ptr<ScriptedMeter> FixedMeter();

// The test's regional formats: comma, day.month.year without leading zeros, 24-hour time.
void CzechFormats(TestPlatform& platform);

// The data line of FixedMeter at a time of day (the test platform's day is 2 March 2026).
QByteArray FixedLine(const QTime& time);

// The lines the next `n` polls of FixedMeter make (polls on the second, see pollOnSecond).
QByteArray FixedLines(GuiRig& rig, int n);

// `n` polls on the second, each of which must happen.
void Polls(GuiRig& rig, int n);

// A new log file chosen through "Nový..".
void NewFile(GuiRig& rig, const QString& path);

// File interval 1 second in the store, before the program starts.
void OneSecondInStore(GuiRig& rig);

// The program started with Czech formats and a file interval of one second.
rk50gui::TVexa_04& StartCzechAtOneSecond(GuiRig& rig);

} // namespace rk50test
