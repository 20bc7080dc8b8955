// The discovery scan and the binary transfer against the simulated instrument on a pty (and
// the transfer through ser2net on loopback in front of it), reported as the time beyond the
// waits the instrument protocol asks for.
#include "commandsender.h"
#include "scan.h"
#include "ser2netfixture.h"
#include "serialcomponent.h"
#include "siminstrument.h"
#include "stopwatch.h"
#include "textutil.h"
#include "waveform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {
// A scratch directory that is also the working directory and holds the port directory while the
// object lives. The old path is taken before the constructor's body changes it, and is restored
// before the temporary directory is removed. Declare it first in a benchmark, so that the
// simulator and the port go away before it.
struct Place
{
    QTemporaryDir dir;
    QString old = QDir::currentPath();
    Place()
    {
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("VRT520_PORT_DIR", (dir.path() + QStringLiteral("/ports")).toLocal8Bit());
        QDir::setCurrent(dir.path());
    }
    ~Place() { QDir::setCurrent(old); }
    QString port(const QString &com) const { return dir.path() + QStringLiteral("/ports/") + com; }
};

// Runs one scan; returns the milliseconds it spent beyond its sleeps.
double scanBeyondWaits(SerialComponent &serial)
{
    Stopwatch watch;
    ShortString found;
    ShortString sn;
    int slept = 0;
    ScanContext ctx{serial,
                    watch,
                    found,
                    sn,
                    [](const QString &, CaptionTone) {},
                    [] {},
                    [](const QString &) {},
                    [] { return false; },
                    [&slept](int ms) {
                        // Counts the time asked for, not the time slept: when a sleep of 10 ms
                        // takes 10.1 ms, the extra 0.1 ms stays in the result.
                        slept += ms;
                        QThread::msleep(ms);
                    }};
    QElapsedTimer t;
    t.start();
    ScanForDevice(ctx);
    // Taken before the close, which is therefore not timed but leaves the port shut for the next
    // pass.
    const double total = double(t.nsecsElapsed()) / 1e6;
    serial.close();
    return total - slept;
}

void BM_ScanNoDevice(benchmark::State &state)
{
    Place place;
    SerialComponent serial;
    for (auto _ : state)
        state.SetIterationTime(scanBeyondWaits(serial) / 1e3);
}
// Manual time reports what the benchmark passes in, which is in seconds. The sleeps are missing
// from it, so the fixed count is what bounds how long the run really lasts.
BENCHMARK(BM_ScanNoDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ScanInstrumentOnCom1(benchmark::State &state)
{
    Place place;
    SimInstrument::Options o;
    o.linkPath = place.port(QStringLiteral("COM1"));
    SimInstrument sim(o);
    sim.start();
    SerialComponent serial;
    for (auto _ : state)
        state.SetIterationTime(scanBeyondWaits(serial) / 1e3);
}
BENCHMARK(BM_ScanInstrumentOnCom1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The port the transfer goes through: the simulator's pty, or ser2net in front of it on
// loopback, as RFC 2217 or as a raw TCP stream.
enum class Through
{
    // These values travel as the benchmark's integer argument and are cast back there.
    Pty,
    Rfc2217,
    Raw
};

void BM_BinaryTransfer10000(benchmark::State &state)
{
    Place place;
    SimInstrument::Options o;
    o.linkPath = place.port(QStringLiteral("COM1"));
    SimInstrument sim(o);
    sim.start();
    Ser2net server(o.linkPath, place.dir.path());
    const auto through = Through(state.range(0));
    QString port = QStringLiteral("COM1");
    if (through != Through::Pty) {
        // Only the two network cases start the server; if it fails, the case is reported as an
        // error before any pass runs.
        if (!server.start()) {
            state.SkipWithError(qPrintable(server.errorString()));
            return;
        }
        port = through == Through::Rfc2217 ? server.url() : server.rawUrl();
    }
    // A relative name, so the record lands in the scratch directory. Its second line is the port
    // of this case: COM1 or one of the server's addresses.
    QFile record(QStringLiteral("vrt520_com_sn.lumivane"));
    record.open(QIODevice::WriteOnly);
    record.write("SN0001\r\n" + port.toLatin1() + "\r\n");
    record.close();
    QStringList lines;
    // Sample values climb from 0 to 4095 and start again at 0.
    for (int i = 0; i < 10000; ++i)
        lines.append(QString::number(i % 4096));
    SerialComponent serial;
    const bool keep = true;
    int slept = 0;
    CommandContext ctx{serial, [](const QString &) {}, keep,
                       [&slept](int ms) {
                           slept += ms;
                           QThread::msleep(ms);
                       }};
    for (auto _ : state) {
        // The sleep callback adds to this through its reference. Without the reset a second pass
        // would also subtract the waits of the first.
        slept = 0;
        sim.clearReceived();
        QElapsedTimer t;
        t.start();
        // Encoding is inside the timed part, as is all that follows up to the last wait.
        const QByteArray block = EncodeSampleBlock(lines, 10000);
        SendCommand(ctx, QStringLiteral("binary 10000"));
        sleepFor(ctx, 10);
        serial.open();
        serial.writeBytes(block);
        sleepFor(ctx, 10);
        SendCommand(ctx, QStringLiteral("write_binary_wfm_to_fpga"));
        sleepFor(ctx, 500);
        // Milliseconds beyond the waits, turned into seconds: a pass of 530 ms with 520 ms slept
        // counts as 0.01 s.
        state.SetIterationTime((double(t.nsecsElapsed()) / 1e6 - slept) / 1e3);
        // The first command is 12 characters and the second 24, each with one byte of line end,
        // around 10000 samples of two bytes: 13 + 20000 + 25 = 20038. The count is of this pass
        // alone because the simulator was cleared at its start.
        if (sim.received().size() != 13 + 20000 + 25)
            state.SkipWithError("the simulator did not receive the whole transfer");
    }
    serial.close();
}
BENCHMARK(BM_BinaryTransfer10000)
    ->ArgName("through")
    ->Arg(int(Through::Pty))
    ->Arg(int(Through::Rfc2217))
    ->Arg(int(Through::Raw))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
