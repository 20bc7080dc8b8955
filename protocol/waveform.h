#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace waveform {
// The sample block of the instrument holds 20000 bytes.
constexpr int kMaxSamples = 10000;
} // namespace waveform

// Lines of a waveform file, with the file's name, so that an error about a sample can say which
// file and line to fix.
class WaveformLines : public QStringList
{
public:
    WaveformLines() = default;
    WaveformLines(const QStringList &lines, QString name = {})
        : QStringList(lines), fileName(std::move(name))
    {
    }
    QString fileName;
};

// Sample i (counted from 0) as a signed 32-bit integer. Throws HandlerError
// "\"<line>\" is an invalid integer in <file>, line <i + 1>: <why>".
qint32 sampleAt(const WaveformLines &lines, qsizetype i);
// Throws as sampleAt() for the first of lines 0..n-1 that is not an integer.
void requireSamples(const WaveformLines &lines, qsizetype n);

// A waveform text file read as a stream: how many lines it has (CR LF, LF or CR ends a line)
// and its first lines, as many as a command can use. Memory stays bounded whatever the
// file's size. Throws HandlerError when the file is no regular file or cannot be read.
struct WaveformFile
{
    WaveformLines head; // named after the file, without its folder
    qint64 lineCount = 0;
};
WaveformFile readWaveformHead(const QString &path, qsizetype keep);
QStringList splitWaveformLines(const QByteArray &contents);

// Two bytes per sample, high byte first, of the low 16 bits of lines 0..n-1; then every
// line feed, Ctrl-C and Ctrl-D byte is moved off its value (10->9, 3->2, 4->5) so the block
// cannot disturb the instrument's MicroPython prompt. Throws HandlerError for a line that is
// not an integer.
QByteArray EncodeSampleBlock(const WaveformLines &lines, int n);
void adjustControlBytes(QByteArray &block);

// v * 511 / 4095 rounded to nearest, the product in 64 bits.
qint64 scaleSample(qint32 v);
// Scales every line; the file text with CR LF after each line. Throws for a non-integer.
QByteArray scaledWaveformText(const WaveformLines &lines);
// Rewrites the file with every line scaled, reading and writing it in pieces; on any error
// (a line that is not an integer, a full disk) the file stays as it was.
void scaleWaveformFile(const QString &path);
// Keeps a copy of the file as it is now beside it as "<path>.orig", so that a rewrite can be
// undone; an existing copy is kept as it is (it holds the older original). Returns the copy's
// path and whether it was made now. Throws HandlerError when the copy cannot be made whole.
struct KeptOriginal
{
    QString path;
    bool madeNow = false;
};
KeptOriginal keepOriginal(const QString &path);

// "load_wfm" and the hexadecimal samples of lines 0..n-1, then "\n".
QByteArray loadWfmWireText(const WaveformLines &lines, int n);

// How many samples a binary write sends, or why it is refused.
struct SampleCount
{
    int n = 0;
    QString refusal; // empty when the count may be sent
};

// The window's rule: with Override Size ticked an empty edit means 64 and a count larger than
// the file means the whole file; unticked, the whole file. Throws for an edit that is not an
// integer.
SampleCount windowSampleCount(bool overrideSize, const QString &editText, qint64 lineCount);
// The command line's rule: no count means the whole file, a count larger than the file
// means 64. Throws for a count that is not an integer.
SampleCount commandLineSampleCount(const QString &countArgument, qint64 lineCount);
// What the window says of a write that sends fewer samples than the file holds, "sends 512 of
// 1000 samples: Override Size"; empty when it sends all of them or is refused.
QString shortWriteText(const SampleCount &count, qint64 lineCount);
// What the window says of a write that went out whole: "Wrote 512 of 1000 samples to COM1."
QString writtenText(int sent, qint64 lineCount, const QString &port);
