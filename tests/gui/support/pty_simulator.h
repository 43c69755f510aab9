#pragma once
// vexa04-sim on a pseudo-terminal for the end-to-end window tests: the program's settings
// store is kept in the same temporary folder and maps COM 1 to the simulator's terminal.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace rk50test {

class PtySimulator {
public:
    ~PtySimulator() { stop(); }
    // Starts the simulator with `args` (stations, options) and writes the store: COM 1 on its
    // terminal, destination address `da`. False when it did not come up.
    bool start(const QStringList& args, int da);
    void stop();

private:
    QTemporaryDir dir_;
    QProcess sim_;
};

} // namespace rk50test
