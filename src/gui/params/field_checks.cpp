/*
 * Turns the text of a parameter edit into a float, an 8-bit or a 16-bit value through the core's
 * field parsers, using the platform's decimal separator. A refused text zeroes the check's target
 * and goes to Refuse, which shows a warning titled "CHYBA" over the edit's window, resets the edit
 * to "0", focuses it and yields -1. An accepted text stores the value and yields 0. The same
 * separator helper also serves the pages' float display, so a value is shown with the separator
 * the user must type back.
 */
#include "params/field_checks.h"

#include "platform/platform.h"
#include "regulator/field_text.h"
#include "regulator/parameter_table.h"
#include "text/numfmt.h"

#include <QLineEdit>

namespace rk50gui {
namespace {

// Returns -1 so that each check can return Refuse's result directly as its own.
int Refuse(Platform& platform, QLineEdit* edit, const QString& message) {
    platform.messageBox(edit->window(), message, QStringLiteral("CHYBA"), MsgIcon::Warning);
    edit->setText(QStringLiteral("0"));
    edit->setFocus();
    return -1;
}

const QString kIntegerMessage = QStringLiteral("Je nutné zadávat pouze čísla");

// A whole number outside the field says which numbers the field takes.
QString IntegerMessage(const std::string& text, rk50::IntegerRange range) {
    // Text that is not a decimal integer at all gets the plain message. Only a whole number that
    // the field's range refused gets the "od .. do .." bounds appended, built from range.low and
    // range.high.
    if (!rk50::ParseDecimalInteger(text))
        return kIntegerMessage;
    return kIntegerMessage + QStringLiteral(" od %1 do %2").arg(range.low).arg(range.high);
}

// The separator the user must type is the one this locale uses.
QString FloatMessage(char separator) {
    switch (separator) {
    case ',':
        return QStringLiteral("Je nutné zadávat pouze čísla nebo desetinnou čárku");
    case '.':
        return QStringLiteral("Je nutné zadávat pouze čísla nebo desetinnou tečku");
    default:
        return QStringLiteral("Je nutné zadávat pouze čísla nebo desetinný oddělovač „%1“")
            .arg(QLatin1Char(separator));
    }
}

char Separator(Platform& platform) {
    // A separator with no Latin-1 form converts to 0, and 0 falls back to '.'. Entry and display
    // both call this, so they always agree on the separator.
    const char c = platform.decimalSeparator().toLatin1();
    return c != 0 ? c : '.';
}

} // namespace

int CheckFloatEdit(Platform& platform, QLineEdit* edit, float& target) {
    const auto value = rk50::ParseFieldFloat(edit->text().toStdString(), Separator(platform));
    if (!value) {
        target = 0;
        return Refuse(platform, edit, FloatMessage(Separator(platform)));
    }
    target = *value;
    return 0;
}

int CheckByteEdit(Platform& platform, QLineEdit* edit, std::int8_t& target,
                  const rk50::ParameterInfo* info) {
    const std::string text = edit->text().toStdString();
    // With parameter info, the parameter's own range applies, as with the address's narrower
    // range. Without it, the generic byte range applies. The message below takes the same range,
    // so it names the bounds that were actually checked.
    const auto value = info ? rk50::ParseFieldInteger(text, *info)
                            : rk50::ParseFieldInteger(text, rk50::ParamWidth::Byte);
    if (!value) {
        target = 0;
        return Refuse(platform, edit,
                      IntegerMessage(text, info ? rk50::FieldIntegerRange(*info)
                                                : rk50::FieldIntegerRange(rk50::ParamWidth::Byte)));
    }
    // Going through uint8_t keeps the low 8 bits. A typed 200 is stored as the int8_t -56, which
    // is the same byte.
    target = static_cast<std::int8_t>(static_cast<std::uint8_t>(*value));
    return 0;
}

int CheckWordEdit(Platform& platform, QLineEdit* edit, std::int16_t& target) {
    const std::string text = edit->text().toStdString();
    const auto value = rk50::ParseFieldInteger(text, rk50::ParamWidth::Word);
    if (!value) {
        target = 0;
        return Refuse(platform, edit,
                      IntegerMessage(text, rk50::FieldIntegerRange(rk50::ParamWidth::Word)));
    }
    // The same low-bits rule holds for 16 bits: a typed 65535 is stored as the int16_t -1.
    target = static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
    return 0;
}

char DecimalSeparator(Platform& platform) {
    return Separator(platform);
}

QString FloatFieldText(Platform& platform, float value) {
    return QString::fromStdString(rk50::FormatFieldFloat(value, Separator(platform)));
}

} // namespace rk50gui
