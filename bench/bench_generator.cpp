// The generator: the two frequency proposals, and a block of 10,000 samples of each shape
// from its parameters to the painted plot of the WAVE view's generator.
#include "frequencyplan.h"
#include "generator.h"
#include "generatorpanel.h"
#include "wavechartview.h"
#include "waveformplot.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
// Whole, exact, awkward and out-of-reach frequencies.
const double kWanted[] = {1e6, 123456.789, 2.718281828e6, 77.7e6, 1000.0, 999.9e6};

void ProposeAtClock(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator::proposeAtClock(kWanted[i++ % 6], 1.5e9));
}
BENCHMARK(ProposeAtClock)->Unit(benchmark::kMicrosecond);

void ProposeClock(benchmark::State &state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(generator::proposeClock(kWanted[i++ % 6], int(state.range(0))));
}
BENCHMARK(ProposeClock)->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond);

generator::Params blockOf(int shape)
{
    generator::Params p;
    p.shape = generator::Shape(shape);
    p.samples = generator::kMaxSamples;
    p.periods = 7;
    p.duty = 0.3;
    p.formula = QStringLiteral("sin(2*pi*t) + 0.2*sin(2*pi*5*t)");
    return p;
}

void Generate(benchmark::State &state)
{
    const generator::Params p = blockOf(int(state.range(0)));
    state.SetLabel(generator::shapeName(p.shape).toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(generator::generate(p));
}
BENCHMARK(Generate)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// What the operator waits for after a change in the panel: the block made, the proposals
// figured, the plot painted.
void GenerateAndPlot(benchmark::State &state)
{
    GeneratorPanel panel;
    panel.resize(296, 394);
    panel.setParams(blockOf(int(state.range(0))));
    state.SetLabel(generator::shapeName(panel.params().shape).toStdString());
    QImage image(panel.Gen_ChartView->size(), QImage::Format_ARGB32_Premultiplied);
    double phase = 0;
    for (auto _ : state) {
        // A new phase each time, so that nothing is drawn from what the last pass left.
        generator::Params p = panel.params();
        p.phase = phase += 1;
        panel.setParams(p);
        QPainter painter(&image);
        panel.Gen_ChartView->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(GenerateAndPlot)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);
} // namespace
