// Reading a large waveform file: the streaming read keeps only the lines a command can use, so
// its memory stays flat whatever the file's size. Baseline in the same run: the whole file read
// into memory and split into lines, as a naive reader would. Each is measured in a child
// process of its own, so that its peak resident memory is its alone.
#include "waveform.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QString g_path;

void makeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    for (int i = 0; i < 4096; ++i)
        chunk += QByteArray::number(i % 4096) + "\r\n";
    for (qint64 written = 0; written < bytes; written += chunk.size())
        f.write(chunk);
}

void streamed(qsizetype keep)
{
    const WaveformFile w = readWaveformHead(g_path, keep);
    benchmark::DoNotOptimize(w.lineCount);
}

void wholeFile()
{
    QFile f(g_path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(g_path));
    const QStringList lines = splitWaveformLines(f.readAll());
    benchmark::DoNotOptimize(lines.size());
}

// Peak resident memory of a child that does only `work`, in MiB.
template <typename Work> double childPeakMiB(Work work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_StreamedHead(benchmark::State &state)
{
    for (auto _ : state)
        streamed(qsizetype(state.range(0)));
}
BENCHMARK(BM_StreamedHead)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeFileBaseline(benchmark::State &state)
{
    for (auto _ : state)
        wholeFile();
}
BENCHMARK(BM_WholeFileBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    const qint64 megabytes = qEnvironmentVariableIntValue("VRT520_BENCH_WAVEFORM_MB") > 0
                                 ? qEnvironmentVariableIntValue("VRT520_BENCH_WAVEFORM_MB")
                                 : 100;
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("big.txt"));
    makeFile(g_path, megabytes * 1024 * 1024);

    const double idle = childPeakMiB([] {});
    const double stream = childPeakMiB([] { streamed(10000); });
    const double whole = childPeakMiB([] { wholeFile(); });
    std::printf("waveform file of %lld MiB, peak resident memory of a child process:\n"
                "  doing nothing        %8.1f MiB\n"
                "  streamed, 10000 kept %8.1f MiB\n"
                "  whole file (baseline)%8.1f MiB  (%.0f times the streamed read)\n\n",
                static_cast<long long>(megabytes), idle, stream, whole, whole / stream);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
