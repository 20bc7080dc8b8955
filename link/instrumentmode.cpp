#include "instrumentmode.h"

#include <algorithm>
#include <iterator>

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

QByteArray withErasuresApplied(const QByteArray &bytes)
{
    static const QByteArray kErase = QByteArrayLiteral("\b\x1b[K");
    if (!bytes.contains(kErase))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        if (bytes.at(i) == '\b' && QByteArrayView(bytes).sliced(i).startsWith(kErase)) {
            if (!out.isEmpty() && out.back() != '\n' && out.back() != '\r')
                out.chop(1);
            i += kErase.size();
        } else {
            out.append(bytes.at(i++));
        }
    }
    return out;
}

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
    take(InstrumentMode::CommandLoop);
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

void ModeTracker::sentCode(char c)
{
    // Code that ends MicroPython (sys.exit(), raise SystemExit, machine.soft_reset()) asks for
    // the soft reboot whose banner then counts.
    m_code.append(c);
    if (m_code.size() > 32)
        m_code.remove(0, m_code.size() - 32);
    if (m_code.endsWith("exit(") || m_code.endsWith("SystemExit") || m_code.endsWith("soft_reset("))
        m_rebootAsked = true;
}

void ModeTracker::sentByte(char c)
{
    switch (m_mode) {
    case InstrumentMode::Unknown:
    case InstrumentMode::CommandLoop:
        if (c == '\n') {
            sentLine(m_line);
            m_line.clear();
        } else if (c == kCtrlD) {
            // The command loop takes Ctrl-D as the interpreter does: a soft reboot. Where
            // nobody knows, the banner that follows was at least asked for.
            if (m_mode == InstrumentMode::CommandLoop)
                m_mode = InstrumentMode::Rebooting;
            m_rebootAsked = true;
            m_line.clear();
        } else if (c == kCtrlA && m_mode == InstrumentMode::Unknown) {
            m_rawAsked = true;
        } else if (m_line.size() < kLineKept) {
            m_line.append(c);
        }
        break;
    case InstrumentMode::Prompt:
        // MicroPython's line editor: CR runs the line, LF is ignored, and Ctrl-A, Ctrl-D and
        // Ctrl-E mean raw REPL, soft reboot and paste mode only on an empty line.
        if (c == '\r') {
            m_mode = InstrumentMode::Running;
            m_rawRun = false;
            m_line.clear();
        } else if (c == kCtrlC) {
            m_line.clear();
        } else if ((c == kCtrlA || c == kCtrlE) && m_line.isEmpty()) {
            m_mode = InstrumentMode::Running;
            m_rawRun = false;
            m_rawAsked = c == kCtrlA;
            m_pasting = c == kCtrlE;
        } else if (c == kCtrlD && m_line.isEmpty()) {
            m_mode = InstrumentMode::Rebooting;
            m_rebootAsked = true;
        } else if (c == kCtrlD) {
            // No reboot on a typed line; but should the line be empty after all (an edit this
            // tracker did not follow), the banner that follows was asked for.
            m_rebootAsked = true;
        } else if (c == '\b' || c == 0x7f) {
            if (!m_line.isEmpty())
                m_line.chop(1);
        } else if (c != '\n' && m_line.size() < kLineKept) {
            m_line.append(c);
            sentCode(c);
        }
        break;
    case InstrumentMode::RawRepl:
        if (c == kCtrlD) {
            m_mode = m_rawEmpty ? InstrumentMode::Rebooting : InstrumentMode::Running;
            if (m_rawEmpty)
                m_rebootAsked = true;
            m_rawRun = !m_rawEmpty;
            m_rawEmpty = true;
        } else if (c == kCtrlB) {
            m_mode = InstrumentMode::Running; // its banner and prompt follow
            m_rawRun = false;
        } else if (c == kCtrlC) {
            m_rawEmpty = true;
        } else if (c == kCtrlA) {
            m_rawAsked = true;
        } else {
            m_rawEmpty = false;
            sentCode(c);
        }
        break;
    case InstrumentMode::Running:
        // What runs does not read a Ctrl-D; MicroPython's editor takes it at the next prompt,
        // as a soft reboot on its empty line. Paste mode collects code until its Ctrl-D.
        if (c == kCtrlD && m_pasting) {
            m_pasting = false;
        } else if (c == kCtrlD) {
            m_ctrlDQueued = true;
            m_rebootAsked = true;
        } else if (c == kCtrlC) {
            m_pasting = false; // cancels paste mode, or interrupts
        } else {
            sentCode(c);
        }
        break;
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

void ModeTracker::take(InstrumentMode mode)
{
    m_mode = mode;
    m_line.clear();
    m_rawEmpty = true;
    m_rawAsked = false;
    m_rebootAsked = false;
    m_rawRun = false;
    m_ctrlDQueued = false;
    m_pasting = false;
    m_code.clear();
}

void ModeTracker::received(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // The prompt after a line taken back with backspaces is a prompt again.
    const QByteArray seen = withErasuresApplied(m_tail + bytes);
    struct Mark
    {
        qsizetype end;
        enum Kind
        {
            Reboot,
            RawBanner,
            RawEnd,
            Prompt
        } kind;
    };
    Mark marks[] = {
        {endOfLast(seen, "soft reboot"), Mark::Reboot},
        {endOfLast(seen, "raw REPL; CTRL-B to exit"), Mark::RawBanner},
        {endOfLast(seen, "\x04>"), Mark::RawEnd},
        {promptAtEnd(seen), Mark::Prompt},
    };
    // In the order they came: a soft reboot in the raw REPL comes back to the raw REPL.
    std::sort(std::begin(marks), std::end(marks),
              [](const Mark &a, const Mark &b) { return a.end < b.end; });
    qsizetype keepFrom = qMax<qsizetype>(0, seen.size() - kTailKept);
    for (const Mark &m : marks) {
        if (m.end < 0)
            continue;
        bool counts = false;
        InstrumentMode to = InstrumentMode::Unknown;
        switch (m.kind) {
        case Mark::Reboot:
            counts = m_mode == InstrumentMode::Rebooting || m_rebootAsked;
            to = InstrumentMode::CommandLoop;
            break;
        case Mark::RawBanner:
            counts = m_rawAsked || m_mode == InstrumentMode::RawRepl;
            to = InstrumentMode::RawRepl;
            break;
        case Mark::RawEnd:
            counts = m_mode == InstrumentMode::Running && m_rawRun;
            to = InstrumentMode::RawRepl;
            break;
        case Mark::Prompt:
            counts = true;
            to = InstrumentMode::Prompt;
            break;
        }
        // Whether it counted or not, a banner is read once: the next read must not find it
        // again.
        keepFrom = qMax(keepFrom, m.end);
        if (!counts)
            continue;
        // Where a reboot comes back to the raw REPL, its banner follows; either way the
        // raw REPL's banner after a reboot belongs to it.
        const bool fromReboot = m.kind == Mark::Reboot;
        const bool rebootQueued = m_ctrlDQueued;
        take(to);
        if (fromReboot)
            m_rawAsked = true;
        if (m.kind == Mark::Prompt && rebootQueued) {
            m_mode = InstrumentMode::Rebooting;
            m_rebootAsked = true;
        }
    }
    m_tail = seen.mid(keepFrom);
}
