// The interpreter console of the REPL view.
#include "consoletext.h"
#include "tfmain.h"

#include <QKeyEvent>
#include <QTextBlock>

void TFMain::connectConsoleHandlers()
{
    Memo->onKeyPress = guarded([this](QChar key) { MemoKeyPress(key); });
    Memo->onKeyDown = [this](QKeyEvent *event) {
        bool taken = false;
        guarded([&] { taken = MemoKeyDown(event); })();
        return taken;
    };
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
}

console::LineEnd TFMain::lineEnd() const
{
    return console::LineEnd(qMax(0, LineEnd_ComboBox->currentIndex()));
}

void TFMain::MemoKeyPress(QChar key)
{
    if (key != QChar(13))
        return;
    const QTextCursor cursor = Memo->textCursor();
    if (cursor.positionInBlock() == 0)
        return;
    QString line = cursor.block().text();
    line = line.mid(typedStart(line));
    const bool atPrompt = console::endsWithPrompt(Serial->lastReceived());
    Serial->writeText(console::lineBytes(line, lineEnd(), atPrompt));
    m_history.add(line);
    // The interpreter echoes the line; the operator sees it already.
    m_rx.lineSent(line.toUtf8(), atPrompt);
}

QTextCursor TFMain::memoInputRange() const
{
    QTextCursor range(Memo->document());
    range.movePosition(QTextCursor::End);
    const QString text = range.block().text();
    range.setPosition(range.block().position() + int(typedStart(text)), QTextCursor::KeepAnchor);
    return range;
}

qsizetype TFMain::typedStart(const QString &line) const
{
    const qsizetype stamp = Memo->stampLength(line);
    const qsizetype prompt = stamp + console::promptLength(line.mid(stamp));
    // MicroPython writes its prompt and, inside a block, the indent after it ("...     "):
    // that indent is the interpreter's, not the operator's. Sent back, it would count as typed
    // spaces that replace the indent, and the block's lines would no longer line up.
    const QString received = Memo->openReceivedText(line);
    if (received.size() > prompt && prompt > stamp && received.mid(prompt).trimmed().isEmpty())
        return received.size();
    return prompt;
}

bool TFMain::MemoKeyDown(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_C) {
        // With a selection Ctrl-C copies, as in any text area.
        if (Memo->textCursor().hasSelection())
            return false;
        Serial->writeText(console::kInterrupt);
        return true;
    }
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_D) {
        Serial->writeText(console::kReboot);
        return true;
    }
    if (mods != Qt::NoModifier || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down))
        return false;
    // Up and Down recall lines only on the last line, where the operator types.
    if (m_history.entries().isEmpty() || Memo->textCursor().block().next().isValid())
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
    Serial->writeText(console::kSoftBoot);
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
    SendCommand(QStringLiteral("run"));
}

void TFMain::stop_ButtonClick()
{
    SendCommand(QStringLiteral("stop"));
}
