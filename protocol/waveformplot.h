#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

// What the waveform view draws of a waveform file: its samples as (index, value) points,
// split at the count the next binary write sends, the sent samples whose bytes the
// control-byte adjustment changes, and the figures shown under the plot.
struct WaveformPlot
{
    QList<QPointF> sent;     // samples 0 .. sentCount-1
    QList<QPointF> unsent;   // samples sentCount .. the last line
    QList<QPointF> adjusted; // sent samples that reach the instrument changed
    int lineCount = 0;
    int sentCount = 0;
    int notIntegers = 0; // lines without a point: the write would refuse the file
    int outside16 = 0;   // values outside 0..65535: only their low 16 bits are sent
    int outside12 = 0;   // values outside 0..4095, the range the scaling assumes
    qint64 minimum = 0;  // of the integer lines; 0 when there are none
    qint64 maximum = 0;
};

// sentCount is clamped to 0..lines.size().
WaveformPlot plotWaveform(const QStringList &lines, int sentCount);

// The block as a small plot can show it in this many columns: up to two points a column, the
// lowest and the highest sample of the column in their order, so that the curve's envelope
// stays whole and 10,000 samples draw as fast as a few hundred; the last sample too.
WaveformPlot previewPlot(const QList<int> &samples, int columns);

// How far the control-byte adjustment moves the 16 bits a value is sent as, in codes: 0 when
// it reaches the instrument as it is, 1 for a low byte moved, 256 for a high byte.
int wireShift(qint32 value);
// Whether the control-byte adjustment changes the two bytes a value is sent as.
bool adjustedOnWire(qint32 value);

// The samples of a block that reach the instrument changed, and the largest change in codes.
struct WireChanges
{
    int changed = 0;
    int largest = 0;
};
WireChanges wireChanges(const QList<int> &samples);
// "146 of 1000 samples change on the wire, by up to 256 codes", or an empty text when none do.
QString wireChangesText(const WireChanges &changes, qsizetype samples);

// The three lines under the plot: the file and its range, the samples outside the two ranges,
// what the next write sends.
// sendNote names why nothing is sent when the count is refused (empty otherwise); fileLines,
// when larger than the lines plotted, is the file's own count.
QString waveformStatistics(const QString &fileName, const WaveformPlot &plot,
                           const QString &sendNote = QString(), qint64 fileLines = 0);
