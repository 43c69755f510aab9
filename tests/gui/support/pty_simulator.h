#pragma once
// vexa04-sim on a pseudo-terminal for the end-to-end window tests: the program's settings
// store is kept in the same temporary folder and maps COM 1 to the simulator's terminal.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace rk50test {

class Ser2net;

class PtySimulator {
public:
    PtySimulator();
    ~PtySimulator();
    // Starts the simulator with `args` (stations, options) and writes the store: COM 1 on its
    // terminal, destination address `da`. False when it did not come up.
    bool start(const QStringList& args, int da);
    void stop();
    // Serves the terminal through ser2net on the loopback and maps COM 1 to it by `scheme`
    // ("rfc2217" or "tcp") instead. False when the server did not come up.
    bool serveThroughSer2net(const std::string& scheme);

private:
    bool writeStore(const QByteArray& device);

    QTemporaryDir dir_;
    QProcess sim_;
    int da_ = 0;
    std::unique_ptr<Ser2net> server_;
};

} // namespace rk50test
