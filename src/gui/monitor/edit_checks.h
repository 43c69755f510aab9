#pragma once
// Reading of the numeric edits shared by the sampling and chart settings dialogs.
#include "text/numfmt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <limits>
#include <optional>

namespace rk50gui {

// The edit's text as a decimal integer that fits an int; nothing for any other text.
inline std::optional<int> EditInteger(const QLineEdit* edit) {
    const auto value = rk50::ParseDecimalInteger(edit->text().toStdString());
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// The Enter key (character 13), the only key the edits' key handlers act on.
inline bool IsEnterKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace rk50gui
