#include "instrumentmode.h"

namespace {
constexpr char kCtrlA = 0x01;
constexpr char kCtrlB = 0x02;
constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;
constexpr char kCtrlE = 0x05;
// Enough for the longest banner looked for, cut anywhere between two reads.
constexpr qsizetype kTailKept = 64;
constexpr qsizetype kLineKept = 256;

// Where MicroPython's prompt (">>> ", or "... " and the indent it offers) ends `bytes`, at the
// start of a line; -1 when it does not end with one.
qsizetype promptAtEnd(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && bytes.at(end - 1) == ' ')
        --end;
    if (end == bytes.size() || end < 3)
        return -1;
    const QByteArray mark = bytes.mid(end - 3, 3);
    if (mark != ">>>" && mark != "...")
        return -1;
    const qsizetype start = end - 3;
    return start == 0 || bytes.at(start - 1) == '\n' ? bytes.size() : -1;
}

qsizetype endOfLast(const QByteArray &bytes, const QByteArray &what)
{
    const qsizetype at = bytes.lastIndexOf(what);
    return at < 0 ? -1 : at + what.size();
}
} // namespace

QString modeText(InstrumentMode mode)
{
    switch (mode) {
    case InstrumentMode::CommandLoop:
        return QStringLiteral("at its command loop");
    case InstrumentMode::Prompt:
        return QStringLiteral("at MicroPython's prompt");
    case InstrumentMode::RawRepl:
        return QStringLiteral("in MicroPython's raw REPL");
    case InstrumentMode::Running:
        return QStringLiteral("running code in MicroPython");
    case InstrumentMode::Rebooting:
        return QStringLiteral("soft-rebooting");
    case InstrumentMode::Unknown:
        break;
    }
    return QStringLiteral("in a state not known");
}

void ModeTracker::reset()
{
    *this = ModeTracker();
}

void ModeTracker::commandLoopAnswered()
{
    m_mode = InstrumentMode::CommandLoop;
    m_line.clear();
}

void ModeTracker::sent(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (m_blockLeft > 0) {
            --m_blockLeft;
            continue;
        }
        sentByte(c);
    }
}

void ModeTracker::sentByte(char c)
{
    switch (m_mode) {
    case InstrumentMode::Unknown:
    case InstrumentMode::CommandLoop:
        if (c == '\n') {
            sentLine(m_line);
            m_line.clear();
        } else if (c == kCtrlD && m_mode == InstrumentMode::CommandLoop) {
            // The command loop takes Ctrl-D as the interpreter does: a soft reboot.
            m_mode = InstrumentMode::Rebooting;
            m_line.clear();
        } else if (m_line.size() < kLineKept) {
            m_line.append(c);
        }
        break;
    case InstrumentMode::Prompt:
        // MicroPython's line editor: CR runs the line, LF is ignored, and Ctrl-A, Ctrl-D and
        // Ctrl-E mean raw REPL, soft reboot and paste mode only on an empty line.
        if (c == '\r') {
            m_mode = InstrumentMode::Running;
            m_line.clear();
        } else if (c == kCtrlC) {
            m_line.clear();
        } else if ((c == kCtrlA || c == kCtrlE) && m_line.isEmpty()) {
            m_mode = InstrumentMode::Running;
        } else if (c == kCtrlD && m_line.isEmpty()) {
            m_mode = InstrumentMode::Rebooting;
        } else if (c != '\n' && c != kCtrlD && m_line.size() < kLineKept) {
            m_line.append(c);
        }
        break;
    case InstrumentMode::RawRepl:
        if (c == kCtrlD) {
            m_mode = m_rawEmpty ? InstrumentMode::Rebooting : InstrumentMode::Running;
            m_rawEmpty = true;
        } else if (c == kCtrlB) {
            m_mode = InstrumentMode::Running; // its banner and prompt follow
        } else if (c == kCtrlC) {
            m_rawEmpty = true;
        } else if (c != kCtrlA) {
            m_rawEmpty = false;
        }
        break;
    case InstrumentMode::Running:
    case InstrumentMode::Rebooting:
        break;
    }
}

void ModeTracker::sentLine(const QByteArray &line)
{
    // The sample block that follows "binary N" is data, whatever its bytes: a 0x04 in it is
    // no soft reboot.
    if (line.startsWith("binary ")) {
        bool ok = false;
        const qint64 n = line.mid(7).trimmed().toLongLong(&ok);
        if (ok && n > 0)
            m_blockLeft = 2 * n;
        return;
    }
    // On its way to MicroPython's prompt, which says when it is there.
    if (line == "exit")
        m_mode = InstrumentMode::Unknown;
}

void ModeTracker::received(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const QByteArray seen = m_tail + bytes;
    // What came last counts: a soft reboot in the raw REPL comes back to the raw REPL.
    struct Mark
    {
        qsizetype end;
        InstrumentMode mode;
    };
    const Mark marks[] = {
        {endOfLast(seen, "soft reboot"), InstrumentMode::CommandLoop},
        {endOfLast(seen, "raw REPL; CTRL-B to exit"), InstrumentMode::RawRepl},
        {endOfLast(seen, "\x04>"), InstrumentMode::RawRepl},
        {promptAtEnd(seen), InstrumentMode::Prompt},
    };
    const Mark *last = nullptr;
    for (const Mark &m : marks)
        if (m.end >= 0 && (!last || m.end > last->end))
            last = &m;
    qsizetype keepFrom = qMax<qsizetype>(0, seen.size() - kTailKept);
    if (last) {
        m_mode = last->mode;
        m_line.clear();
        m_rawEmpty = true;
        // A banner is taken once: the next read must not find it again.
        keepFrom = qMax(keepFrom, last->end);
    }
    m_tail = seen.mid(keepFrom);
}
