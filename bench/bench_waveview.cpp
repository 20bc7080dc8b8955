// The WAVE view drawing a waveform of 10,000 samples: the series from the file's lines, and
// the whole view painted as the window would show it.
#include "wavechartview.h"
#include "waveformplot.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {
QStringList sineLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QString::number(qRound(2047.5 + 2047.5 * std::sin(i * 2 * M_PI / 1000))));
    return lines;
}

// The series only: parsing, splitting at the count, the control-byte test of each sample.
void PlotWaveform(benchmark::State &state)
{
    const QStringList lines = sineLines(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(plotWaveform(lines, int(lines.size()) * 3 / 4));
}
BENCHMARK(PlotWaveform)->Arg(10000)->Unit(benchmark::kMillisecond);

// From the lines to the painted view: what the operator waits for after a choice, a scaling
// or a new count.
void DrawWaveView(benchmark::State &state)
{
    const QStringList lines = sineLines(int(state.range(0)));
    WaveChartView view;
    view.resize(752, 392);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    int count = int(lines.size()) * 3 / 4;
    for (auto _ : state) {
        // A different count each time, so nothing is drawn from what the last pass left.
        count = count == int(lines.size()) ? int(lines.size()) * 3 / 4 : count + 1;
        view.setPlot(plotWaveform(lines, count));
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawWaveView)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace
