// MicroPython's tools on the REPL view: Run File… and the Files dialog, through the raw REPL of
// the window's port, as long work that Cancel stops.
#include "atomicfile.h"
#include "filesdialog.h"
#include "filetransfer.h"
#include "handlererror.h"
#include "instrumentfiles.h"
#include "portrecord.h"
#include "rawrepl.h"
#include "tfmain.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

void TFMain::connectReplToolHandlers()
{
    connect(Run_File_Button, &QPushButton::clicked, this,
            guarded([this] { Run_File_ButtonClick(); }));
    connect(Files_Button, &QPushButton::clicked, this, guarded([this] { Files_ButtonClick(); }));
    // Sets a flag and nothing more: the running work holds a pointer to it and stops itself, so
    // the raw REPL can still be left in order.
    connect(Work_Cancel_Button, &QPushButton::clicked, this, [this] { m_cancelWork = true; });
}

// `name` has two roles: the suggested file name when saving, the filter (such as "All files (*)")
// when opening. An empty result means the operator cancelled.
QString TFMain::chooseFile(const QString &caption, const QString &name, bool save, QWidget *parent)
{
    // A dialog belongs to the window it was asked from: one of the Files dialog's would leave
    // that dialog behind the main window once closed.
    if (!parent)
        parent = this;
    if (fileChooser)
        return fileChooser(parent, caption, name, save);
    return save ? QFileDialog::getSaveFileName(parent, caption, name)
                : QFileDialog::getOpenFileName(parent, caption, QString(), name);
}

// Gives the reason why no tool may start now, or an empty text when one may.
QString TFMain::replToolRefusal() const
{
    if (m_longWork > 0 || m_scanning)
        return QStringLiteral("a transfer or another long task is under way");
    const console::LineQueue *queue = Memo->findChild<console::LineQueue *>();
    if (queue && queue->busy())
        return QStringLiteral("lines of a paste are still going out to MicroPython");
    // The mode counts only while the port is open; a closed port is no reason to refuse, as
    // withRawRepl opens it.
    if (Serial->Active() && Serial->mode() == InstrumentMode::Running)
        return QStringLiteral("MicroPython is running a line (Ctrl-C in the console stops it)");
    return QString();
}

// Returns false in every case, so that withRawRepl can refuse and report its own failure in one
// return statement.
bool TFMain::refuseTool(const QString &what, const QString &why)
{
    // For example "Not now: Put: lines of a paste are still going out to MicroPython." Both texts
    // go into one arg() call, so a "%2" inside a file name is not taken for a placeholder.
    const QString text = QStringLiteral("Not now: %1: %2.").arg(what, why);
    LogLine(text);
    if (m_filesDialog)
        m_filesDialog->setStatus(text);
    return false;
}

// True means refused and already reported, the reverse of refuseTool's result. The tools call it
// before they open a dialog, and withRawRepl calls it again because things can change while the
// dialog is open.
bool TFMain::refusedWhileBusy(const QString &what)
{
    const QString busy = replToolRefusal();
    if (busy.isEmpty())
        return false;
    refuseTool(what, busy);
    return true;
}

// The frame around each tool: checks, opens the port if needed, enters the raw REPL, runs `work`,
// leaves again and reports. `work` returns its failure, empty for success, and may put a success
// message in `done`. It runs before this method returns, so callers' lambdas can capture locals by
// reference. True means that both the work and the way back succeeded.
bool TFMain::withRawRepl(const QString &what, const QString &progressText,
                         const std::function<QString(RawRepl &, QString *done)> &work)
{
    const auto refuse = [&](const QString &why) { return refuseTool(what, why); };
    if (refusedWhileBusy(what))
        return false;
    // The hold is itself the text of the reason, so it is passed on as it stands.
    if (!m_session.sendHold.isEmpty())
        return refuse(m_session.sendHold);
    if (!Serial->Active()) {
        if (!portRecordExists())
            return refuse(QStringLiteral("no port is recorded; SCAN finds the instrument"));
        // A port opened here is not closed at the end of this method.
        Serial->Device = LoadPortRecord();
        try {
            Serial->open();
        } catch (const HandlerError &) {
            return refuse(QStringLiteral("%1 could not be opened: %2")
                              .arg(Serial->Device, Serial->openFailure()));
        }
    }
    // What the console still has to show arrived before the raw REPL's answers.
    showReceived(Serial->readData());
    m_replHeld.clear();
    // Progress is counted in thousandths: filesPut and filesGet report values from 0 to 1000.
    LongWork longWork(this, 1000, progressText);
    longWork.allowCancel();
    if (m_filesDialog)
        m_filesDialog->setStatus(progressText);
    RawRepl repl(
        *Serial,
        [this](int ms) {
            // Called whenever the raw REPL has to wait, so the window keeps painting although the
            // work runs in its thread.
            paintDuringLongWork(false);
            sleepMs(ms);
        },
        &m_cancelWork);
    repl.setSerialNumber(m_session.expectedSerialNumber().toLatin1());
    QString failure;
    QString done;
    // When entering fails, `work` is not run, but the steps below still are.
    if (!repl.enter())
        failure = repl.failure();
    else
        failure = work(repl, &done);
    const bool found = repl.foundIn() == InstrumentMode::Prompt;
    // Leaving is tried after a failure as well, as long as the port is open; otherwise the
    // instrument could stay in the raw REPL.
    const bool back = repl.portOpen() && repl.leave();
    // The first failure is the one reported. If the work succeeded and only leaving failed, the
    // whole tool counts as failed and `done` is dropped.
    if (failure.isEmpty() && !back)
        failure = repl.failure();
    const QString outcome = failure.isEmpty() ? done : QStringLiteral("%1: %2.").arg(what, failure);
    // A success without a message, such as a refresh, shows "Files: done." in the dialog and adds
    // nothing to the log.
    if (m_filesDialog)
        m_filesDialog->setStatus(outcome.isEmpty() ? QStringLiteral("%1: done.").arg(what)
                                                   : outcome);
    if (!outcome.isEmpty())
        LogLine(outcome);
    // The raw REPL's answers were the tools' own; the console goes on after a line of its
    // own, at the prompt MicroPython gave back.
    showPiece(found && back && !repl.rebooted() ? QByteArrayLiteral("\r\n>>> ")
                                                : QByteArrayLiteral("\r\n"));
    return failure.isEmpty();
}

// Runs code in a raw REPL already entered and shows its output in the console. Returns why the run
// did not count as complete, or an empty text.
QString TFMain::runOnInstrument(RawRepl &repl, const QByteArray &code, const QString &what)
{
    LogLine(QStringLiteral("%1 on %2:").arg(what, Serial->Device));
    m_rx.lineSent(QByteArray(), false);
    // Output is shown piece by piece as it arrives, so a long run can be followed while it lasts.
    const RawRepl::Result result = repl.exec(code, [this](const QByteArray &piece) {
        showPiece(piece);
        if (onWorkStep)
            onWorkStep();
        paintDuringLongWork(false);
    });
    // The console gets the full error text; the outcome in the log says no more than that there
    // was an exception.
    if (!result.error.isEmpty())
        showPiece("\r\n" + result.error);
    if (!result.ran)
        return result.failure;
    if (result.rebooted)
        return QStringLiteral("the code ended MicroPython (sys.exit() or a soft reset): the "
                              "instrument soft-rebooted to its command loop");
    // Tested ahead of the error text, so a cancelled run is reported as interrupted and not as an
    // exception.
    if (result.interrupted)
        return QStringLiteral("interrupted (Cancel)");
    // Output holding the end mark would pass for a whole run otherwise.
    if (!repl.confirmEnd())
        return repl.failure();
    if (!result.error.isEmpty())
        return QStringLiteral("ended with an exception");
    return QString();
}

void TFMain::Run_File_ButtonClick()
{
    if (refusedWhileBusy(QStringLiteral("Run File")))
        return;
    const QString path = chooseFile(QStringLiteral("Run File"),
                                    QStringLiteral("MicroPython (*.py);;All files (*)"), false);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogLine(QStringLiteral("Run File: cannot read %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    // The whole file is read and checked before the port is touched, so a file that is refused
    // leaves the instrument undisturbed.
    const QByteArray code = file.readAll();
    const QString what = QStringLiteral("Run File %1").arg(QFileInfo(path).fileName());
    // Such a byte would end the code early or interrupt it as it goes in.
    if (const QString refusal = rawReplCodeRefusal(code); !refusal.isEmpty()) {
        LogLine(QStringLiteral("%1: %2; nothing sent.").arg(what, refusal));
        return;
    }
    withRawRepl(what, QStringLiteral("Running %1").arg(QFileInfo(path).fileName()),
                [&](RawRepl &repl, QString *) { return runOnInstrument(repl, code, what); });
}

// Fills the dialog's list. On failure the entries shown before stay. filesRefresh passes the
// failure on; filesPut and filesDelete ignore it, so their outcome is that of the transfer or
// removal.
QString TFMain::listInto(RawRepl &repl)
{
    QList<instrumentfiles::Entry> entries;
    const QString failure = filetransfer::list(repl, QString(), &entries);
    if (!failure.isEmpty())
        return QStringLiteral("listing the files: ") + failure;
    if (m_filesDialog)
        m_filesDialog->setEntries(entries);
    return QString();
}

void TFMain::Files_ButtonClick()
{
    // The dialog and its handlers are made once and reused; later clicks just show it, raise it
    // and list the files again.
    if (!m_filesDialog) {
        m_filesDialog = new FilesDialog(this);
        m_filesDialog->setWindowFlag(Qt::Window);
        m_filesDialog->onRefresh = guarded([this] { filesRefresh(); });
        m_filesDialog->onPut = guarded([this] { filesPut(); });
        // The wrapper from guarded() is called without arguments, so handlers that take some build
        // it anew for each call and run it at once.
        m_filesDialog->onGet = [this](const QString &name, qint64 size) {
            guarded([&] { filesGet(name, size); })();
        };
        m_filesDialog->onDelete = [this](const QString &name) {
            guarded([&] { filesDelete(name); })();
        };
        m_filesDialog->onRun = [this](const QString &name) { guarded([&] { filesRun(name); })(); };
    }
    m_filesDialog->show();
    m_filesDialog->raise();
    filesRefresh();
}

void TFMain::filesRefresh()
{
    withRawRepl(QStringLiteral("Files"), QStringLiteral("Listing the files"),
                [this](RawRepl &repl, QString *) { return listInto(repl); });
}

void TFMain::filesPut()
{
    // Refused before the operator picks a file, not after.
    if (refusedWhileBusy(QStringLiteral("Put")))
        return;
    const QString path = chooseFile(QStringLiteral("Put a file on the instrument"),
                                    QStringLiteral("All files (*)"), false, m_filesDialog);
    if (path.isEmpty())
        return;
    QFile file(path);
    // The test for a regular file comes first, so a folder or a FIFO is turned away without being
    // opened.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        LogLine(QStringLiteral("Put: cannot read %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const QByteArray contents = file.readAll();
    const QString name = QFileInfo(path).fileName();
    const QString what = QStringLiteral("Put %1").arg(name);
    const bool put = withRawRepl(what, what, [&](RawRepl &repl, QString *said) {
        const QString failure = filetransfer::put(
            repl, contents, name, path,
            [&](qint64 sent, qint64 total) {
                // 512 of 2048 bytes give 512 * 1000 / 2048 = 250. The divisor is at least 1, so an
                // empty file does not divide by zero.
                showWorkProgress(
                    int(qMin<qint64>(sent * 1000 / qMax<qint64>(1, total), 1000)),
                    QStringLiteral("Put %1: %2 of %3 bytes").arg(name).arg(sent).arg(total));
                if (onWorkStep)
                    onWorkStep();
            },
            &m_cancelWork);
        // The listing says what is on the instrument now, whichever way the put ended.
        if (repl.portOpen())
            listInto(repl);
        *said = QStringLiteral("Put %1 (%2 bytes) on %3: checked and in place.")
                    .arg(name)
                    .arg(contents.size())
                    .arg(Serial->Device);
        // "interrupted" is the exact text by which a cancelled transfer is recognised; a change of
        // wording in filetransfer has to be followed here and in filesGet.
        return failure == QLatin1String("interrupted")
                   ? QStringLiteral("cancelled; the instrument's files are as they were")
                   : failure;
    });
    // Selecting waits until the new listing is in, since a file put for the first time was not in
    // the old one.
    if (put && m_filesDialog)
        m_filesDialog->select(name);
}

// `size` comes from the caller and serves the progress display alone; the amount saved is whatever
// arrives.
void TFMain::filesGet(const QString &name, qint64 size)
{
    if (refusedWhileBusy(QStringLiteral("Get")))
        return;
    if (name.isEmpty())
        return;
    const QString path = chooseFile(QStringLiteral("Get %1 from the instrument").arg(name), name,
                                    true, m_filesDialog);
    if (path.isEmpty())
        return;
    const QString what = QStringLiteral("Get %1").arg(name);
    withRawRepl(what, what, [&](RawRepl &repl, QString *said) {
        QByteArray contents;
        QString failure = filetransfer::get(
            repl, name, &contents,
            [&](qint64 got, qint64) {
                // If the file has grown beyond `size`, the bar stops at its end: 150 bytes of an
                // expected 100 would give 1500, cut to 1000.
                showWorkProgress(
                    int(qMin<qint64>(got * 1000 / qMax<qint64>(1, size), 1000)),
                    QStringLiteral("Get %1: %2 of %3 bytes").arg(name).arg(got).arg(size));
                if (onWorkStep)
                    onWorkStep();
            },
            &m_cancelWork);
        if (failure == QLatin1String("interrupted"))
            return QStringLiteral("cancelled; %1 was not written")
                .arg(QDir::toNativeSeparators(path));
        if (!failure.isEmpty())
            return failure;
        // Reached only after a complete transfer, so a cancelled or failed one leaves an existing
        // file at `path` alone. The exception becomes a failure text here because, thrown further,
        // it would skip withRawRepl's leave().
        try {
            writeFileAtomically(path, contents);
        } catch (const HandlerError &e) {
            return e.message();
        }
        *said = QStringLiteral("Get %1 (%2 bytes, checked) to %3.")
                    .arg(name)
                    .arg(contents.size())
                    .arg(QDir::toNativeSeparators(path));
        return QString();
    });
}

void TFMain::filesDelete(const QString &name)
{
    if (refusedWhileBusy(QStringLiteral("Delete")))
        return;
    if (name.isEmpty())
        return;
    const QString question = QStringLiteral("Delete %1 on the instrument?").arg(name);
    // Anything but Yes, closing the box included, keeps the file.
    const bool sure = confirm ? confirm(question)
                              : QMessageBox::question(m_filesDialog, QStringLiteral("Delete"),
                                                      question) == QMessageBox::Yes;
    if (!sure)
        return;
    const QString what = QStringLiteral("Delete %1").arg(name);
    withRawRepl(what, what, [&](RawRepl &repl, QString *said) {
        const QString failure = filetransfer::step(repl, instrumentfiles::removeCode(name));
        // Listed whether or not the removal worked, so the dialog shows what is there now.
        listInto(repl);
        *said = QStringLiteral("Deleted %1 on %2.").arg(name, Serial->Device);
        return failure;
    });
}

void TFMain::filesRun(const QString &name)
{
    if (refusedWhileBusy(QStringLiteral("Run")))
        return;
    if (name.isEmpty())
        return;
    const QString what = QStringLiteral("Run %1").arg(name);
    // Just this one line is sent: MicroPython reads the file from its own storage. pyText turns
    // the name into a Python literal.
    const QByteArray code = "exec(open(" + instrumentfiles::pyText(name) + ").read())\n";
    withRawRepl(what, QStringLiteral("Running %1").arg(name),
                [&](RawRepl &repl, QString *) { return runOnInstrument(repl, code, what); });
}
