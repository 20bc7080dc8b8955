// The command line's MicroPython words: exec runs code on the instrument, fs handles its files.
// Both go through the raw REPL and leave the instrument where they found it.
#include "blocksignals.h"
#include "commandrunner.h"
#include "filetransfer.h"
#include "handlererror.h"
#include "instrumentfiles.h"
#include "outputfile.h"
#include "portrecord.h"
#include "rawrepl.h"
#include "sampleblock.h"
#include "serialcomponent.h"
#include "waits.h"
#include "words.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {
// What MicroPython prints ends its lines with CR LF; a script reading the output wants LF.
class LineEnds
{
public:
    // A CR at the end of a piece is held back until the next piece shows whether an LF follows:
    // "ab\r" then "\ncd" comes out as "ab" then "\ncd". Pieces must therefore come in order
    // through the same object.
    QByteArray convert(const QByteArray &piece)
    {
        QByteArray text = m_cr ? "\r" + piece : piece;
        m_cr = text.endsWith('\r');
        if (m_cr)
            text.chop(1);
        text.replace("\r\n", "\n");
        return text;
    }
    // Gives out a CR still held when no further piece comes. It does not clear m_cr, so the object
    // is done with after this call.
    QByteArray finish() { return m_cr ? QByteArray("\r") : QByteArray(); }

private:
    bool m_cr = false;
};

void toStderr(const QByteArray &bytes)
{
    // Written by length, not as a C string: a zero byte in the text does not cut it short.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// "put: 40960 of 102400 bytes" on standard error, from the first second of a transfer on.
class Progress
{
public:
    Progress(QString what, qint64 total, bool quiet)
        : m_what(std::move(what)), m_total(total), m_quiet(quiet)
    {
        m_clock.start();
    }
    void update(qint64 done)
    {
        // Calls at 900, 1000, 1150 and 1200 ms draw at 1000 and 1200: the first falls within the
        // quiet first second, the third comes only 150 ms after a drawing.
        if (m_quiet || m_clock.elapsed() < 1000 || m_clock.elapsed() - m_last < 200)
            return;
        m_last = m_clock.elapsed();
        m_shown = true;
        // The leading CR draws over the previous count; the line stays open until finish() ends
        // it.
        toStderr(
            QStringLiteral("\r%1: %2 of %3 bytes").arg(m_what).arg(done).arg(m_total).toUtf8());
    }
    // Draws once more because update() may have skipped the last count, and ends the line so that
    // a following message starts on its own. A transfer that never showed a count prints nothing
    // here either.
    void finish(qint64 done)
    {
        if (!m_shown)
            return;
        toStderr(
            QStringLiteral("\r%1: %2 of %3 bytes\n").arg(m_what).arg(done).arg(m_total).toUtf8());
    }

private:
    QString m_what;
    qint64 m_total;
    bool m_quiet;
    bool m_shown = false;
    qint64 m_last = -1000;
    QElapsedTimer m_clock;
};

// Why the fs action with these many paths is refused; empty when it fits.
QString fsRefusal(const QString &action, qsizetype paths)
{
    struct Action
    {
        const char *word;
        // How many paths may follow the action word, both ends included.
        int min, max;
        const char *usage;
    };
    static const Action actions[] = {
        {"ls", 0, 1, "fs ls [DIR]"},
        {"cat", 1, 1, "fs cat PATH"},
        {"get", 1, 2, "fs get REMOTE [LOCAL]"},
        {"put", 1, 2, "fs put LOCAL [REMOTE]"},
        {"rm", 1, 1, "fs rm PATH"},
        {"mkdir", 1, 1, "fs mkdir PATH"},
    };
    // Filled as the rows are passed, so it is complete only when no row matched, which is the one
    // case that reads it.
    QStringList words;
    for (const Action &a : actions) {
        words.append(QLatin1String(a.word));
        if (action == QLatin1String(a.word))
            return paths >= a.min && paths <= a.max
                       ? QString()
                       : QStringLiteral("usage: %1").arg(QLatin1String(a.usage));
    }
    QString message = QStringLiteral("unknown fs action \"%1\"").arg(visibleText(action));
    const QStringList meant = nearestWords(action, words);
    if (!meant.isEmpty())
        message += QStringLiteral("; did you mean %1?").arg(meant.join(QStringLiteral(" or ")));
    return message + QStringLiteral(" (") + words.join(QStringLiteral(", ")) + QLatin1Char(')');
}
} // namespace

// On true, `repl` holds a raw REPL on the open port that has not been entered yet: the caller
// still has to call enter(), and leave() at the end. On false the reason has been dealt with here,
// `repl` is left as it was, and the caller just returns.
bool CommandRunner::openForMicroPython(std::optional<RawRepl> &repl)
{
    if (portUnusable())
        return false;
    // portUnusable() has refused an empty name.
    Serial->Device = m_options.port.isEmpty() ? LoadPortRecord() : m_options.port;
    try {
        Serial->open();
    } catch (const HandlerError &) {
        printError(notReached(QStringLiteral("the code")));
        return false;
    }
    // The interrupt flag goes in by address, so setting it while code runs, as execCommand() does
    // when output fails, is seen by the REPL. The wait function captures `this`: the REPL must not
    // outlive the runner.
    repl.emplace(
        *Serial, [this](int ms) { waits::sleepFor(sleep, ms); }, &blockInterrupt().requested);
    repl->setSerialNumber(m_session.expectedSerialNumber().toLatin1());
    return true;
}

// The code is read and checked before the port opens, so a bad argument never disturbs the
// instrument. After enter() the order is exec(), confirmEnd(), leave(), and most of what went
// wrong is told only after leave(), so that a failed run gives the instrument back too.
int CommandRunner::execCommand()
{
    QByteArray code;
    if (argument(2) == QLatin1String("-f")) {
        const QString path = argument(3);
        if (path.isEmpty())
            return usageError(QStringLiteral("exec -f takes a file of MicroPython code"),
                              argument(1));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            printError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
            return ExitFailed;
        }
        code = file.readAll();
    } else {
        // The word exec counts as one: an unquoted print(1, 2) is split by the shell into two
        // words, makes three arguments and is refused.
        if (m_arguments.size() > 2)
            return usageError(
                QStringLiteral("exec takes the code as one argument (quote it), or -f FILE.py"),
                argument(1));
        code = argument(2).toUtf8();
    }
    // Such a byte would end the code early or interrupt it as it goes in.
    if (const QString refusal = rawReplCodeRefusal(code); !refusal.isEmpty()) {
        printError(
            QStringLiteral("exec: %1: %2; nothing sent")
                .arg(argument(2) == QLatin1String("-f") ? argument(3) : QStringLiteral("the code"),
                     refusal));
        return ExitFailed;
    }
    // Stays empty until the port is open, since a RawRepl is built on an open port.
    std::optional<RawRepl> opened;
    if (!openForMicroPython(opened))
        return ExitFailed;
    RawRepl &repl = *opened;
    // Made before enter() and kept to the end of the function, so its exitStatus() can still be
    // asked after the instrument has been left.
    const BlockSignals interrupts;
    if (!repl.enter()) {
        printError(QStringLiteral("MicroPython on %1: %2").arg(portInWords(), repl.failure()));
        return ExitFailed;
    }
    LineEnds out;
    // Output that cannot be written (a full disk, a closed descriptor, a reader that went away)
    // is said once and stops the code: running on, its output would be lost unsaid.
    bool outputFailed = false;
    // Runs inside exec(), so a failed write does not break off there: it raises the interrupt
    // flag, and pieces that still arrive are dropped.
    const auto toOutput = [&outputFailed](const QByteArray &bytes) {
        if (outputFailed || bytes.isEmpty())
            return;
        if (!writeResult(bytes)) {
            outputFailed = true;
            blockInterrupt().requested = true;
        }
    };
    const RawRepl::Result result =
        repl.exec(code, [&](const QByteArray &piece) { toOutput(out.convert(piece)); });
    // Must come before outputFailed is looked at: the CR held back is written here, and that write
    // can fail as well.
    toOutput(out.finish());
    if (outputFailed) {
        // A port that is no longer active is not spoken to; it counts as not having been left.
        const bool back = Serial->Active() && repl.leave();
        if (!back)
            printError(QStringLiteral("MicroPython on %1: %2").arg(portInWords(), repl.failure()));
        printError(QStringLiteral("the code on %1 was interrupted: its output could not be "
                                  "written")
                       .arg(portInWords()));
        // A signal's own exit status goes first; zero means none came, and the lost output makes
        // it a failure.
        return interrupts.exitStatus() ? interrupts.exitStatus() : int(ExitFailed);
    }
    if (!result.error.isEmpty()) {
        // A converter of its own: `out` may still have its CR marked as held and would put it in
        // front of the error text.
        LineEnds err;
        QByteArray text = err.convert(result.error) + err.finish();
        toStderr(text);
    }
    // Output holding the end mark would pass for a whole run otherwise.
    const bool whole = !result.ran || result.rebooted || result.interrupted || repl.confirmEnd();
    // Taken before leave(), whose own failure is read from the same repl.failure() further down.
    const QString framing = whole ? QString() : repl.failure();
    const bool back = Serial->Active() && repl.leave();
    if (!result.ran) {
        printError(QStringLiteral("MicroPython on %1: %2").arg(portInWords(), result.failure));
        return ExitFailed;
    }
    if (result.rebooted && !m_options.quiet)
        std::fprintf(stderr,
                     "vrt520: the code ended MicroPython (sys.exit() or a soft reset): the "
                     "instrument on %s soft-rebooted to its command loop\n",
                     qPrintable(visibleText(portInWords())));
    if (!framing.isEmpty())
        printError(QStringLiteral("MicroPython on %1: %2").arg(portInWords(), framing));
    if (!back)
        printError(QStringLiteral("MicroPython on %1: %2").arg(portInWords(), repl.failure()));
    // Both are needed: a signal that came after the code had ended by itself does not change the
    // outcome of the run.
    if (result.interrupted && interrupts.exitStatus())
        return interrupts.exitStatus();
    // A soft reboot is not among the conditions: by itself it gives the notice above, not a
    // failure.
    return result.error.isEmpty() && back && framing.isEmpty() ? ExitOk : ExitFailed;
}

// Everything on the local side is checked before the port opens. Each action then leaves its
// reason in `failure`, empty for success, and all of them share one end that leaves the raw REPL,
// reports and picks the exit status.
int CommandRunner::fsCommand()
{
    const QString action = argument(2);
    // The words fs and put are no paths: "fs put a b" has four arguments and two paths. A bare fs
    // gives -1, which lies in no row's range.
    const qsizetype paths = m_arguments.size() - 2;
    if (const QString refusal = fsRefusal(action, paths); !refusal.isEmpty())
        return usageError(refusal, argument(1));
    const QString first = argument(3);
    const QString second = argument(4);
    QByteArray contents; // of a put, read before the port opens
    QString remote = first;
    if (action == QLatin1String("put")) {
        QFile file(first);
        const QFileInfo info(first);
        // A FIFO would hold the port open until a writer came, a device would never end.
        const QString why = !info.exists() ? QStringLiteral("no such file")
                            : info.isDir() ? QStringLiteral("a folder")
                            : !info.isFile()
                                ? QStringLiteral("not a regular file (a FIFO or a device)")
                            : !file.open(QIODevice::ReadOnly) ? file.errorString()
                                                              : QString();
        // An empty `why` also means the file is open, since file.open() is the last test of the
        // chain.
        if (!why.isEmpty()) {
            printError(QStringLiteral("cannot read %1: %2").arg(first, why));
            return ExitFailed;
        }
        contents = file.readAll();
        // readAll() returns what it got even when reading broke off, so only error() tells a cut
        // file from a whole one; without this a partial file would be sent.
        if (file.error() != QFileDevice::NoError) {
            printError(QStringLiteral("cannot read %1: %2").arg(first, file.errorString()));
            return ExitFailed;
        }
        // "put a/b.py" goes to b.py, and "put a/b.py lib/" to lib/b.py.
        remote = second.isEmpty() ? QFileInfo(first).fileName() : second;
        if (remote.endsWith(QLatin1Char('/')))
            remote += QFileInfo(first).fileName();
    }
    QString local = second;
    std::optional<OutputFile> target;
    if (action == QLatin1String("get")) {
        // The name is empty for a path ending in a slash, such as "lib/", which leaves nothing to
        // call the local file.
        const QString name = QFileInfo(first).fileName();
        if (name.isEmpty())
            return usageError(QStringLiteral("fs get: \"%1\" names no file").arg(first),
                              argument(1));
        // A folder takes the file into it, as cp does.
        if (local.isEmpty())
            local = name;
        else if (QFileInfo(local).isDir())
            local = QDir(local).filePath(name);
        // Before the port opens: a FIFO nobody reads is refused at once, not waited on.
        target.emplace(local);
        if (!target->open())
            return ExitFailed;
    }
    std::optional<RawRepl> opened;
    if (!openForMicroPython(opened))
        return ExitFailed;
    RawRepl &repl = *opened;
    const BlockSignals interrupts;
    // Returns the status so that a caller can return it directly; the report after a failed action
    // ignores it, because a signal's status may take its place.
    const auto fail = [this](const QString &why) {
        printError(QStringLiteral("fs on %1: %2").arg(portInWords(), why));
        return int(ExitFailed);
    };
    if (!repl.enter())
        return fail(repl.failure());
    QString failure;
    QString what = QStringLiteral("%1 %2").arg(action, visibleText(first));
    int status = ExitOk;
    using namespace instrumentfiles;
    if (action == QLatin1String("ls")) {
        QList<Entry> entries;
        failure = filetransfer::list(repl, first, &entries);
        // A listing that cannot be written changes only `status`: `failure` is kept for the
        // instrument's side, and the raw REPL is still left below.
        if (failure.isEmpty())
            status = writeResult(listingText(entries)) ? ExitOk : ExitFailed;
    } else if (action == QLatin1String("cat") || action == QLatin1String("get")) {
        Progress progress(action, -1, m_options.quiet);
        // The whole file is gathered here and written only after the transfer succeeded, so a
        // broken transfer passes no partial contents on.
        QByteArray data;
        qint64 got = 0;
        failure = filetransfer::get(
            repl, first, &data,
            [&](qint64 done, qint64) {
                got = done;
                progress.update(done);
            },
            &blockInterrupt().requested);
        progress.finish(got);
        if (failure.isEmpty()) {
            const bool written =
                action == QLatin1String("cat") ? writeResult(data) : target->write(data);
            status = written ? ExitOk : ExitFailed;
        }
    } else if (action == QLatin1String("put")) {
        Progress progress(QStringLiteral("put"), contents.size(), m_options.quiet);
        qint64 sent = 0;
        // Starts as the name asked for, so the message has a destination even if put() fails
        // before it settles on another.
        QString placed = remote;
        failure = filetransfer::put(
            repl, contents, remote, first,
            [&](qint64 done, qint64) {
                sent = done;
                progress.update(done);
            },
            &blockInterrupt().requested, &placed);
        // Worded only after put(), which may have changed `placed`.
        what = QStringLiteral("put %1 to %2").arg(first, visibleText(placed));
        progress.finish(sent);
    } else if (action == QLatin1String("rm")) {
        failure = filetransfer::step(repl, removeCode(first));
    } else if (action == QLatin1String("mkdir")) {
        failure = filetransfer::step(repl, mkdirCode(first));
    }
    // The action's failure outranks that of leave(): leave() is tried either way, but its failure
    // is told only when the action itself went well.
    const QString stepFailure = failure;
    const bool back = Serial->Active() && repl.leave();
    if (!stepFailure.isEmpty()) {
        fail(QStringLiteral("%1: %2").arg(what, stepFailure));
        if (interrupts.exitStatus())
            return interrupts.exitStatus();
        return ExitFailed;
    }
    if (!back)
        return fail(repl.failure());
    // Unlike in execCommand(), a signal decides the exit status here even when the action was
    // completed.
    if (interrupts.exitStatus())
        return interrupts.exitStatus();
    return status;
}
