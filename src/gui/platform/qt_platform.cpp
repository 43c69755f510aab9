/*
 * Implements the platform on Qt widgets: message boxes with Czech buttons, save and open file
 * dialogs built from a SaveDialogRequest, modal dialogs, pauses, the system clock and the system
 * locale's formats. Every message box and modal dialog goes through CentreOnScreen. It sizes the
 * window, centres it on the screen of its parent or its position, and then runs FitOnScreen to
 * keep the window, frame included, inside that screen's available area. The date and time formats
 * are derived from the locale's own, with four-digit years and no time zone, and ISO forms in the
 * C locale.
 */
#include "platform/qt_platform.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QThread>

namespace rk50gui {

MsgAnswer QtPlatform::messageBox(QWidget* owner, const QString& text, const QString& caption,
                                 MsgIcon icon, MsgButtons buttons) {
    // Maps the platform's icons one to one onto Qt's; Error becomes Critical.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case MsgIcon::None:
        break;
    case MsgIcon::Information:
        qicon = QMessageBox::Information;
        break;
    case MsgIcon::Warning:
        qicon = QMessageBox::Warning;
        break;
    case MsgIcon::Error:
        qicon = QMessageBox::Critical;
        break;
    case MsgIcon::Question:
        qicon = QMessageBox::Question;
        break;
    }
    // The box starts without buttons because the Czech ones are added by hand below.
    QMessageBox box(qicon, caption, text, QMessageBox::NoButton, owner);
    QPushButton* yes = nullptr;
    // Ano is the default (Enter) and Ne is the Escape button.
    if (buttons == MsgButtons::YesNo) {
        yes = box.addButton(QStringLiteral("&Ano"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Ne"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
    } else {
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    // A box without an owner still belongs to the program: keep it above its windows.
    if (!owner)
        box.setWindowModality(Qt::ApplicationModal);
    // FitCaption runs before CentreOnScreen, whose adjustSize then takes the added spacer into
    // account.
    FitCaption(box);
    CentreOnScreen(box);
    box.exec();
    // Anything other than a click on Ano, such as Escape, gives No.
    if (buttons == MsgButtons::YesNo)
        return box.clickedButton() == yes ? MsgAnswer::Yes : MsgAnswer::No;
    return MsgAnswer::Ok;
}

// The filter reads "name (pattern)". Folder and file name come as prepareFolder left them, and the
// dialog's folder is left unset when folder is empty.
std::optional<QString> QtPlatform::saveFileName(QWidget* owner, const SaveDialogRequest& request) {
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.filterPattern.isEmpty()) {
        dialog.setNameFilter(request.filterName + QStringLiteral(" (") + request.filterPattern +
                             QStringLiteral(")"));
        // The name already shows the pattern: "Textový soubor [*.txt]", not twice.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
    }
    // The option is the inverse of confirmOverwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A cancel and an accepted dialog with no selection both give nothing; otherwise the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// Like saveFileName, but the file must already exist and there is no default suffix or overwrite
// question.
std::optional<QString> QtPlatform::openFileName(QWidget* owner, const SaveDialogRequest& request) {
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.filterPattern.isEmpty()) {
        dialog.setNameFilter(request.filterName + QStringLiteral(" (") + request.filterPattern +
                             QStringLiteral(")"));
        dialog.setOption(QFileDialog::HideNameFilterDetails);
    }
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

int QtPlatform::execModal(QDialog& dialog) {
    CentreOnScreen(dialog);
    return dialog.exec();
}

// Zero and negative pauses return at once; otherwise the calling thread blocks for the whole
// pause.
void QtPlatform::sleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

QDateTime QtPlatform::now() {
    return QDateTime::currentDateTime();
}

// Example: a locale with a comma gives ','. A separator of several characters or a non-ASCII one
// gives '.'.
QChar QtPlatform::decimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    // The number format works on single-byte separators; anything else falls back to a point.
    if (point.size() == 1 && point.at(0).unicode() < 0x80)
        return point.at(0);
    return QLatin1Char('.');
}

QString QtPlatform::shortDate(const QDate& date) {
    const QLocale locale = QLocale::system();
    return locale.toString(date, ShortDateFormat(locale));
}

QString QtPlatform::longTime(const QTime& time) {
    const QLocale locale = QLocale::system();
    return locale.toString(time, LongTimeFormat(locale));
}

// Adds a spacer row spanning the grid layout, as wide as the caption plus kTitleBarExtras, so the
// layout's minimum width holds the title. A box whose layout is not a grid is left as it is.
void FitCaption(QMessageBox& box) {
    // The title bar's buttons and icon take about this much beside the caption.
    constexpr int kTitleBarExtras = 120;
    const int width =
        QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

// Tries the parent's screen first, then the screen under the window's centre, then the window's
// own screen, then the primary one. Null only when none of these exists.
QScreen* ScreenOf(const QWidget& window) {
    if (window.parentWidget() && window.parentWidget()->screen())
        return window.parentWidget()->screen();
    if (QScreen* at = QGuiApplication::screenAt(window.geometry().center()))
        return at;
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

// What the window system adds around the window's inside; before the first showing the
// frame is not known, and a title bar and thin borders are reckoned with.
QMargins FrameMargins(const QWidget& window) {
    // Once the window exists, the difference between frameGeometry and geometry is the real frame.
    // Example: inside at (100,130) and frame at (96,100) give left 4 and top 30. Equal rectangles
    // mean the frame is not known yet.
    if (window.isVisible() || window.testAttribute(Qt::WA_WState_Created)) {
        const QRect inner = window.geometry();
        const QRect outer = window.frameGeometry();
        if (outer != inner)
            return {inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    // The estimate is 4 px borders, with the style's title-bar height added on top.
    const int border = 4;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {border, border + title, border, border};
}

} // namespace

void CentreOnScreen(QWidget& window) {
    // Without a layout, a size hint is only the box around the controls: the designed size
    // stays.
    if (window.layout())
        window.adjustSize();
    QScreen* screen = ScreenOf(window);
    if (!screen)
        return;
    // Centres the frame, not the inside, so the title bar counts. FitOnScreen then pulls back a
    // window that is larger than the screen.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
    FitOnScreen(window);
}

void FitOnScreen(QWidget& window) {
    QScreen* screen = ScreenOf(window);
    if (!screen)
        return;
    const QMargins frame = FrameMargins(window);
    // room is where the inside may lie: the available area with the frame's width taken off each
    // side.
    const QRect room = screen->availableGeometry().marginsRemoved(frame);
    QRect inner = window.geometry();
    // Shrinks to fit, but never below the minimum size. A window at its minimum may still overhang
    // the room.
    inner.setSize(inner.size().boundedTo(room.size()).expandedTo(window.minimumSize()));
    // Example: room right 1916 and inside right 2000 move the window 84 px left. The left and top
    // checks run last, so those edges win when the window is still too big.
    if (inner.right() > room.right())
        inner.moveRight(room.right());
    if (inner.bottom() > room.bottom())
        inner.moveBottom(room.bottom());
    if (inner.left() < room.left())
        inner.moveLeft(room.left());
    if (inner.top() < room.top())
        inner.moveTop(room.top());
    if (inner.size() != window.size())
        window.resize(inner.size());
    // move takes the frame's top-left, so the left and top margins are subtracted from the
    // inside's position.
    if (inner.topLeft() != window.geometry().topLeft())
        window.move(inner.topLeft() - QPoint(frame.left(), frame.top()));
}

// Example: "H:mm:ss t" becomes "H:mm:ss". The word boundaries leave a 't' that touches other
// letters alone. The space left in its place is trimmed at the ends.
QString LongTimeFormat(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return QStringLiteral("HH:mm:ss");
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Drop the time-zone field ("t", possibly quoted neighbours aside) and the blanks around it.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    format.replace(zone, QStringLiteral(" "));
    return format.trimmed();
}

} // namespace rk50gui

namespace rk50gui {

// Example: "d.M.yy" becomes "d.M.yyyy". The lookarounds skip "yyyy", so a format that already has
// four digits is unchanged.
QString ShortDateFormat(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return QStringLiteral("yyyy-MM-dd");
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year ("yy", not part of "yyyy") becomes four digits.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(shortYear, QStringLiteral("yyyy"));
    return format;
}

} // namespace rk50gui
