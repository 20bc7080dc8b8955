/*
 * Reads waveform text, one integer a line, and turns it into what goes to the instrument or back
 * to disk. Files are read in pieces, so only the lines asked for stay in memory, while the line
 * count covers the whole file. The encoders get their numbers through sampleAt(), which throws an
 * error naming the file, the line and the likely cause. Both sample count rules end in one check
 * that fills in a refusal instead of throwing. keepOriginal() has to run before
 * scaleWaveformFile() if the copy is to hold the unscaled text.
 */
#include "waveform.h"

#include "atomicfile.h"
#include "conversions.h"
#include "words.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A sample line is a few characters; a kept line longer than this cannot be one, and keeping
// it whole would let one huge line take the memory the streaming read saves.
constexpr qsizetype kKeptLineMax = 256;

// The check comes before open(), since opening something like a named pipe can block.
QFile &openWaveform(QFile &file)
{
    requireRegularFile(file.fileName(), QStringLiteral("the waveform file"));
    if (!file.open(QIODevice::ReadOnly))
        throw HandlerError(QStringLiteral("EFOpenError"),
                           QStringLiteral("Unable to open file \"%1\": %2")
                               .arg(file.fileName(), file.errorString()));
    return file;
}

// Calls onLine(bytes) for every line of the file (CR LF, LF or CR ends one; a last line
// without an end counts), reading it in pieces. A line is handed over cut to `lineMax`
// bytes, with `cut` set when it was longer.
template <typename OnLine> void forEachLine(QFile &file, qsizetype lineMax, OnLine onLine)
{
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    // These four outlive a chunk: a line, or a CR LF pair, may be split between two reads.
    QByteArray line;
    bool lineCut = false;
    bool pending = false;
    bool afterCr = false;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            throw HandlerError(
                QStringLiteral("EReadError"),
                QStringLiteral("Cannot read \"%1\": %2").arg(file.fileName(), file.errorString()));
        if (n == 0)
            break;
        const char *p = chunk.constData();
        const char *const end = p + n;
        while (p < end) {
            // The CR has already ended the line, so its LF is skipped here; otherwise every CR LF
            // would yield an extra empty line.
            if (afterCr && *p == '\n') {
                afterCr = false;
                ++p;
                continue;
            }
            afterCr = false;
            const char *stop = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
            if (stop > p) {
                pending = true;
                // Once the line is full, room is 0: the rest is read and dropped but still sets
                // lineCut. A line of 300 characters with lineMax 256 arrives as 256 bytes, marked
                // cut.
                const qsizetype room = lineMax - line.size();
                const qsizetype take = qMin<qsizetype>(room, stop - p);
                line.append(p, take);
                lineCut = lineCut || (stop - p) > take;
            }
            // The chunk ran out before the line did; what was gathered waits for the next read.
            if (stop == end)
                break;
            afterCr = *stop == '\r';
            onLine(line, lineCut);
            line.clear();
            lineCut = false;
            pending = false;
            p = stop + 1;
        }
    }
    if (pending)
        onLine(line, lineCut);
}

QString keptLine(const QByteArray &line, bool cut)
{
    // An ellipsis keeps a cut line from reading as a shorter, valid number.
    return cut ? QString::fromLatin1(line.left(64)) + QChar(0x2026) : QString::fromLatin1(line);
}

// Why a line that is not an integer is none, in the words of someone fixing the file.
QString notASampleBecause(const QString &line, qsizetype i)
{
    const QString t = line.trimmed();
    if (t.isEmpty())
        return QStringLiteral("empty line");
    // The bytes of a UTF-8 byte-order mark, as Windows editors save, read as Latin-1.
    if (i == 0 && line.startsWith(QStringLiteral("\u00EF\u00BB\u00BF")))
        return QStringLiteral("a UTF-8 byte-order mark before the number; save the file as "
                              "UTF-8 without BOM (or ANSI)");
    // The first character that trimming kept marks where the leading blanks end; anything but a
    // space among them is the cause.
    const qsizetype lead = line.indexOf(t.at(0));
    if (line.left(lead).contains(QRegularExpression(QStringLiteral("[^ ]"))))
        return QStringLiteral("a tab or control character before the number; only spaces may "
                              "lead");
    static const QRegularExpression columns(QStringLiteral("[,;\\t]|\\d\\s+[-+\\d]"));
    if (columns.match(t).hasMatch())
        return QStringLiteral("more than one column; the file holds one integer a line");
    static const QRegularExpression digits(QStringLiteral("^[-+]?\\d+$"));
    // If the trimmed text converts, the fault lies outside it, and the leading side was ruled out
    // above, so it must trail. "3000000000" does not convert even trimmed: it is out of range.
    if (digits.match(t).hasMatch())
        return tryStrToInt(t, nullptr) ? QStringLiteral("a blank or control character after "
                                                        "the number")
                                       : QStringLiteral("outside the 32-bit integer range");
    if (tryStrToFloat(t, nullptr))
        return QStringLiteral("not a whole number; samples are integers");
    if (i == 0)
        return QStringLiteral("a header? the file holds only samples, one integer a line");
    return QStringLiteral("not an integer");
}

QString sampleError(const WaveformLines &lines, qsizetype i, const QString &line)
{
    const QString where = lines.fileName.isEmpty()
                              ? QStringLiteral("line %1").arg(i + 1)
                              : QStringLiteral("%1, line %2").arg(lines.fileName).arg(i + 1);
    return QStringLiteral("\"%1\" is an invalid integer in %2: %3")
        .arg(line, where, notASampleBecause(line, i));
}
} // namespace

qint32 sampleAt(const WaveformLines &lines, qsizetype i)
{
    qint32 v = 0;
    if (!tryStrToInt(lines.at(i), &v))
        throw HandlerError(QStringLiteral("EConvertError"), sampleError(lines, i, lines.at(i)));
    return v;
}

// Stops at the end of the list when n is larger, so a count beyond the file is not an error here.
void requireSamples(const WaveformLines &lines, qsizetype n)
{
    for (qsizetype i = 0; i < n && i < lines.size(); ++i)
        sampleAt(lines, i);
}

WaveformFile readWaveformHead(const QString &path, qsizetype keep)
{
    QFile file(path);
    openWaveform(file);
    WaveformFile w;
    w.head.fileName = QFileInfo(path).fileName();
    forEachLine(file, kKeptLineMax, [&](const QByteArray &line, bool cut) {
        // Lines past `keep` are counted but neither stored nor checked for being integers.
        if (w.head.size() < keep)
            w.head.append(keptLine(line, cut));
        ++w.lineCount;
    });
    return w;
}

void scaleWaveformFile(const QString &path)
{
    QFile file(path);
    openWaveform(file);
    AtomicFileWriter out(path);
    QByteArray text;
    // A one-line list that lends sampleError() the file name; the true line number comes from
    // index, as each line in turn overwrites the single entry.
    WaveformLines one({QString()}, QFileInfo(path).fileName());
    qsizetype index = 0;
    forEachLine(file, kKeptLineMax, [&](const QByteArray &line, bool cut) {
        one.first() = keptLine(line, cut);
        qint32 v = 0;
        if (!tryStrToInt(one.first(), &v))
            throw HandlerError(QStringLiteral("EConvertError"),
                               sampleError(one, index, one.first()));
        ++index;
        text.append(QByteArray::number(scaleSample(v)));
        text.append("\r\n");
        // Written out in pieces of about 64 KB, so memory does not grow with the file.
        if (text.size() >= 64 * 1024) {
            out.write(text);
            text.clear();
        }
    });
    out.write(text);
    // Closed before the commit puts the new text at the same path, as Windows commonly refuses to
    // replace an open file. A bad line throws from the loop above and never gets here.
    file.close();
    out.commit();
}

KeptOriginal keepOriginal(const QString &path)
{
    KeptOriginal kept{path + QStringLiteral(".orig"), false};
    // exists() follows links and is false for a dangling one, so the link itself is tested too;
    // otherwise it would be taken for a free name.
    if (QFileInfo::exists(kept.path) || QFileInfo(kept.path).isSymLink()) {
        requireRegularFile(kept.path, QStringLiteral("the original waveform"));
        return kept;
    }
    QFile file(path);
    openWaveform(file);
    AtomicFileWriter out(kept.path);
    for (;;) {
        const QByteArray piece = file.read(64 * 1024);
        // An empty piece means either the end of the file or a failed read; only error() tells
        // them apart, and a failed read must not be committed as a whole copy.
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                throw HandlerError(
                    QStringLiteral("EInOutError"),
                    QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
            break;
        }
        out.write(piece);
    }
    out.commit();
    kept.madeNow = true;
    return kept;
}

// "1\r\n2" gives two lines and "\n\n" gives two empty ones; text after the last line end counts as
// a line, but nothing after it adds none.
QStringList splitWaveformLines(const QByteArray &data)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '\r' || c == '\n') {
            lines.append(QString::fromLatin1(data.constData() + start, i - start));
            if (c == '\r' && i + 1 < data.size() && data.at(i + 1) == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < data.size())
        lines.append(QString::fromLatin1(data.constData() + start, data.size() - start));
    return lines;
}

void adjustControlBytes(QByteArray &block)
{
    // Works on single bytes, whichever half of a sample they are: 1034 is 04 0A and becomes 05 09,
    // which is 1289. None of the new values 9, 2 and 5 is matched by a later test, so a byte moves
    // at most once.
    for (char &b : block) {
        if (b == 10)
            b = 9;
        if (b == 3)
            b = 2;
        if (b == 4)
            b = 5;
    }
}

// n must not exceed the number of lines, as it is not clamped here. Only the low 16 bits survive:
// -1 becomes FF FF and 65541 becomes 00 05.
QByteArray EncodeSampleBlock(const WaveformLines &lines, int n)
{
    QByteArray block;
    block.reserve(2 * n);
    for (int i = 0; i < n; ++i) {
        const quint32 v = quint32(sampleAt(lines, i));
        block.append(char((v >> 8) & 0xFF));
        block.append(char(v & 0xFF));
    }
    adjustControlBytes(block);
    return block;
}

qint64 scaleSample(qint32 v)
{
    // The largest product is about 1.1e12, beyond 32 bits but exact in a double. 4095 gives 511;
    // 2048 gives 1046528 / 4095 = 255.56, so 256. Halves would round away from zero.
    const qint64 product = qint64(v) * 511;
    return std::llround(double(product) / 4095.0);
}

QByteArray scaledWaveformText(const WaveformLines &lines)
{
    QByteArray out;
    out.reserve(lines.size() * 6);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out.append(QByteArray::number(scaleSample(sampleAt(lines, i))));
        out.append("\r\n");
    }
    return out;
}

QByteArray loadWfmWireText(const WaveformLines &lines, int n)
{
    QByteArray wire = QByteArrayLiteral("load_wfm");
    // Room for the 8 letters of the command, three characters a sample and the line feed. A
    // negative n reserves no sample room and sends the bare command.
    wire.reserve(8 + 3 * qMax(0, n) + 1);
    for (int i = 0; i < n; ++i)
        wire.append(hexSample(sampleAt(lines, i)));
    wire.append('\n');
    return wire;
}

namespace {
// The tests use the full 64-bit n, while c.n is only clamped to fit an int. It is filled in even
// when refused, so a caller must look at refusal before using it. A count of 0 passes.
SampleCount checked(qint64 n, qint64 lineCount)
{
    SampleCount c;
    c.n = int(qBound(qint64(std::numeric_limits<int>::min()), n,
                     qint64(std::numeric_limits<int>::max())));
    if (n < 0)
        c.refusal = QStringLiteral("The sample count %1 is negative.").arg(n);
    else if (n > waveform::kMaxSamples)
        c.refusal = QStringLiteral("%1 samples are more than the instrument's block holds (%2).")
                        .arg(n)
                        .arg(waveform::kMaxSamples);
    else if (n > lineCount)
        c.refusal =
            QStringLiteral("The waveform file has %1 lines, fewer than the %2 samples to send.")
                .arg(lineCount)
                .arg(n);
    return c;
}
} // namespace

// For a file of 1000 lines, "512" gives 512, "5000" gives 1000 and an empty edit 64. The 64 is not
// cut to the file: with 40 lines it is refused. A negative edit is refused as well.
SampleCount windowSampleCount(bool overrideSize, const QString &editText, qint64 lineCount)
{
    if (!overrideSize)
        return checked(lineCount, lineCount);
    if (editText.isEmpty())
        return checked(64, lineCount);
    const qint32 v = StrToInt(editText, QStringLiteral("Override Size count"));
    return checked(v > lineCount ? lineCount : v, lineCount);
}

SampleCount commandLineSampleCount(const QString &countArgument, qint64 lineCount)
{
    if (countArgument.isEmpty())
        return checked(lineCount, lineCount);
    const qint32 v = StrToInt(countArgument);
    // Unlike the window's rule, a count that is too large falls back to 64: "5000" on 1000 lines
    // sends 64, and "50" on 40 lines is refused because 64 exceeds the file.
    return checked(v <= lineCount ? v : 64, lineCount);
}

QString shortWriteText(const SampleCount &count, qint64 lineCount)
{
    // Only Override Size sends fewer samples than the file holds.
    if (!count.refusal.isEmpty() || count.n >= lineCount)
        return QString();
    return QStringLiteral("sends %1 of %2 samples: Override Size").arg(count.n).arg(lineCount);
}

QString writtenText(int sent, qint64 lineCount, const QString &port)
{
    return QStringLiteral("Wrote %1 of %2 samples to %3.").arg(sent).arg(lineCount).arg(port);
}
