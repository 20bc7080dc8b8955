// Command mode: one command from the command line, carried out on the recorded port.
#include "clocksearch.h"
#include "commandline.h"
#include "portrecord.h"
#include "programstate.h"
#include "tfmain.h"
#include "waveform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
void printError(const QString &message)
{
    std::fprintf(stderr, "vrt520: %s\n", qPrintable(message));
}

int usageError(const QString &message)
{
    printError(message);
    // The whole help goes to standard error, which keeps standard output free of it. fputs() takes
    // the text as it is, so a percent sign in it does no harm.
    std::fputs(usageText().toLocal8Bit().constData(), stderr);
    return ExitUsage;
}
} // namespace

bool TFMain::commandFailed(const QString &message)
{
    printError(message);
    // The result is false whatever the message, so a function that returns bool can end with this
    // call.
    return false;
}

int TFMain::CommandMode()
{
    hide();
    KeepPortOpen = false;
    const QStringList &args = m_arguments;
    // Counts from 1 like the ParamStr lines in the log: arg(1) is the command word and arg(2) its
    // first argument. An index outside the list gives an empty text, so the fixed loops below need
    // no check of their own.
    auto arg = [&args](int i) { return (i >= 1 && i <= args.size()) ? args.at(i - 1) : QString(); };
    const int count = int(args.size());

    LogLine(QStringLiteral("\r\n=====> COMMAND MODE"));
    // Three lines are logged whatever the number of arguments; the missing ones show as empty.
    for (int i = 1; i <= 3; ++i)
        LogLine(QStringLiteral("ParamStr(%1) = ").arg(i) + arg(i));

    const QString command = arg(1);
    // True means that there is no record and that the error has already been printed, so the
    // caller only has to return.
    auto noRecord = [this] {
        if (!LoadPortRecord().isEmpty())
            return false;
        commandFailed(QStringLiteral("no usable %1 in %2: run \"vrt520 init\" first")
                          .arg(kPortRecordName, QDir::currentPath()));
        return true;
    };
    // Turns the result of SendCommand() into the exit status and names the port when it failed.
    auto sent = [this](bool ok) {
        if (ok)
            return int(ExitOk);
        commandFailed(QStringLiteral("the command did not reach the instrument on ") +
                      Serial->Device);
        return int(ExitFailed);
    };

    // The one command here that does not ask for a record first: the scan is what the error for a
    // missing record tells the user to run.
    if (command == QLatin1String("init")) {
        if (ScanForDevice())
            return ExitOk;
        printError(QStringLiteral("VRT52000 not found"));
        return ExitFailed;
    }
    if (command == QLatin1String("set_clock")) {
        LogLine(QStringLiteral("ParamCount = %1").arg(count));
        // count includes the command word, so one rate makes 2.
        if (count != 2)
            return usageError(QStringLiteral("set_clock takes one rate in Hz"));
        LogLine(QStringLiteral("ParamStr(0) = ") + QCoreApplication::applicationFilePath());
        LogLine(QStringLiteral("ParamStr(1) = ") + arg(1));
        LogLine(QStringLiteral("ParamStr(2) = ") + arg(2));
        LogLine(QStringLiteral("Send() = ") + arg(1) + QLatin1Char(' ') + arg(2));
        double rate = 0;
        // The checks run from the text to the port, and nothing is sent before all have passed.
        // "fast" is no number and gives status 2; "1e6" is one but lies below 25e6 and gives
        // status 1.
        if (!tryStrToFloat(arg(2), &rate))
            return usageError(QStringLiteral("\"%1\" is not a clock rate").arg(arg(2)));
        if (!clock_search::accepts(rate)) {
            commandFailed(
                QStringLiteral("clock rate %1 refused: it must lie within 25e6 and 2e9 Hz")
                    .arg(arg(2)));
            return ExitFailed;
        }
        if (noRecord())
            return ExitFailed;
        // The rate goes out as it was typed; the parsed number served only for the checks.
        return sent(SendCommand(arg(1) + QLatin1Char(' ') + arg(2)));
    }
    if (command == QLatin1String("setup")) {
        // The command word with 4 arguments makes 5, with the optional run 6.
        if (count != 5 && count != 6)
            return usageError(QStringLiteral("setup takes 4 or 5 words"));
        LogLine(QStringLiteral("ParamStr(0) = ") + QCoreApplication::applicationFilePath());
        QStringList words;
        // Six words are collected either way. Without run the last one is empty, so the joined
        // command ends with a space.
        for (int i = 1; i <= 6; ++i) {
            LogLine(QStringLiteral("ParamStr(%1) = ").arg(i) + arg(i));
            words.append(arg(i));
        }
        if (noRecord())
            return ExitFailed;
        return sent(SendCommand(words.join(QLatin1Char(' '))));
    }
    if (command == QLatin1String("load_wfm"))
        return loadWfmCommand();
    if (command == QLatin1String("load_wfm3"))
        return loadWfm3Command();
    if (command == QLatin1String("run") || command == QLatin1String("stop")) {
        if (noRecord())
            return ExitFailed;
        return sent(SendCommand(command));
    }
    // Reached by an empty command word as well, and by one in the wrong case, since the
    // comparisons above are case-sensitive.
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

int TFMain::loadWfmCommand()
{
    // This index counts from 0, unlike arg() in CommandMode(): 0 is the command word, 1 the file,
    // 2 the count. value() gives an empty text for a missing one.
    const QString file = m_arguments.value(1);
    const QString countArg = m_arguments.value(2);
    // Only tests whether the count reads as a whole number; whether it suits the file is decided
    // by commandLineSampleCount() below.
    if (!countArg.isEmpty() && !tryStrToInt(countArg, nullptr))
        return usageError(QStringLiteral("\"%1\" is not a sample count").arg(countArg));
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        printError(QStringLiteral("waveform file \"%1\" not found").arg(file));
        return ExitFailed;
    }
    QStringList lines;
    QByteArray block;
    int n = 0;
    // Reading, counting and encoding are all finished before the first command goes out. A file
    // that is refused here leaves the instrument untouched, not waiting for a block that never
    // comes.
    try {
        lines = readWaveformLines(file);
        const SampleCount c = commandLineSampleCount(countArg, int(lines.size()));
        if (!c.refusal.isEmpty()) {
            printError(QStringLiteral("waveform refused: ") + c.refusal);
            return ExitFailed;
        }
        n = c.n;
        // The block is encoded with the same n that the binary command announces; the two have to
        // agree, as the instrument takes as many samples as it was told.
        block = EncodeSampleBlock(lines, n);
    } catch (const HandlerError &e) {
        printError(QStringLiteral("waveform refused: ") + e.message());
        return ExitFailed;
    }
    // Without a record the block would go to whatever port the component names.
    if (LoadPortRecord().isEmpty()) {
        printError(QStringLiteral("no usable %1 in %2: run \"vrt520 init\" first")
                       .arg(kPortRecordName, QDir::currentPath()));
        return ExitFailed;
    }
    if (!SendCommand(QStringLiteral("binary %1").arg(n))) {
        printError(QStringLiteral("the binary command did not reach the instrument on ") +
                   Serial->Device);
        return ExitFailed;
    }
    sleepMs(10);
    // Stays false when open() or writeBytes() throws, so the empty handler below still leads to
    // the error message.
    bool blockSent = false;
    try {
        Serial->open();
        // A write that took only part of the block counts as failed.
        blockSent = Serial->writeBytes(block) == block.size();
    } catch (const HandlerError &) {
    }
    sleepMs(10);
    const bool committed = SendCommand(QStringLiteral("write_binary_wfm_to_fpga"));
    sleepMs(500);
    if (!blockSent || !committed) {
        printError(QStringLiteral("the waveform did not reach the instrument on ") +
                   Serial->Device);
        return ExitFailed;
    }
    return ExitOk;
}

int TFMain::loadWfm3Command()
{
    const QString file = m_arguments.value(1);
    LogLine(QStringLiteral("ParamStr(1) = ") + m_arguments.value(0));
    LogLine(QStringLiteral("ParamStr(2) = ") + file);
    if (!QFileInfo(file).isFile()) {
        LogLine(file + QStringLiteral("File Not Found."));
        printError(QStringLiteral("waveform file \"%1\" not found").arg(file));
        return ExitFailed;
    }
    constexpr int kSamples = 2048;
    QByteArray wire;
    try {
        const QStringList lines = readWaveformLines(file);
        // Tested before the first line is logged, since first() needs a line to return.
        if (lines.isEmpty()) {
            printError(QStringLiteral("waveform refused: \"%1\" is empty").arg(file));
            return ExitFailed;
        }
        LogLine(QStringLiteral("First line = ") + lines.first());
        LogLine(QStringLiteral("wfm_data.Count = %1").arg(lines.size()));
        // A file of 2047 lines is refused, while a longer one passes and only its first 2048
        // samples are used.
        if (lines.size() < kSamples) {
            printError(QStringLiteral("waveform refused: %1 lines, load_wfm3 sends %2")
                           .arg(lines.size())
                           .arg(kSamples));
            return ExitFailed;
        }
        // The text is complete before the port is opened, so a line that can't be converted stops
        // the command with nothing sent.
        wire = loadWfmWireText(lines, kSamples);
    } catch (const HandlerError &e) {
        printError(QStringLiteral("waveform refused: ") + e.message());
        return ExitFailed;
    }
    // This command writes to the port itself instead of through SendCommand(), so it has to set
    // the device from the record. An empty name means there is no usable record.
    Serial->Device = LoadPortRecord();
    if (Serial->Device.isEmpty()) {
        printError(QStringLiteral("no usable %1 in %2: run \"vrt520 init\" first")
                       .arg(kPortRecordName, QDir::currentPath()));
        return ExitFailed;
    }
    try {
        Serial->open();
    } catch (const HandlerError &e) {
        printError(e.message());
        return ExitFailed;
    }
    // The count written is compared with the whole length, so a partial write is reported as a
    // failure too.
    if (Serial->writeBytes(wire) != wire.size()) {
        printError(QStringLiteral("the waveform did not reach the instrument on ") +
                   Serial->Device);
        return ExitFailed;
    }
    return ExitOk;
}
