// The interpreter console of the REPL view.
#include "consoletext.h"
#include "tfmain.h"
#include "viewsettings.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <algorithm>

namespace {
console::LineQueue *lineQueue(MemoEdit *memo)
{
    return memo->findChild<console::LineQueue *>();
}

// How long MicroPython may take to echo what a Tab sent, how long the rest of its answer may
// take after that, and the quiet after which its answer is whole.
constexpr int kEchoWaitMs = 3000;
constexpr int kCompletionWaitMs = 1000;
constexpr int kCompletionQuietMs = 80;

QString linesNotSent(const QStringList &lines)
{
    return lines.size() == 1 ? QStringLiteral("1 line not sent")
                             : QStringLiteral("%1 lines not sent").arg(lines.size());
}

bool indented(const QString &line)
{
    return line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
}

// MicroPython runs a line on CR; the command loop reads LF-ended lines.
bool interpreterTakesLines(InstrumentMode mode)
{
    return mode == InstrumentMode::Prompt || mode == InstrumentMode::Running;
}
} // namespace

void TFMain::connectConsoleHandlers()
{
    Memo->onKeyPress = guarded([this](QChar key) { MemoKeyPress(key); });
    Memo->onKeyDown = [this](QKeyEvent *event) {
        bool taken = false;
        guarded([&] { taken = MemoKeyDown(event); })();
        return taken;
    };
    // The lines of a paste, and lines typed while they go out, wait in Memo's queue.
    auto *queue = new console::LineQueue(Memo);
    queue->write = [this](const QString &line, console::LineEnd end) {
        const bool atPrompt = interpreterTakesLines(Serial->mode());
        QByteArray bytes = console::lineBytes(line, end, atPrompt);
        QByteArray echo = line.toUtf8();
        // After a completion MicroPython holds the line so far: only the rest goes, and only
        // the rest comes back as the echo.
        if (!m_replHeld.isEmpty() && Serial->mode() == InstrumentMode::Prompt &&
            echo.startsWith(m_replHeld)) {
            bytes.remove(0, m_replHeld.size());
            echo.remove(0, m_replHeld.size());
            m_replHeld.clear();
        }
        dropHeldLine();
        Serial->writeText(bytes);
        m_history.add(line);
        // The interpreter echoes the line; the operator sees it already.
        m_rx.lineSent(echo, atPrompt);
    };
    queue->show = [this](const QString &line) { Memo->addSentLine(line); };
    queue->dropped = [this](const QStringList &lines) {
        LogLine(QStringLiteral("%1: no prompt came from MicroPython within %2 s.")
                    .arg(linesNotSent(lines))
                    .arg(console::LineQueue::kPromptWaitMs / 1000));
    };
    connect(Memo, &MemoEdit::receivedShown, queue, guarded([this, queue] {
                if (Serial->mode() == InstrumentMode::Prompt)
                    queue->promptCame();
                else if (Serial->mode() == InstrumentMode::CommandLoop)
                    endPaste(QStringLiteral("the instrument rebooted"));
            }));
    for (MemoEdit *memo : {Memo, Status_Memo})
        connect(memo, &MemoEdit::errorOccurred, this, &TFMain::reportError);
    connect(MicroPython_Button, &QPushButton::clicked, this,
            guarded([this] { MicroPython_ButtonClick(); }));
    connect(Soft_Boot_Button, &QPushButton::clicked, this,
            guarded([this] { Soft_Boot_ButtonClick(); }));
    connect(Toggle_Button, &QPushButton::clicked, this, guarded([this] { Toggle_ButtonClick(); }));
    connect(Stop_Toggle_Button, &QPushButton::clicked, this,
            guarded([this] { Stop_Toggle_ButtonClick(); }));
    connect(run_Button, &QPushButton::clicked, this, guarded([this] { run_ButtonClick(); }));
    connect(stop_Button, &QPushButton::clicked, this, guarded([this] { stop_ButtonClick(); }));

    // How the console shows and ends lines is the operator's habit: it is kept between runs.
    const int end = viewsettings::value(QStringLiteral("console/lineEnd"), 0).toInt();
    if (end >= 0 && end < LineEnd_ComboBox->count())
        LineEnd_ComboBox->setCurrentIndex(end);
    connect(LineEnd_ComboBox, &QComboBox::currentIndexChanged, this,
            [](int index) { viewsettings::setValue(QStringLiteral("console/lineEnd"), index); });
    for (MemoEdit *memo : {Memo, Status_Memo}) {
        const QString key = QStringLiteral("timeStamps/") + memo->objectName();
        memo->setShowTimeStamps(viewsettings::value(key, false).toBool());
        connect(memo, &MemoEdit::showTimeStampsChanged, this,
                [key](bool show) { viewsettings::setValue(key, show); });
    }
}

console::LineEnd TFMain::lineEnd() const
{
    return console::LineEnd(qMax(0, LineEnd_ComboBox->currentIndex()));
}

void TFMain::MemoKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    console::LineQueue *queue = lineQueue(Memo);
    const QString input = Memo->input();
    QStringList lines = input.split(QLatin1Char('\n'));
    const bool several = lines.size() > 1;
    if (!several && Memo->textCursor().positionInBlock() == 0) {
        // Enter at the start of a line sends nothing; in the input it still breaks the line.
        if (Memo->textCursor().position() >= Memo->inputPosition())
            Memo->endInput();
        return;
    }
    // Only what the operator typed goes out: not the prompt or the indent that MicroPython
    // wrote before it, nor a prompt copied along with a pasted line.
    const QTextCursor first = memoInputRange();
    lines.first() = first.selectedText().section(QChar::ParagraphSeparator, 0, 0);
    for (qsizetype i = 1; i < lines.size(); ++i)
        lines[i] = console::withoutPrompt(lines.at(i));

    QString refusal;
    for (qsizetype i = 0; i < lines.size() && refusal.isEmpty(); ++i) {
        const QChar c = console::forbiddenCharacter(lines.at(i));
        if (!c.isNull())
            refusal = QStringLiteral("Not sent: line %1 holds the control character 0x%2.")
                          .arg(i + 1)
                          .arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
    }
    // MicroPython takes a line at a time, at its prompt; the command loop gives no prompt to
    // wait for.
    if (refusal.isEmpty() && several && !queue->busy()) {
        if (!Serial->Active())
            refusal = QStringLiteral("Not sent: the port is not open.");
        else if (Serial->mode() != InstrumentMode::Prompt)
            refusal = QStringLiteral("Not sent: lines go out one after another only at "
                                     "MicroPython's prompt (\">>> \"); send them one at a time.");
    }
    if (!refusal.isEmpty()) {
        LogLine(refusal);
        return;
    }
    if (several && !queue->busy() && pastesWhole(lines)) {
        // MicroPython's paste mode takes the block as it is: line by line its editor would
        // indent each line once more after a line that opens a block.
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        dropHeldLine();
        QByteArray bytes(1, console::kPasteMode);
        for (const QString &line : std::as_const(lines)) {
            bytes += line.toUtf8() + '\r';
            m_history.add(line);
        }
        bytes += console::kReboot; // Ctrl-D ends paste mode and runs the block
        // Paste mode echoes every line after its "=== ": that is how the block shows.
        Memo->setInput(QString());
        Serial->writeText(bytes);
        return;
    }
    if (queue->busy()) {
        // Typed ahead of the prompt: it shows when it goes out.
        Memo->setInput(QString());
        queue->append(lines);
        return;
    }
    const QString now = lines.takeFirst();
    if (several)
        Memo->setInput(input.section(QLatin1Char('\n'), 0, 0));
    queue->write(now, several ? console::LineEnd::Auto : lineEnd());
    Memo->endInput();
    if (!lines.isEmpty())
        queue->append(lines);
}

QTextCursor TFMain::memoInputRange() const
{
    QTextCursor range(Memo->document());
    range.setPosition(Memo->inputPosition());
    const QString line = range.block().text();
    range.setPosition(range.block().position() + int(typedStart(line)));
    range.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return range;
}

qsizetype TFMain::typedStart(const QString &line) const
{
    QTextCursor input(Memo->document());
    input.setPosition(Memo->inputPosition());
    const qsizetype before = input.positionInBlock();
    // After received text (a prompt, MicroPython's indent, a time stamp) the operator's text
    // starts where the input does; on a line of its own, after a prompt typed or pasted there.
    if (before > 0)
        return before;
    return console::promptLength(line);
}

bool TFMain::MemoKeyDown(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const InstrumentMode mode = Serial->Active() ? Serial->mode() : InstrumentMode::Unknown;
    if (mode != InstrumentMode::Prompt)
        m_replHeld.clear();
    // Ctrl-A belongs to MicroPython at its prompt; selecting all has a key of its own.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_A) {
        Memo->selectAll();
        return true;
    }
    const int key = event->key();
    if (mods == Qt::ControlModifier && (key == Qt::Key_A || key == Qt::Key_B || key == Qt::Key_E) &&
        (mode == InstrumentMode::Prompt || mode == InstrumentMode::RawRepl)) {
        // As MicroPython's help() says: on an empty line Ctrl-A enters the raw REPL, Ctrl-B
        // leaves it, Ctrl-E starts paste mode.
        dropHeldLine();
        Serial->writeText(QByteArray(1, char(key - Qt::Key_A + 1)));
        return true;
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Tab && mode == InstrumentMode::Prompt &&
        !Memo->input().contains(QLatin1Char('\n')) && !lineQueue(Memo)->busy() &&
        Memo->textCursor().position() >= Memo->inputPosition()) {
        completeAtPrompt();
        return true;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_C) {
        // With a selection Ctrl-C copies, as in any text area.
        if (Memo->textCursor().hasSelection())
            return false;
        // At the prompt it also drops the line MicroPython holds, and so the line typed here:
        // sent later, it would reach whatever listens then (after a reboot, the command loop).
        m_replHeld.clear();
        if (mode == InstrumentMode::Prompt)
            Memo->setInput(QString());
        Serial->writeText(console::kInterrupt);
        const QStringList left = lineQueue(Memo)->clear();
        if (!left.isEmpty())
            LogLine(linesNotSent(left) + QStringLiteral(": interrupted."));
        return true;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_D) {
        // Whatever of a paste is left would reach the command loop after the reboot.
        endPaste(QStringLiteral("soft reboot"));
        // MicroPython reboots only on an empty line.
        dropHeldLine();
        Serial->writeText(console::kReboot);
        return true;
    }
    if (mods != Qt::NoModifier || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    // Up and Down recall lines only on the last line, where the operator types, and move in a
    // pasted block.
    if (m_history.entries().isEmpty() || Memo->textCursor().block().next().isValid() ||
        Memo->input().contains(QLatin1Char('\n')))
        return false;
    // A line the program wrote whole (a reply, a log entry) is never written over: the
    // recalled line goes on a line of its own, and nothing was being typed.
    const bool fresh = Memo->lastLineComplete();
    QTextCursor input = memoInputRange();
    const QString typing = fresh ? QString() : input.selectedText();
    QString entry;
    const bool found =
        event->key() == Qt::Key_Up ? m_history.older(typing, &entry) : m_history.newer(&entry);
    if (found) {
        if (fresh) {
            Memo->openInputLine();
            input = memoInputRange();
        }
        input.insertText(entry);
        Memo->setTextCursor(input);
    }
    return true;
}

bool TFMain::pastesWhole(const QStringList &lines) const
{
    if (!Serial->Active() || Serial->mode() != InstrumentMode::Prompt)
        return false;
    // Paste mode starts only at the first prompt (">>> "), not inside a block.
    QTextCursor input(Memo->document());
    input.setPosition(Memo->inputPosition());
    const QString before = input.block().text().left(input.positionInBlock());
    if (before.mid(Memo->stampLength(before)).startsWith(QLatin1String("...")))
        return false;
    return std::any_of(lines.begin() + 1, lines.end(), indented);
}

namespace {
// Reads what the instrument answers to a keystroke: until `least` bytes came (the echo) and then
// nothing for a moment, or the time is up. A line that took long for the echo (a network port
// far away, a busy host in between) is given as long a quiet for the rest: the editor writes
// the completion right behind the echo, and it comes the same way.
QByteArray readAnswer(SerialComponent *serial, qsizetype least,
                      const std::function<void(int)> &sleep)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 echoedAt = least > 0 ? -1 : 0;
    while (serial->Active()) {
        const qint64 now = clock.elapsed();
        if (echoedAt < 0 ? now >= kEchoWaitMs : now - echoedAt >= kCompletionWaitMs)
            break;
        const QByteArray piece = serial->readData();
        if (!piece.isEmpty()) {
            got += piece;
            quiet.restart();
            if (echoedAt < 0 && got.size() >= least)
                echoedAt = now;
        } else if (echoedAt >= 0 && quiet.elapsed() >= qMax<qint64>(kCompletionQuietMs, echoedAt)) {
            break;
        }
        sleep(5);
    }
    return got;
}
} // namespace

void TFMain::completeAtPrompt()
{
    // What arrived before belongs above the input.
    showReceived(Serial->readData());
    QTextCursor range = memoInputRange();
    const QString typed = range.selectedText();
    const QByteArray typedBytes = typed.toUtf8();
    if (!typedBytes.startsWith(m_replHeld))
        dropHeldLine();
    const QByteArray sent = typedBytes.mid(m_replHeld.size());
    Serial->writeText(sent + '\t');
    QByteArray answer = readAnswer(Serial, sent.size(), [this](int ms) { sleepMs(ms); });
    // The editor echoes what it was sent, then adds what it completes.
    if (answer.startsWith(sent))
        answer.remove(0, sent.size());
    QString added;
    const qsizetype listEnd = qMax(answer.lastIndexOf("\r\n>>> "), answer.lastIndexOf("\r\n... "));
    if (listEnd >= 0) {
        // Several choices: MicroPython lists them, then writes its prompt and the line again,
        // perhaps longer by what all choices share.
        const QByteArray line = answer.mid(listEnd + 6);
        const QByteArray held = m_replHeld + sent;
        qsizetype indent = 0;
        while (indent < line.size() && line.at(indent) == ' ' && !line.mid(indent).startsWith(held))
            ++indent;
        if (line.mid(indent).startsWith(held))
            added = QString::fromUtf8(line.mid(indent + held.size()));
        Memo->setTextCursor(range);
        Memo->moveCursor(QTextCursor::End);
        Memo->endInput();
        m_rx.lineSent(QByteArray(), false);
        Memo->appendReceived(m_rx.feed(answer.mid(2, listEnd + 6 - 2)));
        range = memoInputRange();
    } else {
        for (const QChar c : QString::fromUtf8(answer))
            if (c.unicode() >= 32 && c.unicode() != 127)
                added += c;
    }
    m_replHeld = typedBytes + added.toUtf8();
    range.insertText(typed + added);
    Memo->setTextCursor(range);
}

void TFMain::dropHeldLine()
{
    if (m_replHeld.isEmpty())
        return;
    const qsizetype n = m_replHeld.size();
    m_replHeld.clear();
    if (!Serial->Active() || Serial->mode() != InstrumentMode::Prompt)
        return;
    // One backspace per byte: more than the editor holds change nothing at the line's start.
    Serial->writeText(QByteArray(n, '\x7f'));
    // Each comes back as the editor's "back one, erase to the end": not for the console.
    QByteArray answer = readAnswer(Serial, 0, [this](int ms) { sleepMs(ms); });
    answer.replace("\x08\x1b[K", "");
    showReceived(answer);
}

void TFMain::MicroPython_ButtonClick()
{
    Serial->writeText(console::kMicroPython);
    ReadReply();
}

void TFMain::Soft_Boot_ButtonClick()
{
    endPaste(QStringLiteral("soft reboot"));
    Serial->writeText(console::kSoftBoot);
}

void TFMain::endPaste(const QString &why)
{
    console::LineQueue *queue = lineQueue(Memo);
    if (!queue || !queue->busy())
        return;
    LogLine(console::pasteEndText(queue->clear().size(), why));
}

void TFMain::Toggle_ButtonClick()
{
    Status_Memo->addLine(QString());
    Serial->writeText(console::kToggle);
    ReadReply();
}

void TFMain::Stop_Toggle_ButtonClick()
{
    Status_Memo->addLine(QString());
    Serial->writeText(console::kStopToggle);
    ReadReply();
}

void TFMain::run_ButtonClick()
{
    sendFromWindow(QStringLiteral("run"));
}

void TFMain::stop_ButtonClick()
{
    sendFromWindow(QStringLiteral("stop"));
}
