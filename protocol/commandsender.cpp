#include "commandsender.h"

#include "clocksearch.h"
#include "conversions.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "waveform.h"
#include "words.h"

#include <QFileInfo>
#include <QThread>

void sleepMs(const CommandContext &ctx, int ms)
{
    if (ctx.sleep)
        ctx.sleep(ms);
    else
        QThread::msleep(ms);
}

namespace {

void logWords(CommandContext &ctx, const QStringList &words, int count, bool brackets)
{
    for (int i = 0; i < count; ++i) {
        const QString label =
            brackets ? QStringLiteral("words[%1] = ") : QStringLiteral("words(%1) = ");
        ctx.log(label.arg(i) + wordAt(words, i));
    }
}

// Opens the recorded port and runs the command's port work; port errors end it silently.
template <typename Body> bool portStep(CommandContext &ctx, Body body)
{
    ctx.serial.Device = ctx.portOverride.isEmpty() ? LoadPortRecord() : ctx.portOverride;
    try {
        ctx.serial.open();
        return body();
    } catch (const HandlerError &) {
        return false;
    }
}

bool writeAll(SerialComponent &serial, const QByteArray &bytes)
{
    return serial.writeBytes(bytes) == bytes.size();
}

void closeUnlessKept(CommandContext &ctx)
{
    if (!ctx.keepPortOpen)
        ctx.serial.close();
}

} // namespace

QByteArray wireText(const QStringList &words, const ClockState &clock)
{
    const QString cmd = wordAt(words, 0);
    QString line;
    if (cmd == QLatin1String("set_clock")) {
        line = QStringLiteral("set_clock %1 %2 %3 %4")
                   .arg(clock.D)
                   .arg(clock.N)
                   .arg(clock.F)
                   .arg(clock.M);
    } else if (cmd == QLatin1String("setup")) {
        QStringList six;
        for (int i = 0; i < 6; ++i)
            six.append(wordAt(words, i));
        line = six.join(QLatin1Char(' '));
    } else if (cmd == QLatin1String("run") || cmd == QLatin1String("stop") ||
               cmd == QLatin1String("write_binary_wfm_to_fpga")) {
        line = cmd;
    } else if (cmd == QLatin1String("binary") || cmd == QLatin1String("write_offset")) {
        line = cmd + QLatin1Char(' ') + wordAt(words, 1);
    } else {
        return QByteArray();
    }
    return (line + QLatin1Char('\n')).toUtf8();
}

bool SendCommand(CommandContext &ctx, const QString &commandLine)
{
    if (ctx.portOverride.isEmpty() && !portRecordExists())
        return false;
    const QStringList words = splitWords(commandLine);
    ctx.log(QStringLiteral("\r\n=====> SEND MODE"));
    ctx.log(QStringLiteral("Length of words = %1").arg(words.size()));
    if (words.size() < 100)
        ctx.log(QStringLiteral("Command = ") + commandLine);
    const QString cmd = words.first();
    if (cmd.isEmpty())
        return false;

    if (cmd == QLatin1String("set_clock")) {
        logWords(ctx, words, 2, false);
        const double target = StrToFloat(wordAt(words, 1));
        if (!ComputeClockSettings(target)) {
            // Settings left over from another rate must never reach the synthesiser.
            ctx.log(QStringLiteral("Clock rate ") + wordAt(words, 1) +
                    QStringLiteral(" refused: the rate must lie within 2.500000E+7 and "
                                   "2.000000E+9 Hz. Nothing sent."));
            return false;
        }
        const QByteArray wire = wireText(words, ClockSettings);
        ctx.log(QString::fromUtf8(wire));
        return portStep(ctx, [&] {
            ctx.serial.readData();
            const bool sent = writeAll(ctx.serial, wire);
            closeUnlessKept(ctx);
            return sent;
        });
    }
    if (cmd == QLatin1String("setup")) {
        logWords(ctx, words, 6, true);
        const QByteArray wire = wireText(words, ClockSettings);
        return portStep(ctx, [&] {
            // Bytes that never left get no "write_ser" line and no wait for a reply to them.
            if (!writeAll(ctx.serial, wire)) {
                closeUnlessKept(ctx);
                return false;
            }
            ctx.log(QStringLiteral("write_ser = ") + QString::fromUtf8(wire));
            sleepMs(ctx, 50);
            QByteArray reply = ctx.serial.readData();
            if (reply.isEmpty()) {
                sleepMs(ctx, 50);
                reply = ctx.serial.readData();
                ctx.log(QStringLiteral("Retry"));
            }
            ctx.log(ctx.serial.Device + QStringLiteral(" response = \"") +
                    QString::fromUtf8(reply) + QLatin1Char('"'));
            closeUnlessKept(ctx);
            return true;
        });
    }
    if (cmd == QLatin1String("load_wfm3")) {
        logWords(ctx, words, 3, true);
        const QString fileName = wordAt(words, 1);
        if (!QFileInfo::exists(fileName)) {
            ctx.log(fileName + QStringLiteral("File Not Found."));
            return false;
        }
        const QString limitWord = wordAt(words, 2);
        const qint32 limit = limitWord.isEmpty() ? 0 : StrToInt(limitWord);
        // More samples than the instrument's block holds are of no use to it; reading only
        // that many keeps a huge file from filling the memory.
        const WaveformFile file = readWaveformHead(fileName, waveform::kMaxSamples);
        if (file.lineCount == 0)
            throw HandlerError(
                QStringLiteral("EStringListError"),
                QStringLiteral("The waveform file \"%1\" has no lines.").arg(fileName));
        ctx.log(QStringLiteral("First line = ") + file.head.first());
        ctx.log(QStringLiteral("wfm_data.Count = %1").arg(file.lineCount));
        qint64 n = file.lineCount;
        if (limit != 0 && file.lineCount >= limit)
            n = limit;
        if (n > waveform::kMaxSamples)
            throw HandlerError(QStringLiteral("Exception"),
                               QStringLiteral("Waveform not written: %1 samples are more than "
                                              "the instrument's block holds (%2).")
                                   .arg(n)
                                   .arg(waveform::kMaxSamples));
        return portStep(ctx,
                        [&] { return writeAll(ctx.serial, loadWfmWireText(file.head, int(n))); });
    }
    if (cmd == QLatin1String("run") || cmd == QLatin1String("stop")) {
        const QByteArray wire = wireText(words, ClockSettings);
        return portStep(ctx, [&] {
            const bool sent = writeAll(ctx.serial, wire);
            sleepMs(ctx, 50);
            closeUnlessKept(ctx);
            return sent;
        });
    }
    if (cmd == QLatin1String("binary")) {
        logWords(ctx, words, 2, false);
        const QByteArray wire = wireText(words, ClockSettings);
        return portStep(ctx, [&] { return writeAll(ctx.serial, wire); });
    }
    if (cmd == QLatin1String("write_binary_wfm_to_fpga")) {
        logWords(ctx, words, 2, false);
        const QByteArray wire = wireText(words, ClockSettings);
        return portStep(ctx, [&] { return writeAll(ctx.serial, wire); });
    }
    if (cmd == QLatin1String("write_offset")) {
        logWords(ctx, words, 3, false);
        const QByteArray wire = wireText(words, ClockSettings);
        return portStep(ctx, [&] { return writeAll(ctx.serial, wire); });
    }
    return false;
}
