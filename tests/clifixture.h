#pragma once

// The executable run in command mode as a script runs it: no display, the simulated
// instruments' port folder, the fixture's folder as the working directory.
#include "testfixture.h"

#include <QProcess>
#include <QProcessEnvironment>

struct Run
{
    int exitCode = -1;
    QStringList out;
    QString err;
    QByteArray rawOut; // standard output as it came, for commands whose output is data
};

struct How
{
    QStringList env = {};  // NAME=value, set for this run only
    int timeoutMs = 30000; // then it is killed and the exit code is -2
    QString shell = {};    // run through bash -c: $0 is vrt520, "$@" the arguments
};

// What a script's vrt520 runs with: no display, the fixture's ports and folder.
inline void prepareVrt520(QProcess &p, const SimFixture &fx, const QStringList &extraEnv = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("VRT520_PORT_DIR"), fx.portDir());
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const QString &e : extraEnv)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(fx.dir());
}

inline Run runVrt520(const SimFixture &fx, const QStringList &args, const How &how = {})
{
    QProcess p;
    prepareVrt520(p, fx, how.env);
    if (how.shell.isEmpty())
        p.start(QStringLiteral(VRT520_EXE), args);
    else
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"), how.shell, QStringLiteral(VRT520_EXE)} + args);
    Run r;
    if (!p.waitForFinished(how.timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.exitCode = -2;
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.rawOut = p.readAllStandardOutput();
    r.out = QString::fromLocal8Bit(r.rawOut).split(QLatin1Char('\n'));
    if (!r.out.isEmpty() && r.out.last().isEmpty())
        r.out.removeLast();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
