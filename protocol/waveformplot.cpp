/*
 * Turns waveform samples into points and figures for drawing, and works out which samples change
 * when sent. A value is cut to two bytes, passed through adjustControlBytes and compared with what
 * went in; both the change counts and the adjusted points rest on that comparison. One path plots
 * text lines, split where the next write stops; another thins a block to a number of columns.
 * Nothing is kept between calls: the statistics text draws on the finished plot and its arguments.
 */
#include "waveformplot.h"

#include "conversions.h"
#include "waveform.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

int wireShift(qint32 value)
{
    // Only the low 16 bits are compared, high byte first, so bits lost above them are no shift:
    // 65541 counts as 5 and -1 as 65535.
    const auto u = quint32(value) & 0xFFFF;
    const char pair[2] = {char(u >> 8), char(u & 0xFF)};
    QByteArray wire(pair, 2);
    adjustControlBytes(wire);
    // Where char is signed, a byte of 0x80 or more would turn negative here without the casts.
    const int sent = (quint8(wire.at(0)) << 8) | quint8(wire.at(1));
    return std::abs(sent - int(u));
}

bool adjustedOnWire(qint32 value)
{
    return wireShift(value) != 0;
}

WireChanges wireChanges(const QList<int> &samples)
{
    WireChanges c;
    for (int s : samples) {
        const int shift = wireShift(s);
        if (shift > 0) {
            ++c.changed;
            c.largest = std::max(c.largest, shift);
        }
    }
    return c;
}

QString wireChangesText(const WireChanges &changes, qsizetype samples)
{
    if (changes.changed == 0)
        return QString();
    return QStringLiteral("%1 of %2 samples change on the wire, by up to %3 code%4")
        .arg(changes.changed)
        .arg(samples)
        .arg(changes.largest)
        .arg(changes.largest == 1 ? QString() : QStringLiteral("s"));
}

WaveformPlot plotWaveform(const QStringList &lines, int sentCount)
{
    WaveformPlot plot;
    plot.lineCount = int(lines.size());
    // Counts lines, not points: a line that is no integer still uses up a place, so sent can hold
    // fewer points than this.
    plot.sentCount = qBound(0, sentCount, plot.lineCount);
    plot.sent.reserve(plot.sentCount);
    plot.unsent.reserve(plot.lineCount - plot.sentCount);
    qint64 lo = std::numeric_limits<qint64>::max();
    qint64 hi = std::numeric_limits<qint64>::min();
    for (int i = 0; i < plot.lineCount; ++i) {
        qint32 v = 0;
        if (!tryStrToInt(lines.at(i), &v)) {
            ++plot.notIntegers;
            continue;
        }
        // x is the line index, so a skipped line leaves a gap instead of moving later samples to
        // the left.
        const QPointF point(i, v);
        if (i < plot.sentCount) {
            plot.sent.append(point);
            if (adjustedOnWire(v))
                plot.adjusted.append(point);
        } else {
            plot.unsent.append(point);
        }
        lo = qMin<qint64>(lo, v);
        hi = qMax<qint64>(hi, v);
        // One value can count in both figures: 70000 lies outside both ranges, 5000 only outside
        // the second.
        if (v < 0 || v > 65535)
            ++plot.outside16;
        if (v < 0 || v > 4095)
            ++plot.outside12;
    }
    // Without an integer line, lo and hi still hold their starting extremes; the zeros stay
    // instead.
    if (plot.notIntegers < plot.lineCount) {
        plot.minimum = lo;
        plot.maximum = hi;
    }
    return plot;
}

WaveformPlot previewPlot(const QList<int> &samples, int columns)
{
    WaveformPlot plot;
    plot.lineCount = int(samples.size());
    plot.sentCount = plot.lineCount;
    if (samples.isEmpty())
        return plot;
    plot.minimum = *std::min_element(samples.begin(), samples.end());
    plot.maximum = *std::max_element(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    if (n <= 2 * columns) {
        for (qsizetype i = 0; i < n; ++i)
            plot.sent.append(QPointF(double(i), samples.at(i)));
        return plot;
    }
    plot.sent.reserve(2 * columns + 1);
    for (int c = 0; c < columns; ++c) {
        // Multiplying before dividing makes the slices meet without gap or overlap: 10 samples in
        // 4 columns are cut at 0, 2, 5, 7 and 10. With more than two samples to a column, no slice
        // is empty.
        const qsizetype from = n * c / columns;
        const qsizetype to = n * (c + 1) / columns;
        qsizetype lo = from;
        qsizetype hi = from;
        for (qsizetype i = from; i < to; ++i) {
            if (samples.at(i) < samples.at(lo))
                lo = i;
            if (samples.at(i) > samples.at(hi))
                hi = i;
        }
        // Ordered by index, not by value, so that x never runs backwards. A flat column has lo ==
        // hi and gives one point.
        const qsizetype first = std::min(lo, hi);
        const qsizetype second = std::max(lo, hi);
        plot.sent.append(QPointF(double(first), samples.at(first)));
        if (second != first)
            plot.sent.append(QPointF(double(second), samples.at(second)));
    }
    // The last sample itself, where the loop runs into the first.
    if (plot.sent.last().x() != double(n - 1))
        plot.sent.append(QPointF(double(n - 1), samples.last()));
    return plot;
}

QString waveformStatistics(const QString &fileName, const WaveformPlot &plot,
                           const QString &sendNote, qint64 fileLines)
{
    QString text =
        QStringLiteral("%1   %2 lines").arg(fileName).arg(qMax<qint64>(fileLines, plot.lineCount));
    if (fileLines > plot.lineCount)
        text += QStringLiteral(" (the first %1 drawn)").arg(plot.lineCount);
    if (plot.notIntegers < plot.lineCount)
        text += QStringLiteral("   min = %1   max = %2").arg(plot.minimum).arg(plot.maximum);
    if (plot.notIntegers > 0)
        text += QStringLiteral("   not integers: %1").arg(plot.notIntegers);
    text += QStringLiteral("\noutside 0..65535 (high bits lost): %1   outside 0..4095: %2\n")
                .arg(plot.outside16)
                .arg(plot.outside12);
    if (sendNote.isEmpty())
        text += QStringLiteral("next write sends %1, %2 changed on the wire")
                    .arg(plot.sentCount)
                    .arg(plot.adjusted.size());
    else
        text += sendNote;
    return text;
}
