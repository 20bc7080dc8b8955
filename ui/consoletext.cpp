#include "consoletext.h"

#include "instrumentmode.h"

#include <utility>

namespace {
bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}
} // namespace

QByteArray console::lineBytes(const QString &line)
{
    return line.toUtf8() + '\n';
}

QStringList console::lineEndNames()
{
    return {QStringLiteral("Auto"), QStringLiteral("LF"), QStringLiteral("CR"),
            QStringLiteral("CR LF")};
}

bool console::endsWithPrompt(const QByteArray &received)
{
    // After a line that opens a block MicroPython indents the next one itself: "...     ".
    qsizetype end = received.size();
    while (end > 0 && received.at(end - 1) == ' ')
        --end;
    if (end == received.size())
        return false;
    const QByteArray head = received.left(end);
    return head.endsWith(">>>") || head.endsWith("...");
}

qsizetype console::promptLength(const QString &line)
{
    if (!line.startsWith(QLatin1String(">>>")) && !line.startsWith(QLatin1String("...")))
        return 0;
    return line.size() > 3 && line.at(3) == QLatin1Char(' ') ? 4 : 3;
}

QString console::withoutPrompt(const QString &line)
{
    return line.mid(promptLength(line));
}

QByteArray console::lineBytes(const QString &line, LineEnd end, bool atPrompt)
{
    if (end == LineEnd::Auto)
        end = atPrompt ? LineEnd::CR : LineEnd::LF;
    QByteArray bytes = line.toUtf8();
    switch (end) {
    case LineEnd::CR:
        return bytes + '\r';
    case LineEnd::CRLF:
        return bytes + "\r\n";
    default:
        return bytes + '\n';
    }
}

void console::ReceivedText::lineSent(const QByteArray &line, bool expectEcho)
{
    m_pendingCr = false;
    m_lineHasText = false;
    m_blanks.clear();
    if (!expectEcho)
        return;
    if (m_echoes.size() >= kMaxEchoes)
        m_echoes.removeFirst();
    m_echoes.append(line);
}

namespace {
enum class EchoMatch
{
    No,
    Partial,
    Whole,
};

// Whether `held` is the echo of `line`: after a prompt or none, and after the indent that
// MicroPython writes itself inside a block (a pasted line brings its own indent as well, and
// the editor echoes it after its own).
EchoMatch matchEcho(const QByteArray &held, const QByteArray &line)
{
    const QByteArray echo = line + "\r\n";
    EchoMatch best = EchoMatch::No;
    for (const QByteArray &prompt : {QByteArray(), QByteArray(">>> "), QByteArray("... ")}) {
        if (held.size() <= prompt.size()) {
            if (prompt.startsWith(held))
                best = EchoMatch::Partial;
            continue;
        }
        if (!held.startsWith(prompt))
            continue;
        const QByteArray rest = held.mid(prompt.size());
        for (qsizetype indent = 0; indent <= rest.size(); ++indent) {
            if (indent > 0 && rest.at(indent - 1) != ' ')
                break;
            const QByteArray tail = rest.mid(indent);
            if (tail == echo)
                return EchoMatch::Whole;
            if (echo.startsWith(tail))
                best = EchoMatch::Partial;
        }
    }
    return best;
}
} // namespace

QString console::ReceivedText::feed(const QByteArray &received)
{
    // A line taken back with backspaces (the question where the instrument is, typed into
    // running code) shows as MicroPython's editor leaves it: gone.
    const QByteArray bytes = withErasuresApplied(received);
    QByteArray shown;
    qsizetype i = 0;
    // An interpreter echoes each line it was sent and ends it with CR LF; a line typed ahead is
    // echoed after the prompt that follows the one before. Anything else ends the wait for
    // echoes, and what was held back is shown after all.
    for (; !m_echoes.isEmpty() && i < bytes.size(); ++i) {
        const QByteArray held = m_held + bytes.at(i);
        const EchoMatch match = matchEcho(held, m_echoes.first());
        if (match == EchoMatch::Whole) {
            m_echoes.removeFirst();
            m_held.clear();
            continue;
        }
        if (match == EchoMatch::Partial) {
            m_held = held;
            continue;
        }
        shown = m_held;
        m_held.clear();
        m_echoes.clear();
        break;
    }
    shown += bytes.mid(i);
    return lines(shown);
}

QString console::ReceivedText::lines(const QByteArray &bytes)
{
    // A character cut between two pieces is decoded whole once its last byte comes.
    const QString text = m_decoder.decode(bytes);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == QLatin1Char('\n'))
                continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_pendingCr = c == QLatin1Char('\r');
            if (m_lineHasText || m_keepBlanks)
                out += QLatin1Char('\n');
            m_lineHasText = false;
            m_blanks.clear();
        } else if (m_keepBlanks) {
            out += c;
            m_lineHasText = true;
        } else if (isBlank(c)) {
            if (m_lineHasText)
                m_blanks += c;
        } else {
            out += m_blanks;
            m_blanks.clear();
            out += c;
            m_lineHasText = true;
        }
    }
    // The open line shows its blanks at once: the operator types after the prompt's space.
    out += m_blanks;
    m_blanks.clear();
    return out;
}

QChar console::forbiddenCharacter(const QString &line)
{
    for (const QChar c : line)
        if ((c.unicode() < 32 && c != QLatin1Char('\t')) || c.unicode() == 127)
            return c;
    return QChar();
}

console::LineQueue::LineQueue(QObject *parent) : QObject(parent)
{
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        const QStringList left = clear();
        if (!left.isEmpty() && dropped)
            dropped(left);
    });
}

void console::LineQueue::append(const QStringList &lines)
{
    m_lines += lines;
    if (!m_wait.isActive())
        m_wait.start(kPromptWaitMs);
}

void console::LineQueue::promptCame()
{
    if (!m_wait.isActive())
        return;
    if (m_lines.isEmpty()) {
        m_wait.stop();
        return;
    }
    const QString line = m_lines.takeFirst();
    m_wait.start(kPromptWaitMs);
    if (show)
        show(line);
    if (write)
        write(line, LineEnd::Auto);
}

QStringList console::LineQueue::clear()
{
    m_wait.stop();
    return std::exchange(m_lines, {});
}

QString console::pasteEndText(qsizetype notSent, const QString &why)
{
    const QString inFlight = QStringLiteral("1 line in flight");
    if (notSent == 0)
        return inFlight + QStringLiteral(": ") + why + QLatin1Char('.');
    return (notSent == 1 ? QStringLiteral("1 line not sent")
                         : QStringLiteral("%1 lines not sent").arg(notSent)) +
           QStringLiteral(" and ") + inFlight + QStringLiteral(": ") + why + QLatin1Char('.');
}

void console::History::add(const QString &line)
{
    m_pos = -1;
    if (line.trimmed().isEmpty() || (!m_entries.isEmpty() && m_entries.last() == line))
        return;
    m_entries.append(line);
    if (m_entries.size() > kMaxEntries)
        m_entries.removeFirst();
}

bool console::History::older(const QString &typed, QString *entry)
{
    if (m_entries.isEmpty() || m_pos == 0)
        return false;
    if (m_pos < 0) {
        m_typed = typed;
        m_pos = m_entries.size() - 1;
    } else {
        --m_pos;
    }
    *entry = m_entries.at(m_pos);
    return true;
}

bool console::History::newer(QString *entry)
{
    if (m_pos < 0)
        return false;
    if (m_pos == m_entries.size() - 1) {
        m_pos = -1;
        *entry = m_typed;
    } else {
        *entry = m_entries.at(++m_pos);
    }
    return true;
}

QString memoEntryText(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}
