#include "commandrunner.h"

#include "blocksignals.h"
#include "clocksearch.h"
#include "commandline.h"
#include "conversions.h"
#include "portlist.h"
#include "portnames.h"
#include "portrecord.h"
#include "sampleblock.h"
#include "scan.h"
#include "serialcomponent.h"
#include "setuptext.h"
#include "waits.h"
#include "waveform.h"
#include "words.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
// Whether `port` is the port the record names (by its name or by the device behind it).
bool namesRecordedPort(const QString &port)
{
    QString recorded;
    try {
        recorded = LoadPortRecord();
    } catch (const HandlerError &) {
        return false;
    }
    if (recorded.isEmpty())
        return false;
    if (recorded == port)
        return true;
    const QString path = resolvePortPath(recorded);
    return !path.isEmpty() && path == resolvePortPath(port);
}
} // namespace

CommandRunner::CommandRunner(SerialComponent &serial, QStringList arguments, CommandOptions options,
                             LogSink log)
    : Serial(&serial), m_session(serial), m_arguments(std::move(arguments)),
      m_options(std::move(options)), m_log(std::move(log))
{
    // A command from the command line closes the port at its end.
    m_session.KeepPortOpen = false;
    m_session.log = [this](const QString &t) { print(t); };
    m_session.sleep = [this](int ms) { waits::sleepFor(sleep, ms); };
    // Only the instrument's own serial number proves its command loop: the one asked for, or
    // the recorded one where the record names the port; a port of the caller's own choosing
    // that the record does not name is asked for its model instead.
    if (!m_options.serialNumber.isEmpty())
        m_session.wantedSerial = m_options.serialNumber;
    else if (!m_options.port.isEmpty() && !namesRecordedPort(m_options.port))
        m_session.wantedSerial = QString();
    // The bytes of a write that the instrument did not take are worth a log line.
    m_writeIncomplete = QObject::connect(
        Serial, &SerialComponent::writeIncomplete, Serial, [this](qint64 sent, qint64 asked) {
            print(QStringLiteral("Write incomplete: %1 of %2 bytes sent.").arg(sent).arg(asked));
        });
}

CommandRunner::~CommandRunner()
{
    QObject::disconnect(m_writeIncomplete);
}

int CommandRunner::run()
{
    int status = ExitFailed;
    try {
        status = CommandMode();
    } catch (const HandlerError &e) {
        // An error that cut the command short still ends the program, as a failure.
        printError(e.message());
    } catch (const std::exception &e) {
        printError(QString::fromLocal8Bit(e.what()));
    }
    if (Serial->Active())
        Serial->close();
    return status;
}

void CommandRunner::print(const QString &text)
{
    if (!m_options.quiet && m_log)
        m_log(text);
}

bool CommandRunner::sendFromCommandLine(const QString &commandLine)
{
    CommandContext ctx = m_session.commandContext(m_options.port);
    return ::SendCommand(ctx, commandLine);
}

bool CommandRunner::heldBack(const QString &what)
{
    // portUnusable() has refused an empty name.
    Serial->Device = m_options.port.isEmpty() ? LoadPortRecord() : m_options.port;
    try {
        Serial->open();
    } catch (const HandlerError &) {
        return false; // the send says why, with the port's cause
    }
    const QString hold = m_session.modeHoldOnOpenPort(HoldFor::CommandLine);
    if (hold.isEmpty())
        return false;
    printError(QStringLiteral("%1 not sent to %2: %3").arg(what, portInWords(), hold));
    return true;
}

bool CommandRunner::scanFromCommandLine()
{
    // The window's captions and its "Show Active COMs" box are not there: its start values hold.
    ScanContext ctx = m_session.scanContext(
        m_stopwatch, [](const QString &, CaptionTone) {}, [] {}, [] { return false; });
    ctx.onlyPort = m_options.port;
    ctx.wantedSerial = m_options.serialNumber;
    const bool found = ::ScanForDevice(ctx);
    m_scanFailure = found ? QStringList() : scanFailureLines(ctx);
    return found;
}

bool CommandRunner::portUnusable()
{
    const bool given = !m_options.port.isEmpty();
    const QString name = given ? m_options.port : LoadPortRecord();
    if (name.isEmpty()) {
        commandFailed(QStringLiteral("no usable %1 in %2: run \"vrt520 init\" first")
                          .arg(kPortRecordName, QDir::currentPath()));
        return true;
    }
    const QString path = resolvePortPath(name);
    QString why;
    if (path.isEmpty())
        why = QStringLiteral("\"%1\": %2").arg(visibleText(name), portNameProblem(name));
    else if (const QString refusal = portRefusal(path, sysfsRoot()); !refusal.isEmpty())
        why = path + QStringLiteral(": ") + refusal + QStringLiteral(", not an instrument's port");
    if (why.isEmpty())
        return false;
    const QString source = given ? QStringLiteral("--port ")
                                 : QStringLiteral("the port record %1 names ")
                                       .arg(QDir::current().absoluteFilePath(kPortRecordName));
    commandFailed(source + why + QStringLiteral("; nothing sent"));
    return true;
}

bool CommandRunner::commandFailed(const QString &message)
{
    printError(message);
    return false;
}

QString CommandRunner::portInWords() const
{
    return ::portInWords(Serial->Device);
}

QString CommandRunner::notReached(const QString &what) const
{
    QString text = what + QStringLiteral(" did not reach the instrument on ") + portInWords();
    if (!Serial->lastFailure().isEmpty())
        text += QStringLiteral(": ") + Serial->lastFailure();
    // A recorded instrument that is not there is named, so that the caller knows which one to
    // plug in; its bytes went nowhere else.
    if (m_options.port.isEmpty() && Serial->openError() == PortError::NoSuchDevice) {
        const QString sn = recordedSerialNumber();
        if (!sn.isEmpty())
            text += QStringLiteral(" (VRT52000 [") + sn + QStringLiteral("] is not plugged in)");
    }
    return text;
}

namespace {
// The command word's row, when the command line knows the word and has steps for it.
const CommandLineWord *commandLineRow(const QString &word)
{
    const CommandLineWord *row = findCommandLineWord(word);
    return row && row->handler ? row : nullptr;
}

bool countFits(const CommandLineWord &row, qsizetype arguments)
{
    return row.countRefusal.isEmpty() || (arguments >= row.minArgs && arguments <= row.maxArgs);
}
} // namespace

bool CommandRunner::handles(const QString &word)
{
    return commandLineRow(word) != nullptr;
}

QString CommandRunner::argument(int i) const
{
    return (i >= 1 && i <= m_arguments.size()) ? m_arguments.at(i - 1) : QString();
}

int CommandRunner::sent(bool ok)
{
    if (ok)
        return ExitOk;
    commandFailed(notReached(QStringLiteral("the command")));
    return ExitFailed;
}

int CommandRunner::CommandMode()
{
    const QString command = argument(1);
    const CommandLineWord *row = commandLineRow(command);
    const qsizetype arguments = m_arguments.size() - 1;
    if (row && !row->logsCommandMode) {
        if (!countFits(*row, arguments))
            return usageError(row->countRefusal, command);
        return (this->*row->handler)();
    }
    print(QStringLiteral("\r\n=====> COMMAND MODE"));
    for (int i = 1; i <= 3; ++i)
        print(QStringLiteral("ParamStr(%1) = ").arg(i) + argument(i));
    // A word that takes none is checked first: what follows it is an option in the wrong place.
    if (row && row->maxArgs == 0 && !countFits(*row, arguments))
        return usageError(row->countRefusal, command);
    // An option after the command word ("load_wfm w.txt --port COM2") would be ignored, or go
    // to the instrument as one of the command's words, while the command went to the record.
    for (int i = 2; i <= int(m_arguments.size()) && !(row && row->ownOptions); ++i) {
        if (looksLikeOption(argument(i)))
            return usageError(QStringLiteral("\"%1\" after %2: options go before the command word")
                                  .arg(visibleText(argument(i)), command),
                              command);
    }
    if (!row) {
        QString message = QStringLiteral("unknown command \"%1\"").arg(visibleText(command));
        const QStringList meant = nearestWords(command, commandLineWords());
        if (!meant.isEmpty())
            message += QStringLiteral("; did you mean %1?").arg(meant.join(QStringLiteral(" or ")));
        return usageError(message, QString());
    }
    if (row->logsParamCount)
        print(QStringLiteral("ParamCount = %1").arg(m_arguments.size()));
    if (!countFits(*row, arguments))
        return usageError(row->countRefusal, command);
    return (this->*row->handler)();
}

int CommandRunner::portsCommand()
{
    // A listing for scripts and people: no log lines, and not a byte to any port.
    const QList<PortInfo> ports = listPorts();
    if (!writeResult(portListText(ports).toLocal8Bit()))
        return ExitFailed;
    // An empty listing is an answer too, but a person at a terminal deserves to see it.
    if (ports.isEmpty())
        printError(QStringLiteral("no serial port found (%1)").arg(portPlaces()));
    return ExitOk;
}

int CommandRunner::initCommand()
{
    if (!m_options.port.isEmpty() && portUnusable())
        return ExitFailed;
    if (scanFromCommandLine())
        return ExitOk;
    // What was tried and why it may have failed, so that the next step is plain: a port that
    // would not open may well be the instrument, and another one that answered is worth naming
    // (a wrong --sn, or the wrong box).
    QString message = m_options.serialNumber.isEmpty()
                          ? QStringLiteral("VRT52000 not found")
                          : QStringLiteral("VRT52000 [%1] not found").arg(m_options.serialNumber);
    printError(message);
    for (const QString &line : m_scanFailure)
        std::fprintf(stderr, "  %s\n", qPrintable(visibleText(line)));
    return ExitFailed;
}

int CommandRunner::setClockCommand()
{
    print(QStringLiteral("ParamStr(0) = ") +
          QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    print(QStringLiteral("ParamStr(1) = ") + argument(1));
    print(QStringLiteral("ParamStr(2) = ") + argument(2));
    print(QStringLiteral("Send() = ") + argument(1) + QLatin1Char(' ') + argument(2));
    double rate = 0;
    if (!tryStrToFloat(argument(2), &rate))
        return usageError(
            QStringLiteral("\"%1\" is not a clock rate").arg(visibleText(argument(2))),
            argument(1));
    requireSingleWord(QStringLiteral("clock rate"), argument(2));
    if (!clock_search::accepts(rate)) {
        commandFailed(clockRefusal(argument(2)));
        return ExitFailed;
    }
    if (portUnusable() || heldBack(argument(1)))
        return ExitFailed;
    return sent(sendFromCommandLine(argument(1) + QLatin1Char(' ') + argument(2)));
}

// The largest setup size is the block a binary write fills.
static_assert(setup_words::kMaxSize == waveform::kMaxSamples);

int CommandRunner::setupCommand()
{
    print(QStringLiteral("ParamStr(0) = ") +
          QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    QStringList words;
    for (int i = 1; i <= 6; ++i) {
        print(QStringLiteral("ParamStr(%1) = ").arg(i) + argument(i));
        words.append(argument(i));
    }
    for (int i = 2; i <= int(m_arguments.size()); ++i) {
        // An empty word would shift the words after it on the wire.
        if (argument(i).isEmpty())
            throw HandlerError(QStringLiteral("Exception"),
                               QStringLiteral("setup word %1 is empty: nothing sent.").arg(i - 1));
        requireSingleWord(QStringLiteral("setup word"), argument(i));
    }
    // The instrument takes any word without a complaint and plays something else than meant:
    // only the words the window builds go out.
    if (const QString problem = setup_words::problem(m_arguments.mid(1)); !problem.isEmpty())
        return usageError(problem, argument(1));
    if (portUnusable() || heldBack(argument(1)))
        return ExitFailed;
    return sent(sendFromCommandLine(words.join(QLatin1Char(' '))));
}

int CommandRunner::wordCommand()
{
    if (portUnusable() || heldBack(argument(1)))
        return ExitFailed;
    return sent(sendFromCommandLine(argument(1)));
}

int CommandRunner::loadWfmCommand()
{
    const QString file = argument(2);
    const QString countArg = argument(3);
    if (!countArg.isEmpty() && !tryStrToInt(countArg, nullptr))
        return usageError(QStringLiteral("\"%1\" is not a sample count").arg(visibleText(countArg)),
                          argument(1));
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        printError(QStringLiteral("waveform file \"%1\" not found").arg(file));
        return ExitFailed;
    }
    QByteArray block;
    int n = 0;
    try {
        const WaveformFile wave = readWaveformHead(file, waveform::kMaxSamples);
        const SampleCount c = commandLineSampleCount(countArg, wave.lineCount);
        if (!c.refusal.isEmpty()) {
            printError(QStringLiteral("waveform refused: ") + c.refusal);
            return ExitFailed;
        }
        n = c.n;
        block = EncodeSampleBlock(wave.head, n);
    } catch (const HandlerError &e) {
        printError(QStringLiteral("waveform refused: ") + e.message());
        return ExitFailed;
    }
    // Without a record the block would go to whatever port the component names.
    if (portUnusable() || heldBack(QStringLiteral("the waveform")))
        return ExitFailed;
    const BlockSignals interrupts;
    CommandContext ctx = m_session.commandContext(m_options.port);
    const BlockOutcome out = SendSampleBlock(ctx, block, n);
    const int interrupted = interrupts.exitStatus();
    switch (out.stage) {
    case BlockOutcome::BinaryNotSent:
        printError(notReached(QStringLiteral("the binary command")));
        break;
    case BlockOutcome::BlockShort:
        // The commit's text would have become sample data: it is not sent.
        printError((interrupted ? QStringLiteral("interrupted: ") : QString()) +
                   shortBlockText(out));
        break;
    case BlockOutcome::CommitNotSent:
        printError(notReached(QStringLiteral("write_binary_wfm_to_fpga")));
        break;
    case BlockOutcome::Committed:
        if (interrupted)
            printError(QStringLiteral("interrupted after the waveform was written"));
        break;
    }
    if (interrupted)
        return interrupted;
    return out.stage == BlockOutcome::Committed ? int(ExitOk) : int(ExitFailed);
}

int CommandRunner::loadWfm3Command()
{
    const QString file = argument(2);
    print(QStringLiteral("ParamStr(1) = ") + argument(1));
    print(QStringLiteral("ParamStr(2) = ") + file);
    if (!QFileInfo::exists(file)) {
        print(file + QStringLiteral("File Not Found."));
        printError(QStringLiteral("waveform file \"%1\" not found").arg(file));
        return ExitFailed;
    }
    constexpr int kSamples = 2048;
    QByteArray wire;
    try {
        const WaveformFile wave = readWaveformHead(file, kSamples);
        if (wave.lineCount == 0) {
            printError(QStringLiteral("waveform refused: \"%1\" is empty").arg(file));
            return ExitFailed;
        }
        print(QStringLiteral("First line = ") + wave.head.first());
        print(QStringLiteral("wfm_data.Count = %1").arg(wave.lineCount));
        if (wave.lineCount < kSamples) {
            printError(QStringLiteral("waveform refused: %1 lines, load_wfm3 sends %2")
                           .arg(wave.lineCount)
                           .arg(kSamples));
            return ExitFailed;
        }
        wire = loadWfmWireText(wave.head, kSamples);
    } catch (const HandlerError &e) {
        printError(QStringLiteral("waveform refused: ") + e.message());
        return ExitFailed;
    }
    if (portUnusable() || heldBack(QStringLiteral("the waveform")))
        return ExitFailed;
    // portUnusable() has refused an empty name.
    Serial->Device = m_options.port.isEmpty() ? LoadPortRecord() : m_options.port;
    try {
        Serial->open();
    } catch (const HandlerError &) {
        printError(notReached(QStringLiteral("the waveform")));
        return ExitFailed;
    }
    if (Serial->writeBytes(wire) != wire.size()) {
        printError(notReached(QStringLiteral("the waveform")));
        return ExitFailed;
    }
    return ExitOk;
}
