#pragma once
// A test that raises a signal runs again in a child process of its own test program: a
// regression then ends the child, not the program with every other test's result.
#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

namespace rk50test {

// In the test program itself: runs the current test function (its data row too) in a child
// and fails the test when the child fails; returns true, and the test returns at once. In the
// child (RK50_TEST_CHILD set): returns false, and the test runs. `childError` receives the
// child's standard error.
inline bool RanInAChild(QString* childError = nullptr) {
    if (qEnvironmentVariableIsSet("RK50_TEST_CHILD"))
        return false;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RK50_TEST_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {function});
    const bool ended = child.waitForFinished(120000);
    if (!ended)
        child.kill();
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    if (childError)
        *childError = err;
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("the child run failed:\n") + out + err), __FILE__,
                     __LINE__);
    return true;
}

} // namespace rk50test
