#pragma once
// The picture of the about box and the identification dialog, drawn rather than stored.
#include <QPixmap>
#include <QSize>

namespace rk50gui {

// Four trend curves over a dark panel with the product name.
QPixmap ProgramPicture(const QSize& size);

// The maker's texts shown by the two dialogs: this project's own, no company of the trade.
inline constexpr const char* kMakerName = "Projekt RK-50";
inline constexpr const char* kWebCaption = "Internet:";
inline constexpr const char* kWebAddress = "rk50.example.org";
inline constexpr const char* kOwnerNotice = "© Autoři projektu RK-50. Bez záruky.";

} // namespace rk50gui
