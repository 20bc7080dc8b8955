// Start-up of command mode: `vrt520 run` against the simulated instrument, side by side with
// minimal_run, a plain POSIX program that does the same on the wire (open, 115200 8N1 raw,
// "run\n", 50 ms, close). The two alternate, so that both meet the same machine load.
#include "siminstrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct Timing
{
    std::vector<double> ms;
    double median() const { return ms[ms.size() / 2]; }
};

// Runs the program once; returns false (with its error output) when it failed.
bool timeOnce(const QString &program, const QStringList &args, const QProcessEnvironment &env,
              const QString &cwd, Timing *timing)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(10000);
    timing->ms.push_back(double(t.nsecsElapsed()) / 1e6);
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                 p.readAllStandardError().constData());
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    QFile record(dir.path() + QStringLiteral("/vrt520_com_sn.lumivane"));
    record.open(QIODevice::WriteOnly);
    record.write("SN0001\r\nCOM1\r\n");
    record.close();
    SimInstrument::Options o;
    o.linkPath = dir.path() + QStringLiteral("/ports/COM1");
    SimInstrument sim(o);
    sim.start();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("VRT520_PORT_DIR"), dir.path() + QStringLiteral("/ports"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    Timing vrt520;
    Timing minimal;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        ok &=
            timeOnce(QStringLiteral(VRT520_EXE), {QStringLiteral("run")}, env, dir.path(), &vrt520);
        ok &= timeOnce(QStringLiteral(MINIMAL_RUN_EXE), {o.linkPath}, env, dir.path(), &minimal);
    }
    for (Timing *t : {&vrt520, &minimal})
        std::sort(t->ms.begin(), t->ms.end());
    std::printf("%d runs each, whole process, median (best, worst):\n", runs);
    std::printf("  vrt520 run    %6.1f ms (%.1f, %.1f)\n", vrt520.median(), vrt520.ms.front(),
                vrt520.ms.back());
    std::printf("  minimal_run   %6.1f ms (%.1f, %.1f)\n", minimal.median(), minimal.ms.front(),
                minimal.ms.back());
    std::printf("  ratio of the medians: %.2f (target at most 1.30)\n",
                vrt520.median() / minimal.median());
    return ok ? 0 : 1;
}
