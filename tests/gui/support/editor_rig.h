#pragma once
// The program with one simulated regulator at address 0 and the parameter editor on an open
// line, for the editor's window tests: replies can be lost or changed on the way, what went
// out is told in words ("read 24/1", "write 13/2 FBFF").
#include "gui_rig.h"
#include "parameter_traffic.h"

#include "buslink/frame.h"
#include "params/parameter_editor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rk50test {

// The editor's messages.
inline const QString kReadError = QStringLiteral("Chyba při čtení");
inline const QString kWriteError = QStringLiteral("Chyba při zápisu");
inline const QString kUnknown = QStringLiteral("Chyba při čtení nebo neznámé zařízení");
// The float refusal names the separator: a point in the rig's default locale, else a comma.
inline const QString kFloatMessage =
    QStringLiteral("Je nutné zadávat pouze čísla nebo desetinnou tečku");
inline const QString kFloatCommaMessage =
    QStringLiteral("Je nutné zadávat pouze čísla nebo desetinnou čárku");
inline const QString kWithheld =
    QStringLiteral("Nezapsáno, protože nebylo přečteno z tohoto regulátoru: ");
inline const QString kIntegerMessage = QStringLiteral("Je nutné zadávat pouze čísla");

// The firmware identifier of a FirmwareVariant (0: one that matches none).
inline const char* FirmwareOf(int variant) {
    switch (variant) {
    case 1:
        return "LX-T-40-01";
    case 2:
        return "LX-T-40-02";
    case 3:
        return "LX-T-40-03";
    default:
        return "LX-T-40-09";
    }
}

// The simulated line, with the replies to chosen requests (in words) lost, or carrying other
// value bytes (a value the simulator would never hold, such as NaN or program 7).
class TamperingPeer final : public rk50::BusPeer {
public:
    explicit TamperingPeer(rk50::BusPeer& inner) : inner_(inner) {}
    std::set<std::string> lost;
    std::set<std::string> lostOnce;                           // the next reply only
    std::map<std::string, std::vector<std::uint8_t>> changed; // from byte 8 of the reply on
    // Each request in words, when set (with the platform's pauses, a whole exchange in order).
    std::vector<std::string>* log = nullptr;

    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override {
        const std::string request = DescribeTelegram(std::vector<std::uint8_t>(data, data + n));
        if (log)
            log->push_back(request);
        std::vector<rk50::TimedByte> answer;
        inner_.receive(data, n, atUs, baudRate, answer);
        if (lost.count(request) || lostOnce.erase(request) > 0)
            return;
        const auto it = changed.find(request);
        if (it != changed.end() && answer.size() >= 10 + it->second.size()) {
            for (std::size_t i = 0; i < it->second.size(); ++i)
                answer[8 + i].value = it->second[i];
            std::uint32_t sum = 0;
            for (std::size_t i = 4; i < answer.size() - 2; ++i)
                sum += answer[i].value;
            answer[answer.size() - 2].value = rk50::FoldChecksum(sum);
        }
        reply.insert(reply.end(), answer.begin(), answer.end());
    }

private:
    rk50::BusPeer& inner_;
};

// The editor starts its opening sequence from its first paint: until then (or until the
// sequence has run by itself) the events go round.
inline void WaitForFirstPaint(rk50gui::Tmenu_mod& m) {
    for (int i = 0; i < 2000 && m.opening() && !m.Timer1->isActive(); ++i)
        QTest::qWait(1);
}

struct EditorRig {
    explicit EditorRig(int variant = 3) {
        station = &rig.addStation(0, FirmwareOf(variant));
        line = std::make_shared<TamperingPeer>(*rig.bus);
        rig.attachPeer(rig.device, line);
        rig.start();
        rig.app().line().OpenPort(1);
        m = &rig.app().menu_mod();
    }
    // One showing: FormShow, then the opening sequence.
    void open() {
        m->hide();
        m->show();
        WaitForFirstPaint(*m);
        Fire(m->Timer1);
    }
    // What went out since the last call, in words.
    QStringList sent() {
        QStringList l;
        for (const std::string& s : DescribeTelegrams(rig.ports->written(rig.device)))
            l << QString::fromStdString(s);
        rig.ports->clearWritten(rig.device);
        return l;
    }
    // The same without the written values.
    QStringList accesses() {
        QStringList l;
        for (const std::string& s : DescribeAccesses(rig.ports->written(rig.device)))
            l << QString::fromStdString(s);
        rig.ports->clearWritten(rig.device);
        return l;
    }
    // The texts of the message boxes shown since the last call.
    QStringList boxes() {
        const QStringList l = rig.platform.boxTexts();
        rig.platform.clearBoxes();
        return l;
    }
    std::int64_t nowMs() { return rig.platform.clock.nowMs(); }

    template <class T> T* c(const char* name) { return Control<T>(m, name); }
    QWidget* widget(const char* name) { return c<QWidget>(name); }
    QLineEdit* edit(const char* name) { return c<QLineEdit>(name); }
    QComboBox* list(const char* name) { return c<QComboBox>(name); }
    void click(const char* name) { c<QPushButton>(name)->click(); }
    // The user replaces an edit's text by typing.
    void type(const char* name, const QString& text) {
        QLineEdit* e = edit(name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // A variable of the regulator; the indexed ones with their cell and program.
    void set(vexa04::VarType type, std::uint8_t var, std::uint8_t index, std::uint32_t value,
             std::uint8_t cell = 0, std::uint8_t program = 0) {
        QCOMPARE(station->writeVariable(type, var, index, cell, program, value),
                 vexa04::WriteResult::Stored);
    }
    std::uint32_t get(vexa04::VarType type, std::uint8_t var, std::uint8_t index,
                      std::uint8_t cell = 0, std::uint8_t program = 0) {
        std::uint32_t v = 0;
        station->readVariable(type, var, index, cell, program, v);
        return v;
    }
    QStringList visibleTabs() {
        QStringList l;
        for (int i = 0; i < m->PageControl1->count(); ++i)
            if (m->PageControl1->isTabVisible(i))
                l << m->PageControl1->tabText(i);
        return l;
    }

    GuiRig rig;
    vexa04::Vexa04Station* station = nullptr;
    std::shared_ptr<TamperingPeer> line;
    rk50gui::Tmenu_mod* m = nullptr;
};

} // namespace rk50test
