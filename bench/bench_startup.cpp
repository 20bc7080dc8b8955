// Start-up of command mode: `vrt520 run` against the simulated instrument, reported as the
// time beyond the 50 ms wait that the run command asks for.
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    QFile record(dir.path() + QStringLiteral("/vrt520_com_sn.lumivane"));
    record.open(QIODevice::WriteOnly);
    record.write("SN\r\nCOM1\r\n");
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
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(VRT520_EXE), {QStringLiteral("run")});
        p.waitForFinished(10000);
        ms.push_back(double(t.nsecsElapsed()) / 1e6 - 50.0);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "vrt520 run failed: %s\n", p.readAllStandardError().constData());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("vrt520 run, %d runs, time beyond the 50 ms wait: median %.1f ms, best %.1f ms, "
                "worst %.1f ms\n",
                runs, ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
