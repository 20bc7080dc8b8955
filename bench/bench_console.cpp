// Console throughput: the simulated instrument streams numbered lines into the REPL view at a
// rate; reports the bytes per second the window takes in, the processor time of the window's
// thread (the simulator runs on a thread of its own) per MB and as a share of a core, the event
// loop's worst stall, and the resident and peak memory.
// Usage: bench_console SECONDS RATE [SCROLLBACK] [VIEW]
// VIEW is repl (the console shown, the default) or diag (the console on a hidden page, as an
// operator who watches the clock panel has it).
#include "siminstrument.h"
#include "tfmain.h"
#include "viewsettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {
long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

long rssKiB()
{
    return statusKiB("VmRSS:");
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 2'000'000;
    // The scrollback of the log areas, as the setting gives it; the window's own bound unless
    // given.
    const int scrollback = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool consoleShown = !(argc > 4 && qstrcmp(argv[4], "diag") == 0);

    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    qputenv("VRT520_PORT_DIR", (dir.path() + QStringLiteral("/ports")).toLocal8Bit());
    // The window reads the view choices a user left: the bench starts from none.
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
    QDir::setCurrent(dir.path());
    QFile record(QStringLiteral("vrt520_com_sn.lumivane"));
    record.open(QIODevice::WriteOnly);
    record.write("SN0001\r\nCOM1\r\n");
    record.close();

    SimInstrument::Options o;
    o.linkPath = dir.path() + QStringLiteral("/ports/COM1");
    o.floodBytesPerSec = rate;
    SimInstrument sim(o);
    sim.start();
    if (scrollback > 0)
        viewsettings::setValue(QStringLiteral("console/scrollbackLines"), scrollback);
    TFMain window;
    window.show();
    // The start-up's scan first (through the flood it may or may not hear the instrument); the
    // measure starts on the port the operator opens afterwards.
    QElapsedTimer startup;
    startup.start();
    while (window.Serial_Panel->isVisible() && startup.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.REPL_PanelMouseDown();
    window.Open_COM_ButtonClick();
    if (!consoleShown)
        window.DIAG_PanelMouseDown();
    const long rssBefore = rssKiB();

    qint64 bytes = 0;
    qint64 reads = 0;
    QObject::connect(window.Serial, &SerialComponent::status,
                     [&bytes, &reads](int reason, const QString &v) {
                         if (reason == HR_ReadCount) {
                             bytes += v.toLongLong();
                             ++reads;
                         }
                     });
    QElapsedTimer clock;
    qint64 last =
        -1; // the first tick only starts the watch: the window's first paint is not a stall
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worst = qMax(worst, now - last);
        last = now;
    });
    const double cpuBefore = threadCpuSeconds();
    clock.start();
    tick.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpuBefore;
    sim.stop();

    std::printf("flood offered: %d bytes/s for %d s\n", rate, seconds);
    std::printf("console throughput: %.0f bytes/s (%lld bytes, %d lines kept in the log)\n",
                double(bytes) / elapsed, static_cast<long long>(bytes), window.Memo->blockCount());
    std::printf("reads: %.1f a second\n", double(reads) / elapsed);
    std::printf("worst event-loop stall: %.1f ms\n", double(worst) / 1e6);
    std::printf("window thread: %.2f s of CPU in %.1f s, %.1f%% of a core, %.3f s per MB\n", cpu,
                elapsed, 100.0 * cpu / elapsed, bytes > 0 ? cpu / (double(bytes) / 1e6) : 0.0);
    std::printf("memory: %ld KiB before the flood, %ld KiB after, %ld KiB at the peak\n", rssBefore,
                rssKiB(), statusKiB("VmHWM:"));
    return 0;
}
