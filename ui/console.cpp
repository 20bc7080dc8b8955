// The interpreter console of the REPL view.
#include "consoletext.h"
#include "tfmain.h"
#include "viewsettings.h"

#include <QKeyEvent>
#include <QTextBlock>

namespace {
console::LineQueue *lineQueue(MemoEdit *memo)
{
    return memo->findChild<console::LineQueue *>();
}

QString linesNotSent(const QStringList &lines)
{
    return lines.size() == 1 ? QStringLiteral("1 line not sent")
                             : QStringLiteral("%1 lines not sent").arg(lines.size());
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
        Serial->writeText(console::lineBytes(line, end, atPrompt));
        m_history.add(line);
        // The interpreter echoes the line; the operator sees it already.
        m_rx.lineSent(line.toUtf8(), atPrompt);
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
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_C) {
        // With a selection Ctrl-C copies, as in any text area.
        if (Memo->textCursor().hasSelection())
            return false;
        Serial->writeText(console::kInterrupt);
        const QStringList left = lineQueue(Memo)->clear();
        if (!left.isEmpty())
            LogLine(linesNotSent(left) + QStringLiteral(": interrupted."));
        return true;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_D) {
        // Whatever of a paste is left would reach the command loop after the reboot.
        endPaste(QStringLiteral("soft reboot"));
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
