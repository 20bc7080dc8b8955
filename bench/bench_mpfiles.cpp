// File transfers to and from the instrument's MicroPython: `vrt520 fs put` and `fs get` of a
// file of every byte value on the simulated instrument, beside the raw write rate of the same
// pty in the same run (the bytes written and taken in by the simulator's command loop).
// Usage: bench_mpfiles [KIB] [RUNS] [offer|refuse]
#include "serialcomponent.h"
#include "siminstrument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Sorts its own copy, so the caller's times keep their order. It needs at least one value; for an
// even count it takes the upper of the middle two, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the program once and returns the wall time in seconds, from before the process starts until
// it has ended. A failure ends the whole bench, so no failed run reaches a median.
double runVrt520(const QStringList &args, const QString &dir, const QString &ports)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone; the working directory below is what lets the relative file names
    // and the port record be found.
    env.insert(QStringLiteral("VRT520_PORT_DIR"), ports);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(VRT520_EXE), args);
    // The wait also returns false when the program could not be started, or when it takes longer
    // than two minutes.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "vrt520 %s failed: %s\n", qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int kib = argc > 1 ? std::atoi(argv[1]) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const bool refuse = argc > 3 && qstrcmp(argv[3], "refuse") == 0;
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("ports"));
    const QString ports = dir.path() + QStringLiteral("/ports");

    SimInstrument::Options o;
    o.linkPath = ports + QStringLiteral("/COM1");
    o.node = QStandardPaths::findExecutable(QStringLiteral("node"));
    o.micropythonDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../micropython");
    o.rawPaste = refuse ? SimInstrument::RawPaste::Refuse : SimInstrument::RawPaste::Offer;
    // Asked before the simulator starts: a non-empty answer is the message to print.
    if (const QString missing = SimInstrument::micropythonMissing(o.node, o.micropythonDir);
        !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 1;
    }
    SimInstrument sim(o);
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QFile record(dir.path() + QStringLiteral("/vrt520_com_sn.lumivane"));
    record.open(QIODevice::WriteOnly);
    record.write("SN0001\r\nCOM1\r\n");
    record.close();

    QByteArray contents;
    // Each byte is its own offset modulo 256, so 100 KiB is 102400 bytes with every value 400
    // times, control characters included.
    while (contents.size() < kib * 1024)
        contents.append(char(contents.size() % 256));
    QFile file(dir.path() + QStringLiteral("/data.bin"));
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    file.close();

    // The raw rate: the same number of bytes as lines the command loop takes and ignores,
    // from the first byte written to the last one the simulator has read.
    std::vector<double> raw;
    {
        QByteArray lines;
        // Each line is 64 bytes with its newline. The contents are whole KiB, so both sizes come
        // out equal: 1600 lines for 100 KiB.
        while (lines.size() < contents.size())
            lines += QByteArray(63, 'x') + '\n';
        SerialComponent serial;
        serial.Device = o.linkPath;
        serial.open();
        for (int i = 0; i < runs; ++i) {
            sim.clearReceived();
            QElapsedTimer clock;
            clock.start();
            serial.writeBytes(lines);
            // The clock stops when the simulator has read the last byte, not when the write
            // returns. The count starts from zero in each run because of the clearing above.
            while (sim.received().size() < lines.size())
                QThread::usleep(100);
            raw.push_back(double(clock.nsecsElapsed()) / 1e9);
            // Takes in what has come back, after the time is recorded.
            serial.readData();
        }
        // Closed before the runs below, which open the same port from processes of their own.
        serial.close();
    }
    std::vector<double> put;
    std::vector<double> get;
    // The order matters: each get fetches the file that the put before it left on the instrument.
    for (int i = 0; i < runs; ++i) {
        put.push_back(runVrt520({QStringLiteral("-q"), QStringLiteral("fs"), QStringLiteral("put"),
                                 QStringLiteral("data.bin")},
                                dir.path(), ports));
        get.push_back(runVrt520({QStringLiteral("-q"), QStringLiteral("fs"), QStringLiteral("get"),
                                 QStringLiteral("data.bin"), QStringLiteral("back.bin")},
                                dir.path(), ports));
    }
    // A run's fixed cost: the process, the open, the way into the raw REPL and back.
    std::vector<double> none;
    for (int i = 0; i < runs; ++i)
        none.push_back(
            runVrt520({QStringLiteral("-q"), QStringLiteral("exec"), QStringLiteral("0")},
                      dir.path(), ports));
    // Holds what the last get wrote. It is compared before any figure is printed, so rates appear
    // only for a file that came back unchanged.
    QFile back(dir.path() + QStringLiteral("/back.bin"));
    back.open(QIODevice::ReadOnly);
    if (back.readAll() != contents) {
        std::fprintf(stderr, "the file that came back differs\n");
        return 1;
    }
    const double bytes = double(contents.size());
    const double rawRate = bytes / median(raw);
    std::printf("%d KiB, raw-paste %s, median of %d runs\n", kib, refuse ? "refused" : "offered",
                runs);
    std::printf("raw write of the pty: %.0f bytes/s\n", rawRate);
    std::printf("exec of nothing (process, open, raw REPL and back): %.3f s\n", median(none));
    for (const auto &[name, times] : {std::pair{"put", put}, std::pair{"get", get}}) {
        const double whole = bytes / median(times);
        // Subtracts the fixed cost: 102400 bytes in 0.5 s are 204800 bytes/s, and with 0.3 s of
        // fixed cost 512000 bytes/s beyond it. The lower bound keeps the divisor positive when a
        // transfer's median is no longer than that of the empty exec.
        const double beyond = bytes / std::max(1e-9, median(times) - median(none));
        std::printf("%s: %.3f s, %.0f bytes/s (%.3f of the raw rate); beyond the fixed cost "
                    "%.0f bytes/s (%.3f)\n",
                    name, median(times), whole, whole / rawRate, beyond, beyond / rawRate);
    }
    return 0;
}
