#pragma once
// The checks that turn an edit's text into a parameter value. A text the field cannot hold
// shows "CHYBA", sets the edit to "0" and focuses it, stores 0 and returns -1; else 0.
#include <QString>

#include <cstdint>
#include <initializer_list>

class QLineEdit;

namespace rk50 {
struct ParameterInfo;
}

namespace rk50gui {

class Platform;

// A number in the locale's decimal form, finite in single precision.
int CheckFloatEdit(Platform& platform, QLineEdit* edit, float& target);
// A whole number -128 .. 255 kept in 8 bits; for the station address ("ADR_") 0 .. 127.
int CheckByteEdit(Platform& platform, QLineEdit* edit, std::int8_t& target,
                  const rk50::ParameterInfo* info = nullptr);
// A whole number -32768 .. 65535 kept in 16 bits.
int CheckWordEdit(Platform& platform, QLineEdit* edit, std::int16_t& target);

// A take step's result: every check ran (a braced list is evaluated in order, so each failing
// edit shows its message in the page's order) and all passed.
inline bool AllPassed(std::initializer_list<bool> results) {
    bool ok = true;
    for (bool r : results)
        ok = ok && r;
    return ok;
}

// The user's decimal separator as the core's number texts take it ('.' when it is not one
// byte).
char DecimalSeparator(Platform& platform);

// How the pages show a float field's value.
QString FloatFieldText(Platform& platform, float value);

} // namespace rk50gui
