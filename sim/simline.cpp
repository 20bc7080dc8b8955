// The device's side of the pseudo-terminal: its lifetime, and the loop that reads, answers,
// floods, stalls and vanishes as the options say.
#include "siminstrument.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Bytes for MicroPython that its Node process has not taken yet, beyond which the line is left
// unread.
constexpr qsizetype kInterpreterBacklog = 1 << 20;
// What the interpreter printed and the line has not taken yet, at most (see run()).
constexpr qsizetype kOutputBacklog = 64 * 1024;
} // namespace

QElapsedTimer &SimInstrument::monoClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

SimInstrument::SimInstrument() : SimInstrument(Options()) {}

SimInstrument::SimInstrument(Options options) : m_options(std::move(options)) {}

SimInstrument::~SimInstrument()
{
    stop();
}

bool SimInstrument::start()
{
    // A device that comes back starts afresh, as after a power cycle.
    m_line.clear();
    m_binaryRemaining = 0;
    m_binary.clear();
    m_stallUntil = -1;
    m_interpreter = m_options.atPrompt;
    // Close-on-exec, all of them: an interpreter process must not keep the device alive.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(qt_error_string(errno));
        closeFds();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    // Holding the slave open keeps the master readable while the program has the port closed.
    m_slaveHold = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_slavePath, qt_error_string(errno));
        closeFds();
        return false;
    }
    termios tio{};
    ::tcgetattr(m_slaveHold, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slaveHold, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        closeFds();
        return false;
    }
    if (!m_options.linkPath.isEmpty()) {
        QFile::remove(m_options.linkPath);
        if (!QFile::link(m_slavePath, m_options.linkPath)) {
            m_error = QStringLiteral("cannot create the link %1").arg(m_options.linkPath);
            closeFds();
            return false;
        }
        m_linkMade = true;
    }
    for (const QString &extra : m_options.extraLinks) {
        QFile::remove(extra);
        QFile::link(m_slavePath, extra);
    }
    // Back after an unplug: the instrument starts afresh, but its files (in its flash) stay.
    if (m_interpreterFd >= 0)
        powerCycleInterpreter();
    else
        startInterpreter();
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SimInstrument::stop()
{
    if (m_running.exchange(false) && m_wakePipe[1] >= 0) {
        const char c = 'q';
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (!m_keepInterpreter)
        stopInterpreter();
    closeFds();
}

void SimInstrument::vanish()
{
    m_keepInterpreter = true;
    stop();
    m_keepInterpreter = false;
}

bool SimInstrument::replug(int awayMs)
{
    vanish();
    ::usleep(useconds_t(awayMs) * 1000);
    return start();
}

void SimInstrument::closeFds()
{
    // Once only: a later simulator may have placed its own link at the same path.
    if (m_linkMade.exchange(false)) {
        QFile::remove(m_options.linkPath);
        for (const QString &extra : m_options.extraLinks)
            QFile::remove(extra);
    }
    for (int *fd : {&m_master, &m_slaveHold, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QByteArray SimInstrument::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void SimInstrument::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_events.clear();
}

QStringList SimInstrument::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void SimInstrument::typeOnLine(const QByteArray &bytes)
{
    // The slave side held open is the line's other end: what is written there arrives here.
    if (m_slaveHold >= 0) [[maybe_unused]]
        auto n = ::write(m_slaveHold, bytes.constData(), size_t(bytes.size()));
}

void SimInstrument::send(const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingOut.append(bytes);
    }
    if (m_wakePipe[1] >= 0) {
        const char c = 'w';
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }
}

void SimInstrument::setReplyDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_options.replyDelayMs = ms;
}

void SimInstrument::addEvent(const QString &text)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.append(text);
    }
    if (onEvent)
        onEvent(text);
}

void SimInstrument::reply(const QByteArray &bytes)
{
    if (m_options.silent)
        return;
    std::lock_guard lock(m_mutex);
    if (m_options.replyDelayMs > 0)
        m_scheduled.emplace_back(monoClock().elapsed() + m_options.replyDelayMs, bytes);
    else
        m_pendingOut.append(bytes);
}

void SimInstrument::run()
{
    // A real instrument answers from its own processor, whatever the host is busy with; the
    // program's fixed waits (the scan's reads, a Tab's answer) are made for that. Where the
    // system allows it, this line runs at a raised priority so that a loaded machine (a build
    // beside the tests) does not make it answer late.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), kLineNice);
    const qint64 startedAt = monoClock().elapsed();
    qint64 floodSent = 0;
    int floodLine = 0;
    // A slow reader takes what its line moves and leaves the rest there. The line keeps its pace
    // on the clock, not from one wake-up to the next: on a busy machine this thread wakes late,
    // and a real line would have moved those bytes meanwhile (up to kPaceCatchUpMs of them; a
    // line that stood idle moves no faster for it).
    constexpr qint64 kPaceCatchUpMs = 500;
    const qint64 rate = m_options.readBytesPerSec;
    qint64 paceUs = startedAt * 1000; // the line's clock: how far its bytes have moved
    // Pieces of 10 ms of the line at the least, as a UART's FIFO hands them on.
    char buf[8192];
    const qint64 readPiece = rate > 0 ? qBound<qint64>(1, rate / 100, sizeof buf) : 1;
    qint64 allowed = sizeof buf;
    bool inputSeen = false; // the last look at the line found bytes waiting
    while (m_running) {
        const qint64 now = monoClock().elapsed();
        if (m_options.vanishAfterMs > 0 && now - startedAt >= m_options.vanishAfterMs) {
            addEvent(QStringLiteral("vanished"));
            m_running = false;
            closeFds();
            return;
        }
        int timeout = 50;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
                if (it->first <= now) {
                    m_pendingOut.append(it->second);
                    it = m_scheduled.erase(it);
                } else {
                    timeout = int(qMin<qint64>(timeout, it->first - now));
                    ++it;
                }
            }
            if (m_options.floodBytesPerSec > 0) {
                const qint64 due = (now - startedAt) * m_options.floodBytesPerSec / 1000;
                while (floodSent < due && m_pendingOut.size() < 65536) {
                    const QByteArray line =
                        "flood line " + QByteArray::number(++floodLine) + "\r\n";
                    m_pendingOut.append(line);
                    floodSent += line.size();
                }
                timeout = qMin(timeout, 5);
            }
        }
        if (m_options.vanishAfterMs > 0)
            timeout = int(
                qMax<qint64>(0, qMin<qint64>(timeout, startedAt + m_options.vanishAfterMs - now)));

        if (rate > 0) {
            paceUs = qMax(paceUs, (now - kPaceCatchUpMs) * 1000);
            allowed = qMin<qint64>((now * 1000 - paceUs) * rate / 1'000'000, sizeof buf);
        }
        const bool canRead = allowed >= readPiece;

        bool wantWrite;
        qsizetype pendingOut;
        {
            std::lock_guard lock(m_mutex);
            wantWrite = !m_pendingOut.isEmpty();
            pendingOut = m_pendingOut.size();
        }
        // The instrument's USB line holds a printing program back while the program on the
        // other end does not read: the interpreter's output is taken only while the line moves,
        // so that what it prints (and a Ctrl-C's answer behind it) is never more than this far
        // behind.
        const bool takeOutput = pendingOut < kOutputBacklog;
        // A device that is busy elsewhere leaves the bytes in the line's buffer; so does one
        // whose interpreter has not taken what came before, or that is going through a soft
        // reset.
        bool lineOpen = now - startedAt >= m_options.readAfterMs && !m_awaitingReturn &&
                        !m_awaitingPowerUp && m_toInterpreter.size() < kInterpreterBacklog;
        if (m_stallUntil >= 0) {
            lineOpen = lineOpen && now >= m_stallUntil;
            timeout = int(qMax<qint64>(1, qMin<qint64>(timeout, m_stallUntil - now)));
        }
        const bool reading = canRead && lineOpen;
        if (!reading)
            timeout = qMin(timeout, 5);
        pollfd fds[3] = {
            {m_master, short((reading ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
            {m_wakePipe[0], POLLIN, 0},
            {m_interpreterFd,
             short((takeOutput ? POLLIN : 0) | (m_toInterpreter.isEmpty() ? 0 : POLLOUT)), 0}};
        const int r = ::poll(fds, 3, timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) [[maybe_unused]]
            auto n = ::read(m_wakePipe[0], buf, sizeof buf);
        // An idle or held line moves nothing meanwhile: there are no bytes to make up for.
        const bool arrived = reading && (fds[0].revents & POLLIN);
        const qint64 lookedUs = monoClock().elapsed() * 1000;
        if (rate > 0 && (!lineOpen || (canRead && !arrived)))
            paceUs = lookedUs;
        const bool firstAfterIdle = arrived && !inputSeen;
        if (reading)
            inputSeen = arrived;
        if (arrived) {
            size_t want = size_t(allowed);
            if (m_options.stallAfterBytes > 0 && m_stallUntil < 0) {
                const qsizetype have = received().size();
                want = size_t(qBound<qsizetype>(1, m_options.stallAfterBytes - have, want));
            }
            const ssize_t n = ::read(m_master, buf, want);
            // Bytes that come to an idle line start its clock when they come, not when it was
            // last looked at before the wait.
            if (n > 0 && rate > 0)
                paceUs = qMax(paceUs + n * 1'000'000 / rate, firstAfterIdle ? lookedUs : 0);
            if (n > 0) {
                qsizetype total;
                {
                    std::lock_guard lock(m_mutex);
                    m_received.append(buf, n);
                    total = m_received.size();
                }
                handleInput(buf, size_t(n));
                if (m_options.stallAfterBytes > 0 && m_stallUntil < 0 &&
                    total >= m_options.stallAfterBytes) {
                    addEvent(QStringLiteral("stalled"));
                    m_stallUntil = monoClock().elapsed() + m_options.stallMs;
                }
                if (m_options.vanishAfterBytes > 0 && total >= m_options.vanishAfterBytes) {
                    addEvent(QStringLiteral("vanished"));
                    m_running = false;
                    closeFds();
                    return;
                }
            }
        }
        if (m_interpreterFd >= 0 && (takeOutput || (fds[2].revents & (POLLHUP | POLLERR))) &&
            (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(m_interpreterFd, buf, sizeof buf);
            if (n > 0) {
                fromInterpreter(buf, size_t(n));
            } else if (n == 0 || errno != EAGAIN) {
                // The interpreter has gone: the REPL echoes from now on.
                stopInterpreter();
                addEvent(QStringLiteral("interpreter ended"));
            }
        }
        if (m_interpreterFd >= 0 && (fds[2].revents & POLLOUT))
            toInterpreter(QByteArray());
        if (fds[0].revents & POLLOUT) {
            std::lock_guard lock(m_mutex);
            const ssize_t n =
                ::write(m_master, m_pendingOut.constData(), size_t(m_pendingOut.size()));
            if (n > 0)
                m_pendingOut.remove(0, n);
        }
    }
}
