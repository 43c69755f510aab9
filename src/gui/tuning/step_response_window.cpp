/*
 * Dialog that makes one setpoint step on a chosen circuit, records the response, and shows figures
 * about it next to a chart. Start checks the three number fields, moves the previous capture into
 * the comparison column, and runs RunStepTest synchronously. The run uses BreathingClock and a
 * stop callback, so the event loop keeps turning and Přerušit can end the run through the
 * platform's long-work stop flag. Each incoming sample is plotted at once. The outcome, including
 * whether the old setpoint was put back, goes to lb_stav and, on a fault, to a message box.
 * Captures can be saved, loaded or loaded for comparison as CSV.
 */
#include "tuning/step_response_window.h"

#include "buslink/clock.h"
#include "buslink/link.h"
#include "platform/platform.h"
#include "regulator/step_test.h"
#include "system/user_file.h"
#include "text/numfmt.h"
#include "tuning/response_chart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace rk50gui {

namespace {

const QString kCaption = QStringLiteral("Odezva okruhu");
// That is 64 MiB (67,108,864 bytes). Larger CSV files are refused when read.
constexpr std::uintmax_t kLargestCapture = 64u << 20;
// The longest wait between two turns of the event loop while a capture waits for its next sample.
constexpr std::int64_t kTurnUs = 100'000;

// The bus clock, with the event loop given a turn every tenth of a second of a wait between
// two samples, so the window paints and "Přerušit" is taken; a stop cuts the wait short.
class BreathingClock final : public rk50::Clock {
public:
    explicit BreathingClock(Platform& platform) : platform_(platform) {}
    std::int64_t nowUs() override { return platform_.busClock().nowUs(); }
    // Example: a 250,000 µs wait sleeps 100, 100 and 50 ms, giving the event loop a turn after
    // each. The (piece + 999) / 1000 step rounds up, so 1,500 µs sleeps 2 ms.
    void sleepUs(std::int64_t us) override {
        while (us > 0 && !platform_.longWork().stopRequested()) {
            const std::int64_t piece = std::min(us, kTurnUs);
            const std::int64_t before = nowUs();
            platform_.sleepMs(static_cast<int>((piece + 999) / 1000));
            platform_.breathe(true);
            // Subtracts the time that really passed on the bus clock, but at least 1 ms, so the
            // loop ends even if the clock does not move.
            us -= std::max<std::int64_t>(nowUs() - before, 1000);
        }
    }

private:
    Platform& platform_;
};

// One name per row of tb_hodnoty, in the order of the Figure values that showFigures uses as row
// indices. The static_assert only ties the count to FigureCount.
const char* const kFigureNames[] = {
    "Skok žádané hodnoty",
    "Doba náběhu (10–90 %)",
    "Překmit",
    "Doba ustálení",
    "Trvalá odchylka",
    "IAE",
    "Perioda kmitů",
    "Poměr útlumu",
    "Zesílení procesu",
    "Časová konstanta",
    "Dopravní zpoždění",
    "Shoda modelu",
    "Návrh SIMC: zesílení (_PB_)",
    "Návrh SIMC: integrační čas (INT_)",
    "Návrh SIMC: derivační čas (DER_)",
};
static_assert(std::size(kFigureNames) == StepResponseWindow::FigureCount);

} // namespace

StepResponseWindow::StepResponseWindow(Platform& platform, rk50::Link& link, QWidget* parent)
    : QDialog(parent), platform_(platform), link_(link) {
    setObjectName(QStringLiteral("odezva"));
    setWindowTitle(kCaption);

    cb_okruh = new QComboBox(this);
    cb_okruh->setObjectName(QStringLiteral("cb_okruh"));
    // The items show 1 to 4. currentIndex, from 0 to 3, is what goes into the settings, and the
    // default CSV name adds 1 back.
    for (int c = 1; c <= 4; ++c)
        cb_okruh->addItem(QString::number(c));
    ed_zadana = new QLineEdit(this);
    ed_zadana->setObjectName(QStringLiteral("ed_zadana"));
    ed_cas = new QLineEdit(QStringLiteral("600"), this);
    ed_cas->setObjectName(QStringLiteral("ed_cas"));
    ed_interval = new QLineEdit(QStringLiteral("1"), this);
    ed_interval->setObjectName(QStringLiteral("ed_interval"));
    ch_ponechat = new QCheckBox(QStringLiteral("Ponechat novou žádanou hodnotu"), this);
    ch_ponechat->setObjectName(QStringLiteral("ch_ponechat"));

    auto button = [this](const char* name, const QString& text,
                         void (StepResponseWindow::*handler)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // No button is an auto-default, so pressing Enter in a field does not press Start or any
        // other button.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    tl_start = button("tl_start", QStringLiteral("Start"), &StepResponseWindow::tl_startClick);
    tl_prerusit =
        button("tl_prerusit", QStringLiteral("Přerušit"), &StepResponseWindow::tl_prerusitClick);
    tl_ulozit =
        button("tl_ulozit", QStringLiteral("Uložit CSV..."), &StepResponseWindow::tl_ulozitClick);
    tl_nacist =
        button("tl_nacist", QStringLiteral("Načíst CSV..."), &StepResponseWindow::tl_nacistClick);
    tl_porovnat = button("tl_porovnat", QStringLiteral("Porovnat s..."),
                         &StepResponseWindow::tl_porovnatClick);
    // At the start nothing runs and nothing is captured, so there is nothing to stop or save.
    tl_prerusit->setEnabled(false);
    tl_ulozit->setEnabled(false);

    Chart = new ResponseChart(this);
    tb_hodnoty = new QTableWidget(FigureCount, 3, this);
    tb_hodnoty->setObjectName(QStringLiteral("tb_hodnoty"));
    tb_hodnoty->setHorizontalHeaderLabels(
        {QStringLiteral("Veličina"), QStringLiteral("Záznam"), QStringLiteral("Srovnání")});
    tb_hodnoty->verticalHeader()->hide();
    tb_hodnoty->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tb_hodnoty->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tb_hodnoty->horizontalHeader()->setStretchLastSection(true);
    // Column 0 holds the fixed names. The Current and Compared items are created here once with
    // "-", because showFigures and figureText expect them to exist.
    for (int r = 0; r < FigureCount; ++r) {
        tb_hodnoty->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(kFigureNames[r])));
        for (int c : {Current, Compared})
            tb_hodnoty->setItem(r, c, new QTableWidgetItem(QStringLiteral("-")));
    }
    lb_navrh = new QLabel(this);
    lb_navrh->setObjectName(QStringLiteral("lb_navrh"));
    lb_navrh->setWordWrap(true);
    lb_stav = new QLabel(this);
    lb_stav->setObjectName(QStringLiteral("lb_stav"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Okruh:"), cb_okruh);
    form->addRow(QStringLiteral("Nová žádaná hodnota:"), ed_zadana);
    form->addRow(QStringLiteral("Nejdelší doba [s]:"), ed_cas);
    form->addRow(QStringLiteral("Interval vzorků [s]:"), ed_interval);
    form->addRow(ch_ponechat);
    auto* run = new QHBoxLayout;
    run->addWidget(tl_start);
    run->addWidget(tl_prerusit);
    form->addRow(run);
    auto* files = new QGridLayout;
    files->addWidget(tl_ulozit, 0, 0);
    files->addWidget(tl_nacist, 0, 1);
    files->addWidget(tl_porovnat, 1, 0, 1, 2);
    form->addRow(files);

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addWidget(tb_hodnoty, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(Chart, 3);
    top->addLayout(side, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(lb_navrh);
    all->addWidget(lb_stav);
    resize(1100, 700);
}

StepResponseWindow::~StepResponseWindow() = default;

// Bounds are inclusive; with a ',' separator, "1,5" reads as 1.5. On failure, a warning names the
// field and its range, and focus moves to the field.
std::optional<double> StepResponseWindow::number(QLineEdit* field, double lo, double hi,
                                                 const QString& what) {
    const std::optional<double> v = rk50::ParseLocaleNumber(
        field->text().trimmed().toStdString(), platform_.decimalSeparator().toLatin1());
    if (v && std::isfinite(*v) && *v >= lo && *v <= hi)
        return v;
    platform_.messageBox(this,
                         QStringLiteral("%1: zadejte číslo od %2 do %3.")
                             .arg(what, QString::number(lo), QString::number(hi)),
                         kCaption, MsgIcon::Warning);
    field->setFocus();
    return std::nullopt;
}

void StepResponseWindow::tl_startClick() {
    // The event loop turns during a capture, so a second Start could arrive while one is running;
    // it is ignored.
    if (capturing_)
        return;
    rk50::StepTestSettings settings;
    settings.circuit = cb_okruh->currentIndex();
    // The fields are checked in order, and the first bad one ends the click with its own message.
    // Nothing is sent to the link before all three pass.
    const std::optional<double> target =
        number(ed_zadana, -99999, 99999, QStringLiteral("Nová žádaná hodnota"));
    if (!target)
        return;
    const std::optional<double> seconds = number(ed_cas, 1, 86400, QStringLiteral("Nejdelší doba"));
    if (!seconds)
        return;
    const std::optional<double> interval =
        number(ed_interval, 0.2, 60, QStringLiteral("Interval vzorků"));
    if (!interval)
        return;
    settings.target = static_cast<float>(*target);
    settings.maxSeconds = *seconds;
    settings.intervalSeconds = *interval;
    settings.keepNewSetpoint = ch_ponechat->isChecked();

    // The capture before becomes the one to compare with: a step before and after a change.
    if (!capture_.samples.empty()) {
        // Only a non-empty capture replaces the comparison. Otherwise the older comparison stays.
        compared_ = std::move(capture_);
        Chart->setReference(compared_.samples);
        showFigures(compared_, Compared);
    }
    // The current column and chart are emptied before the run, so new samples appear on a clear
    // plot.
    capture_ = {};
    Chart->setCapture({});
    showFigures(capture_, Current);
    lb_navrh->clear();

    // The scope lasts to the end of the function, over the run and the reporting. Both the clock
    // and the stop callback read the stop flag of this same longWork.
    LongWork::Scope work(platform_.longWork());
    setCapturing(true);
    lb_stav->setText(QStringLiteral("Záznam odezvy běží..."));
    BreathingClock clock(platform_);
    // Gives the event loop a turn each time RunStepTest asks whether to stop, then reports a
    // pending stop request.
    const rk50::StopRequest stop = [this] {
        platform_.breathe(true);
        return platform_.longWork().stopRequested();
    };
    // Each sample is added to the chart as it arrives, and the status shows the elapsed time
    // rounded to whole seconds.
    const rk50::StepTestResult r =
        rk50::RunStepTest(link_, clock, settings, stop, [this](const rk50::ResponseSample& s) {
            Chart->addSample(s);
            lb_stav->setText(QStringLiteral("Záznam odezvy běží... %1 s").arg(std::lround(s.t)));
        });
    setCapturing(false);
    // The finished capture from the result replaces the samples plotted one by one. showCapture
    // redraws the chart, recomputes the figures and enables saving.
    capture_ = r.capture;
    showCapture();

    QString state;
    switch (r.outcome) {
    case rk50::StepOutcome::Settled:
        state = QStringLiteral("Odezva se ustálila.");
        break;
    case rk50::StepOutcome::TimeUp:
        state = QStringLiteral("Odezva se v nejdelší době neustálila.");
        break;
    case rk50::StepOutcome::Stopped:
        state = QStringLiteral("Záznam přerušen.");
        break;
    case rk50::StepOutcome::DeviceGone:
        state = QStringLiteral("Přístroj odpojen, původní žádaná hodnota nebyla vrácena.");
        break;
    case rk50::StepOutcome::NotStarted:
        state = QStringLiteral("Skok nezačal, nic nebylo změněno: %1")
                    .arg(QString::fromStdString(r.problem));
        break;
    }
    // The put-back is reported only when the setpoint was meant to return, a step took place, and
    // the device was still there. Example: a run that ended with Stopped and had keepNewSetpoint
    // off reports whether the old setpoint returned.
    const bool putBack = !settings.keepNewSetpoint && r.outcome != rk50::StepOutcome::NotStarted &&
                         r.outcome != rk50::StepOutcome::DeviceGone;
    if (putBack)
        state += r.restored
                     ? QStringLiteral(" Původní žádaná hodnota %1 vrácena.")
                           .arg(QString::fromStdString(rk50::FormatFigure(r.oldSetpoint, 7)))
                     : QStringLiteral(" Původní žádanou hodnotu %1 se nepodařilo vrátit!")
                           .arg(QString::fromStdString(rk50::FormatFigure(r.oldSetpoint, 7)));
    lb_stav->setText(state);
    // A message box appears for a step that never started, a lost device, or a failed put-back. It
    // is left out while the platform's long work is shutting down.
    const bool fault = r.outcome == rk50::StepOutcome::NotStarted ||
                       r.outcome == rk50::StepOutcome::DeviceGone || (putBack && !r.restored);
    if (fault && !platform_.longWork().shuttingDown())
        platform_.messageBox(this, state, kCaption, MsgIcon::Error);
}

void StepResponseWindow::tl_prerusitClick() {
    platform_.longWork().requestStop();
}

// While a capture runs, closing the dialog turns into a stop request, and the dialog stays open
// until the run returns.
void StepResponseWindow::reject() {
    if (capturing_) {
        tl_prerusitClick();
        return;
    }
    QDialog::reject();
}

void StepResponseWindow::setCapturing(bool on) {
    capturing_ = on;
    for (QWidget* w :
         std::initializer_list<QWidget*>{cb_okruh, ed_zadana, ed_cas, ed_interval, ch_ponechat,
                                         tl_start, tl_ulozit, tl_nacist, tl_porovnat})
        w->setEnabled(!on);
    tl_prerusit->setEnabled(on);
    // Saving stays off while capturing, and also while there are no samples.
    tl_ulozit->setEnabled(!on && !capture_.samples.empty());
}

void StepResponseWindow::showCapture() {
    Chart->setCapture(capture_.samples);
    showFigures(capture_, Current);
    tl_ulozit->setEnabled(!capture_.samples.empty());
}

// Fills one column of tb_hodnoty from a capture. Cells whose analysis gives nothing stay "-". Only
// the Current column writes the tuning suggestion.
void StepResponseWindow::showFigures(const rk50::Capture& capture, Column column) {
    const char separator = platform_.decimalSeparator().toLatin1();
    auto text = [separator](const std::optional<double>& v, const char* unit) {
        if (!v)
            return QStringLiteral("-");
        QString s = QString::fromStdString(rk50::FormatFigure(*v, 4));
        // Any '.' in the formatted figure becomes the platform's separator. A non-empty unit
        // follows after a space.
        s.replace(QLatin1Char('.'), QLatin1Char(separator));
        return *unit ? s + QLatin1Char(' ') + QString::fromUtf8(unit) : s;
    };
    std::array<QString, FigureCount> cells;
    cells.fill(QStringLiteral("-"));
    QString suggestion;
    // The step analysis is optional. When it gives nothing, its eight rows stay "-".
    if (const auto f = rk50::AnalyseStep(capture.samples)) {
        cells[Step] = text(f->stepSize, "");
        cells[RiseTime] = text(f->riseTime, "s");
        cells[Overshoot] = text(f->overshootPercent, "%");
        cells[SettlingTime] = text(f->settlingTime, "s");
        cells[SteadyStateError] = text(f->steadyStateError, "");
        cells[Iae] = text(f->iae, "");
        cells[Period] = text(f->period, "s");
        cells[DecayRatio] = text(f->decayRatio, "");
    }
    // The SIMC values come from the identified process model and the capture's sample interval.
    // Without a model, all seven rows stay "-" and the suggestion stays empty.
    if (const auto m = rk50::IdentifyProcess(capture.samples)) {
        const rk50::PidTuning pid = rk50::SimcTuning(*m, rk50::SampleInterval(capture.samples));
        cells[ModelGain] = text(m->gain, "/ %");
        cells[ModelTimeConstant] = text(m->timeConstant, "s");
        cells[ModelDeadTime] = text(m->deadTime, "s");
        cells[ModelFit] = text(m->fit, "");
        cells[PidGain] = text(pid.gain, "% / jedn.");
        cells[PidIntegralTime] = text(pid.integralTime, "s");
        cells[PidDerivativeTime] = text(pid.derivativeTime, "s");
        suggestion =
            QStringLiteral(
                "Návrh podle pravidla SIMC (Skogestad) pro model procesu: zesílení %1 (_PB_, % "
                "výstupu na jednotku měřené hodnoty), integrační čas %2 (INT_), derivační čas %3 "
                "(DER_). Do regulátoru se nic nezapisuje: hodnoty zadejte sami v editoru "
                "parametrů, strana REGO.")
                .arg(cells[PidGain], cells[PidIntegralTime], cells[PidDerivativeTime]);
    }
    for (int r = 0; r < FigureCount; ++r)
        tb_hodnoty->item(r, column)->setText(cells[static_cast<std::size_t>(r)]);
    // An empty suggestion clears lb_navrh, so an old suggestion never sits beside a capture that
    // has no model.
    if (column == Current)
        lb_navrh->setText(suggestion);
}

// Returns the cell's text exactly as showFigures last set it, with the unit and the platform
// separator.
QString StepResponseWindow::figureText(Figure row, Column column) const {
    return tb_hodnoty->item(row, column)->text();
}

std::optional<rk50::Capture> StepResponseWindow::readCaptureFile(const QString& title) {
    SaveDialogRequest request;
    request.title = title;
    request.defaultSuffix = QStringLiteral("csv");
    request.filterName = QStringLiteral("Záznam odezvy [*.csv]");
    request.filterPattern = QStringLiteral("*.csv");
    const std::optional<QString> path = platform_.openFileName(this, request);
    if (!path)
        return std::nullopt;
    // Never waits on a named pipe: only a regular file is read.
    const rk50::UserFileRead file = rk50::ReadUserFile(path->toStdString(), kLargestCapture);
    QString problem;
    rk50::Capture capture;
    // A read fault and a CSV error both end up in one message that also names the path.
    if (!file.bytes) {
        problem = QString::fromUtf8(rk50::UserFileFaultText(file.fault));
    } else {
        std::string error;
        if (!rk50::ReadCaptureCsv(*file.bytes, capture, error))
            problem = QString::fromStdString(error);
    }
    if (!problem.isEmpty()) {
        platform_.messageBox(this,
                             QStringLiteral("Soubor nelze načíst (%1):\n%2").arg(problem, *path),
                             kCaption, MsgIcon::Error);
        return std::nullopt;
    }
    return capture;
}

void StepResponseWindow::tl_ulozitClick() {
    // Without samples there is nothing to write.
    if (capture_.samples.empty())
        return;
    SaveDialogRequest request;
    request.title = QStringLiteral("Uložit záznam odezvy");
    request.defaultSuffix = QStringLiteral("csv");
    request.filterName = QStringLiteral("Záznam odezvy [*.csv]");
    request.filterPattern = QStringLiteral("*.csv");
    // The suggested name carries the circuit as shown in cb_okruh, from 1 to 4.
    request.fileName = QStringLiteral("odezva-okruh%1.csv").arg(cb_okruh->currentIndex() + 1);
    const std::optional<QString> path = platform_.saveFileName(this, request);
    if (!path)
        return;
    if (const rk50::UserFileFault fault =
            rk50::ReplaceUserFile(path->toStdString(), rk50::WriteCaptureCsv(capture_));
        fault != rk50::UserFileFault::None)
        platform_.messageBox(this,
                             QStringLiteral("Soubor nelze uložit (%1):\n%2")
                                 .arg(QString::fromUtf8(rk50::UserFileFaultText(fault)), *path),
                             kCaption, MsgIcon::Error);
}

void StepResponseWindow::tl_nacistClick() {
    // A loaded file replaces only the current capture. The comparison column and the reference
    // line are left as they are.
    if (std::optional<rk50::Capture> c = readCaptureFile(QStringLiteral("Načíst záznam odezvy"))) {
        capture_ = std::move(*c);
        showCapture();
        lb_stav->setText(QStringLiteral("Záznam načten ze souboru."));
    }
}

void StepResponseWindow::tl_porovnatClick() {
    // A loaded file replaces only the comparison: the reference line and the Compared column. The
    // current capture is untouched.
    if (std::optional<rk50::Capture> c =
            readCaptureFile(QStringLiteral("Porovnat se záznamem odezvy"))) {
        compared_ = std::move(*c);
        Chart->setReference(compared_.samples);
        showFigures(compared_, Compared);
    }
}

} // namespace rk50gui
