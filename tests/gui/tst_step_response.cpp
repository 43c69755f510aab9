// The window "Odezva okruhu": a setpoint step captured against a simulated station with a known
// process on the test clock, the figures it shows against the analysis of the same samples, the
// old setpoint put back after a stop or a close, the CSV files it saves, reads and compares.
#include "gui_rig.h"

#include "analysis/capture_file.h"
#include "analysis/step_response.h"
#include "buslink/services.h"
#include "model/station.h"
#include "tuning/response_chart.h"
#include "tuning/step_response_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace rk50test;
using rk50gui::StepResponseWindow;

namespace {

// Station 0 with a process of gain 2 per % of output, 60 s lag and 3 s dead time behind circuit
// 1, and the window opened from "Nástroje" as the user opens it; `user` plays the user in it.
struct Bench {
    GuiRig rig;

    Bench() {
        vexa04::StationConfig config;
        config.address = 0;
        config.firmware = "LX-T-40-03";
        config.plants[0] = vexa04::Plant{20, 200, 60, 3, 0.0};
        rig.bus->addStation(config);
        rig.start();
    }

    // The same window object outlives the dialog, so tests can read its state through this after
    // `open` has returned.
    StepResponseWindow& w() { return rig.app().stepResponseWindow(); }
    vexa04::Vexa04Station& station() { return *rig.bus->station(0); }
    // The setpoint as the regulator holds it now (the measured-values reply shows it a second
    // later).
    float setpoint() {
        std::uint32_t bits = 0;
        if (!station().readVariable(vexa04::VarType::Dword, 3, 0, 0, 0, bits))
            return -1;
        return rk50::FloatFromBits(bits);
    }

    // Registers a handler for the "odezva" dialog, then triggers the menu action. While the dialog
    // is up, the handler runs `user` on the window and returns Rejected to close it. The handler
    // captures `user` by reference, so it is only valid while this call runs.
    void open(const std::function<void(StepResponseWindow&)>& user) {
        rig.platform.onDialog("odezva", [&](QDialog&) {
            user(w());
            return int(QDialog::Rejected);
        });
        QAction* action = rig.main().findChild<QAction*>(QStringLiteral("mn_odezva"));
        // QVERIFY returns from `open` on failure, so `user` then never runs and the test fails
        // here.
        QVERIFY(action);
        action->trigger();
    }

    // A step of +10 on circuit 1 for at most `seconds`.
    void start(StepResponseWindow& w, int seconds = 400) {
        w.cb_okruh->setCurrentIndex(0);
        w.ed_zadana->setText(QString::number(setpoint() + 10));
        w.ed_cas->setText(QString::number(seconds));
        w.ed_interval->setText(QStringLiteral("1"));
        w.tl_start->click();
    }
};

// An absent figure shows as "-", matching the window's empty cells. A present one is formatted
// with `FormatFigure(v, 4)` and gets a space and the unit only when the unit is non-empty.
QString Figure(const std::optional<double>& v, const char* unit) {
    if (!v)
        return QStringLiteral("-");
    const QString s = QString::fromStdString(rk50::FormatFigure(*v, 4));
    return *unit ? s + QLatin1Char(' ') + QString::fromUtf8(unit) : s;
}

// What the table must show for these samples: the analysis room's figures, model and tuning.
void CompareFigures(const StepResponseWindow& w, const std::vector<rk50::ResponseSample>& samples,
                    StepResponseWindow::Column column) {
    // Step figures and the identified model are computed from exactly the samples given, so the
    // expected texts come from the same data the window analysed.
    const auto f = rk50::AnalyseStep(samples);
    const auto m = rk50::IdentifyProcess(samples);
    QVERIFY(f);
    QVERIFY(m);
    // The tuning depends on both the model and the sample interval, so a capture at a different
    // interval gives different expected PID texts.
    const rk50::PidTuning pid = rk50::SimcTuning(*m, rk50::SampleInterval(samples));
    const std::pair<StepResponseWindow::Figure, QString> expected[] = {
        {StepResponseWindow::Step, Figure(f->stepSize, "")},
        {StepResponseWindow::RiseTime, Figure(f->riseTime, "s")},
        {StepResponseWindow::Overshoot, Figure(f->overshootPercent, "%")},
        {StepResponseWindow::SettlingTime, Figure(f->settlingTime, "s")},
        {StepResponseWindow::SteadyStateError, Figure(f->steadyStateError, "")},
        {StepResponseWindow::Iae, Figure(f->iae, "")},
        {StepResponseWindow::Period, Figure(f->period, "s")},
        {StepResponseWindow::DecayRatio, Figure(f->decayRatio, "")},
        {StepResponseWindow::ModelGain, Figure(m->gain, "/ %")},
        {StepResponseWindow::ModelTimeConstant, Figure(m->timeConstant, "s")},
        {StepResponseWindow::ModelDeadTime, Figure(m->deadTime, "s")},
        {StepResponseWindow::ModelFit, Figure(m->fit, "")},
        {StepResponseWindow::PidGain, Figure(pid.gain, "% / jedn.")},
        {StepResponseWindow::PidIntegralTime, Figure(pid.integralTime, "s")},
        {StepResponseWindow::PidDerivativeTime, Figure(pid.derivativeTime, "s")},
    };
    // Every row is checked in the one column asked for, so a caller checks Current and Compared
    // separately.
    for (const auto& [row, text] : expected)
        QCOMPARE(w.figureText(row, column), text);
}

// A first-order response with dead time to a step at 10 s, as a file of the capture's form.
rk50::Capture Computed(double tau, double overshootWave) {
    rk50::Capture c;
    c.header = {{"station", "3"}, {"circuit", "2"}};
    for (int i = 0; i <= 300; ++i) {
        const double t = i;
        const double after = std::max(0.0, t - 12);
        const double y = 20 + 10 * (1 - std::exp(-after / tau)) +
                         overshootWave * std::exp(-after / 60) * std::sin(after / 8);
        c.samples.push_back({t, y, t >= 10 ? 30.0 : 20.0, t >= 10 ? 60.0 : 20.0});
    }
    return c;
}

// The capture as a file of it reads back (six digits a number).
rk50::Capture ReadBack(const rk50::Capture& capture) {
    rk50::Capture back;
    std::string error;
    if (!rk50::ReadCaptureCsv(rk50::WriteCaptureCsv(capture), back, error))
        qFatal("%s", error.c_str());
    return back;
}

// The path is returned even if the file could not be opened. A failed write only shows later, when
// the window fails to load the file.
QString WriteFile(const QTemporaryDir& dir, const char* name, const std::string& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

} // namespace

class StepResponseTest : public QObject {
    Q_OBJECT
private slots:
    void aCaptureShowsTheFiguresOfItsOwnSamplesWithThePollPausedMeanwhile();
    void theOldSetpointIsBackAfterTheCaptureUnlessKept_data();
    void theOldSetpointIsBackAfterTheCaptureUnlessKept();
    void aSavedCaptureReadsBackWithTheSameFigures();
    void anEntryOutOfItsRangeIsToldAndNothingIsWritten_data();
    void anEntryOutOfItsRangeIsToldAndNothingIsWritten();
    void aFileComparedIsOverlaidWithItsFiguresBesideAndABadFileChangesNothing();
};

void StepResponseTest::aCaptureShowsTheFiguresOfItsOwnSamplesWithThePollPausedMeanwhile() {
    Bench b;
    b.rig.main().StartMeasuring();
    // Set by the sleep hook if measuring was still running during any sleep of the capture; it
    // must stay false.
    bool pollRan = false;
    b.rig.platform.afterSleep = [&] { pollRan = pollRan || b.rig.main().measuring(); };
    const float before = b.setpoint();
    b.open([&](StepResponseWindow& w) {
        b.start(w);
        QVERIFY(!w.capturing());
        QVERIFY(w.capture().samples.size() > 30);
        // The chart holds what was captured, sample by sample as it came.
        QCOMPARE(w.Chart->capture().size(), w.capture().samples.size());
        CompareFigures(w, w.capture().samples, StepResponseWindow::Current);
        QVERIFY(w.lb_navrh->text().contains(QStringLiteral("_PB_")));
        QVERIFY(w.lb_navrh->text().contains(QStringLiteral("editoru")));

        // The next capture keeps this one to compare with, figures beside its own.
        const std::vector<rk50::ResponseSample> first = w.capture().samples;
        // Starting again moves the previous capture into the compared slot before taking the new
        // one.
        b.start(w);
        QCOMPARE(w.compared().samples.size(), first.size());
        QCOMPARE(w.Chart->reference().size(), first.size());
        CompareFigures(w, first, StepResponseWindow::Compared);
        CompareFigures(w, w.capture().samples, StepResponseWindow::Current);
    });
    QVERIFY(!pollRan);
    // Measuring must be running again once the window has closed, and the setpoint must be the one
    // from before both steps.
    QVERIFY(b.rig.main().measuring());
    QCOMPARE(b.setpoint(), before);
}

void StepResponseTest::theOldSetpointIsBackAfterTheCaptureUnlessKept_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("state");
    QTest::newRow("the time up") << "time" << false << "neustálila";
    QTest::newRow("Přerušit") << "button" << false << "přerušen";
    QTest::newRow("the window closed") << "close" << false << "přerušen";
    QTest::newRow("Přerušit, the new setpoint kept") << "button" << true << "přerušen";
}

void StepResponseTest::theOldSetpointIsBackAfterTheCaptureUnlessKept() {
    QFETCH(QString, how);
    QFETCH(bool, keep);
    QFETCH(QString, state);
    Bench b;
    const float before = b.setpoint();
    float during = before;
    bool stayedOpen = true;
    b.open([&](StepResponseWindow& w) {
        w.ch_ponechat->setChecked(keep);
        // The user acts between two samples, once the step has been taken for a while.
        b.rig.platform.afterSleep = [&] {
            if (w.Chart->capture().size() < 20 || !w.capturing() || how == "time")
                return;
            // Captured before stopping to prove the step of +10 had actually reached the
            // regulator.
            during = b.setpoint();
            if (how == "button") {
                QVERIFY(w.tl_prerusit->isEnabled());
                QVERIFY(!w.tl_start->isEnabled());
                w.tl_prerusit->click();
            } else {
                w.reject();
            }
        };
        b.start(w, how == "time" ? 15 : 400);
        // Cleared before any later sleep, since the hook refers to `w` and locals of this lambda.
        b.rig.platform.afterSleep = nullptr;
        stayedOpen = w.isVisible();
        QVERIFY(w.lb_stav->text().contains(state));
        if (how != "time") {
            QCOMPARE(during, float(before + 10));
            // Fewer than 25 samples shows the stop took effect within a few samples of the 20th.
            QVERIFY(w.capture().samples.size() < 25);
        }
        QVERIFY(w.tl_start->isEnabled());
        QVERIFY(!w.tl_prerusit->isEnabled());
    });
    QVERIFY(stayedOpen);
    QCOMPARE(b.setpoint(), keep ? float(before + 10) : before);
    // A stop or close is not reported through a message box.
    QVERIFY(b.rig.platform.boxes.empty());
}

void StepResponseTest::aSavedCaptureReadsBackWithTheSameFigures() {
    Bench b;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odezva.csv"));
    b.open([&](StepResponseWindow& w) {
        // Save is disabled until there is a capture to save.
        QVERIFY(!w.tl_ulozit->isEnabled());
        b.start(w, 200);
        // Queued answers stand in for the file dialogs: the save dialog gets this path, and the
        // load dialog then gets the same file back.
        b.rig.platform.saveAnswers.push_back(path);
        w.tl_ulozit->click();
        QVERIFY(QFile::exists(path));
        b.rig.platform.openAnswers.push_back(path);
        w.tl_nacist->click();
    });
    const StepResponseWindow& w = b.w();
    // The loaded header must start with the station and circuit the capture came from. The window
    // keeps the loaded capture after closing, so it is checked here.
    QVERIFY(w.capture().header.size() >= 4);
    QCOMPARE(w.capture().header[0], (std::pair<std::string, std::string>("station", "0")));
    QCOMPARE(w.capture().header[1], (std::pair<std::string, std::string>("circuit", "1")));
    CompareFigures(w, w.capture().samples, StepResponseWindow::Current);
}

void StepResponseTest::anEntryOutOfItsRangeIsToldAndNothingIsWritten_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told");
    QTest::newRow("setpoint no number") << "ed_zadana"
                                        << "12x"
                                        << "Nová žádaná hodnota";
    QTest::newRow("setpoint not finite") << "ed_zadana"
                                         << "1e999"
                                         << "Nová žádaná hodnota";
    QTest::newRow("no time") << "ed_cas"
                             << "0"
                             << "Nejdelší doba";
    QTest::newRow("interval too short") << "ed_interval"
                                        << "0.1"
                                        << "Interval vzorků";
}

void StepResponseTest::anEntryOutOfItsRangeIsToldAndNothingIsWritten() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, told);
    Bench b;
    const float before = b.setpoint();
    b.open([&](StepResponseWindow& w) {
        // A valid setpoint goes in first, so in each row only the field under test is out of
        // range; the setpoint rows then overwrite it.
        w.ed_zadana->setText(QStringLiteral("130"));
        Control<QLineEdit>(&w, field)->setText(text);
        w.tl_start->click();
        QVERIFY(w.capture().samples.empty());
        QVERIFY(w.tl_start->isEnabled());
    });
    // Exactly one box, starting with the label of the offending field, and the regulator's
    // setpoint untouched.
    QCOMPARE(b.rig.platform.boxTexts().size(), 1);
    QVERIFY(b.rig.platform.boxTexts()[0].startsWith(told));
    QCOMPARE(b.setpoint(), before);
}

void StepResponseTest::aFileComparedIsOverlaidWithItsFiguresBesideAndABadFileChangesNothing() {
    Bench b;
    QTemporaryDir dir;
    const rk50::Capture slow = Computed(40, 0);
    const rk50::Capture ringing = Computed(15, 3);
    const QString slowPath = WriteFile(dir, "slow.csv", rk50::WriteCaptureCsv(slow));
    const QString ringingPath = WriteFile(dir, "ringing.csv", rk50::WriteCaptureCsv(ringing));
    const rk50::Capture slowRead = ReadBack(slow);
    const rk50::Capture ringingRead = ReadBack(ringing);
    // A header line followed by a row of only two values, so it can't be read as a capture.
    const QString badPath = WriteFile(dir, "bad.csv", "time_s,measured,setpoint,output_pct\n1,2\n");
    b.open([&](StepResponseWindow& w) {
        // Answers are taken in order: load gets slow, compare gets ringing, the second load gets
        // the bad file, and the second compare gets a folder.
        b.rig.platform.openAnswers = {slowPath, ringingPath, badPath, dir.path()};
        w.tl_nacist->click();
        w.tl_porovnat->click();
        CompareFigures(w, slowRead.samples, StepResponseWindow::Current);
        CompareFigures(w, ringingRead.samples, StepResponseWindow::Compared);
        QCOMPARE(w.Chart->capture().size(), slow.samples.size());
        QCOMPARE(w.Chart->reference().size(), ringing.samples.size());
        // Only the ringing response oscillates, so only the Compared column has a period.
        QVERIFY(w.figureText(StepResponseWindow::Period, StepResponseWindow::Compared) !=
                QStringLiteral("-"));
        QCOMPARE(w.figureText(StepResponseWindow::Period, StepResponseWindow::Current),
                 QStringLiteral("-"));

        // A file that is no capture, and a folder, are told and leave both as they were.
        w.tl_nacist->click();
        w.tl_porovnat->click();
        CompareFigures(w, slowRead.samples, StepResponseWindow::Current);
        CompareFigures(w, ringingRead.samples, StepResponseWindow::Compared);
    });
    // One box for each failed file, each naming the path that failed.
    QCOMPARE(b.rig.platform.boxes.size(), std::size_t(2));
    QVERIFY(b.rig.platform.boxes[0].text.contains(badPath));
    QVERIFY(b.rig.platform.boxes[1].text.contains(dir.path()));
}

QTEST_MAIN(StepResponseTest)
#include "tst_step_response.moc"
