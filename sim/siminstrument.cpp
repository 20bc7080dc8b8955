/*
 * Plays the instrument on a pseudo-terminal. start() opens the terminal, places the links, starts
 * MicroPython where it is available and leaves the rest to run() on its own thread. run() polls
 * the terminal, a wake pipe and the interpreter's socket; what arrives goes through handleInput()
 * to the command loop or the REPL, and answers return through reply() to m_pendingOut, or to
 * m_scheduled when they are to be late. These queues, the received bytes and the events are shared
 * with calling threads under m_mutex. stop() joins the thread before it closes what run() uses.
 */
#include "siminstrument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {
// One clock for all due times, in milliseconds since its first use, so that times taken in
// different methods can be compared. Setting the system's clock does not move it.
QElapsedTimer &monoClock()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// MicroPython's REPL on the bytes of standard input, its output on standard output. Its own
// banner and first prompt are left out: the instrument prints its own on "exit". `moduleDir`
// is set in front of this text; it is not passed as an argument, since the package runs its
// own command-line REPL when it finds its folder named there.
constexpr char kReplScript[] = R"js(
import path from "node:path";
import { pathToFileURL } from "node:url";
const entry = path.join(moduleDir, "node_modules", "@micropython",
                        "micropython-webassembly-pyscript", "micropython.mjs");
const { loadMicroPython } = await import(pathToFileURL(entry).href);
let shown = false;
const mp = await loadMicroPython({
    stdout: (data) => { if (shown) process.stdout.write(Buffer.from(data)); },
    linebuffer: false,
});
mp.replInit();
shown = true;
let queue = Promise.resolve();
process.stdin.on("data", (piece) => {
    queue = queue.then(async () => {
        for (const byte of piece)
            await mp.replProcessCharWithAsyncify(byte);
    });
});
process.stdin.on("end", () => queue.then(() => process.exit(0)));
)js";

// The same path that kReplScript joins from moduleDir; the two must change together, or the check
// would pass for a file the script does not import.
QString micropythonEntry(const QString &dir)
{
    return dir + QStringLiteral("/node_modules/@micropython/micropython-webassembly-pyscript/"
                                "micropython.mjs");
}

QString printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = quint8(c);
        if (u >= 32 && u < 127)
            out.append(QLatin1Char(c));
        else
            out.append(QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0')));
    }
    return out;
}
} // namespace

SimInstrument::SimInstrument() : SimInstrument(Options()) {}

SimInstrument::SimInstrument(Options options) : m_options(std::move(options)) {}

SimInstrument::~SimInstrument()
{
    stop();
}

// Gives the reason why MicroPython cannot run, or an empty text when it can. Both the command line
// and startInterpreter() ask here, so they agree on when the REPL merely echoes.
QString SimInstrument::micropythonMissing(const QString &node, const QString &micropythonDir)
{
    if (node.isEmpty() || !QFileInfo(node).isExecutable())
        return QStringLiteral("no Node (node) to run MicroPython");
    if (micropythonDir.isEmpty() || !QFileInfo::exists(micropythonEntry(micropythonDir)))
        return QStringLiteral(
                   "no MicroPython package in %1 (scripts/micropython.sh %1 installs it)")
            .arg(micropythonDir.isEmpty() ? QStringLiteral("DIR") : micropythonDir);
    return QString();
}

void SimInstrument::startInterpreter()
{
    // Neither this nor a failure below is reported as an error: the simulator goes on, and its
    // REPL echoes.
    if (!micropythonMissing(m_options.node, m_options.micropythonDir).isEmpty())
        return;
    // One socket pair serves as both input and output of the process: sv[1] becomes its
    // descriptors 0 and 1, and sv[0] stays here. Our copy of sv[1] is closed after the spawn, as
    // the end of the process would otherwise not read as end of file.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    // Written as JSON so that quotes and backslashes in the folder name are escaped for
    // JavaScript. A JSON document needs an array or object around the text, hence ["/a/b"][0].
    const QByteArray script =
        "const moduleDir = " +
        QJsonDocument(QJsonArray{m_options.micropythonDir}).toJson(QJsonDocument::Compact) +
        "[0];\n" + kReplScript;
    const QByteArray node = QFile::encodeName(m_options.node);
    // The pointers lead into `node` and `script`, which have to live until the spawn has returned.
    char *argv[] = {const_cast<char *>(node.constData()), const_cast<char *>("--input-type=module"),
                    const_cast<char *>("-e"), const_cast<char *>(script.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, while the original sockets close when
    // Node starts.
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    pid_t pid = -1;
    // posix_spawn() returns the error number itself, with 0 for success.
    const int r = ::posix_spawn(&pid, node.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (r != 0) {
        ::close(sv[0]);
        return;
    }
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    m_interpreterFd = sv[0];
    m_interpreterPid = pid;
}

// Ends the process and waits for it, so that no zombie stays behind; the caller is held until the
// process is gone. Both members are reset, which makes a second call do nothing.
void SimInstrument::stopInterpreter()
{
    if (m_interpreterFd >= 0)
        ::close(m_interpreterFd);
    m_interpreterFd = -1;
    // Bytes that were not sent yet must not reach the next interpreter.
    m_toInterpreter.clear();
    if (m_interpreterPid > 0) {
        ::kill(pid_t(m_interpreterPid), SIGTERM);
        ::waitpid(pid_t(m_interpreterPid), nullptr, 0);
    }
    m_interpreterPid = -1;
}

// Appends first and sends from the front, so bytes keep their order when the socket is full. run()
// calls it with nothing to add once the socket takes more.
void SimInstrument::toInterpreter(const QByteArray &bytes)
{
    m_toInterpreter.append(bytes);
    while (m_interpreterFd >= 0 && !m_toInterpreter.isEmpty()) {
        // MSG_NOSIGNAL turns a write to an ended process into an error; the signal would end the
        // whole simulator.
        const ssize_t n = ::send(m_interpreterFd, m_toInterpreter.constData(),
                                 size_t(m_toInterpreter.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return; // full: the poll loop sends the rest
        // The socket may take a part: of 10 bytes with 4 taken, 6 stay for the next turn.
        m_toInterpreter.remove(0, n);
    }
}

// Failures before the thread starts set m_error, close what was opened and return false. The
// received bytes and the events are kept from an earlier run, so a replug adds to them.
bool SimInstrument::start()
{
    // A device that comes back starts afresh, as after a power cycle.
    m_line.clear();
    // Left over from an unfinished block, this count would swallow the first commands as samples.
    m_binaryRemaining = 0;
    m_binary.clear();
    // -1 means that no stall has begun since this start.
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
    // Raw mode belongs to the terminal and not to one descriptor, so it holds for the program that
    // opens the port as well. Without it the terminal would echo the simulator's output back to it
    // and change line ends. The master is then made non-blocking, so that a full terminal does not
    // hold up run().
    termios tio{};
    ::tcgetattr(m_slaveHold, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slaveHold, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Lets send() and stop() end a poll() that is waiting in run().
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        closeFds();
        return false;
    }
    if (!m_options.linkPath.isEmpty()) {
        // QFile::link() does not replace an existing file, so a link left from an earlier run has
        // to go first.
        QFile::remove(m_options.linkPath);
        if (!QFile::link(m_slavePath, m_options.linkPath)) {
            m_error = QStringLiteral("cannot create the link %1").arg(m_options.linkPath);
            closeFds();
            return false;
        }
        m_linkMade = true;
    }
    // Unlike the main link, a further link that cannot be made does not fail the start.
    for (const QString &extra : m_options.extraLinks) {
        QFile::remove(extra);
        QFile::link(m_slavePath, extra);
    }
    startInterpreter();
    // Set before the thread starts, as run() would otherwise see false and return at once.
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

// May be called again, and also after run() has ended by itself. It must not be called on the
// simulator's own thread, for example from onEvent, since a thread cannot join itself.
void SimInstrument::stop()
{
    // The exchange lets one caller write the wake byte. After a vanish the flag is already false,
    // but the thread still has to be joined below.
    if (m_running.exchange(false) && m_wakePipe[1] >= 0) {
        const char c = 'q';
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // run() uses the interpreter and the descriptors without a lock, so both wait until the thread
    // has been joined.
    stopInterpreter();
    closeFds();
}

// Closing the master is what the program sees as a hang-up of its port.
void SimInstrument::vanish()
{
    stop();
}

// Holds the caller for the whole time away. The device comes back on a newly opened terminal, and
// the links are placed again to lead to it; on failure it stays stopped and m_error has the
// reason.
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
    // Descriptors set to -1 are passed over by the next call, so run() and stop() can both come
    // here.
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

// The limits for stalling and vanishing count the bytes held in m_received, so this starts their
// count again as well: with a limit of 1000, clearing after 900 bytes allows 1000 more.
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

// Goes out as it is, even when replies are silent or delayed. The byte in the pipe wakes run(),
// which might otherwise wait up to 50 ms before it sees the new output.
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

// Replies that are already scheduled keep their time.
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
    // Called after the lock is released, so the callback may itself call events() or received().
    // It runs on the thread that added the event, which is run()'s for everything the instrument
    // does.
    if (onEvent)
        onEvent(text);
}

void SimInstrument::reply(const QByteArray &bytes)
{
    if (m_options.silent)
        return;
    std::lock_guard lock(m_mutex);
    // The entry holds the moment it is due: with a delay of 200 at clock 1000, run() moves it to
    // m_pendingOut at 1200 or soon after.
    if (m_options.replyDelayMs > 0)
        m_scheduled.emplace_back(monoClock().elapsed() + m_options.replyDelayMs, bytes);
    else
        m_pendingOut.append(bytes);
}

void SimInstrument::run()
{
    const qint64 startedAt = monoClock().elapsed();
    qint64 floodSent = 0;
    int floodLine = 0;
    // A slow reader takes small pieces at its pace and leaves the rest in the line.
    const qint64 readPiece =
        m_options.readBytesPerSec > 0 ? qMax(1, m_options.readBytesPerSec / 100) : 8192;
    // At 11520 bytes per second a piece is 115 bytes, about a hundredth of a second's worth.
    qint64 nextReadAt = 0;
    char buf[8192];
    while (m_running) {
        const qint64 now = monoClock().elapsed();
        // With m_running false, a later stop() writes no wake byte and only joins and tidies up.
        if (m_options.vanishAfterMs > 0 && now - startedAt >= m_options.vanishAfterMs) {
            addEvent(QStringLiteral("vanished"));
            m_running = false;
            closeFds();
            return;
        }
        // The longest wait; the steps below shorten it for whatever is due sooner.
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
                // 250 ms at 1000 bytes per second make 250 bytes due. Whole lines are sent, and
                // floodSent counts what goes beyond, which evens out in later rounds. The cap on
                // m_pendingOut keeps it from growing without end when nobody reads the port.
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

        const bool canRead = now >= nextReadAt;
        if (!canRead)
            timeout = int(qMin<qint64>(timeout, nextReadAt - now));

        bool wantWrite;
        {
            std::lock_guard lock(m_mutex);
            // Output is polled for only when there is some, since an idle terminal is writable and
            // poll() would return at once every time.
            wantWrite = !m_pendingOut.isEmpty();
        }
        // A device that is busy elsewhere leaves the bytes in the line's buffer.
        bool reading = canRead && now - startedAt >= m_options.readAfterMs;
        // m_stallUntil keeps its value after the stall, so there is one stall for each start. The
        // lower bound of 1 matters once that time has passed: the difference is then negative, and
        // poll() would wait without limit.
        if (m_stallUntil >= 0) {
            reading = reading && now >= m_stallUntil;
            timeout = int(qMax<qint64>(1, qMin<qint64>(timeout, m_stallUntil - now)));
        }
        if (!reading)
            timeout = qMin(timeout, 5);
        // poll() ignores a negative descriptor, so this also works without an interpreter.
        pollfd fds[3] = {
            {m_master, short((reading ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0},
            {m_wakePipe[0], POLLIN, 0},
            {m_interpreterFd, short(POLLIN | (m_toInterpreter.isEmpty() ? 0 : POLLOUT)), 0}};
        const int r = ::poll(fds, 3, timeout);
        // A signal may interrupt poll(); revents is then still 0, and the round passes with
        // nothing to do.
        if (r < 0 && errno != EINTR)
            break;
        // The byte's value does not matter; one read takes the wake-ups that have gathered.
        if (fds[1].revents & POLLIN) [[maybe_unused]]
            auto n = ::read(m_wakePipe[0], buf, sizeof buf);
        if (reading && (fds[0].revents & POLLIN)) {
            size_t want = size_t(readPiece);
            if (m_options.stallAfterBytes > 0 && m_stallUntil < 0) {
                const qsizetype have = received().size();
                // Ends the read at the limit: with 900 bytes held and a stall at 1000, at most 100
                // are taken and the rest waits in the terminal.
                want = size_t(qBound<qsizetype>(1, m_options.stallAfterBytes - have, want));
            }
            const ssize_t n = ::read(m_master, buf, want);
            // 115 bytes at 11520 per second put the next read off by 115 * 1000 / 11520 = 9 ms.
            if (n > 0 && m_options.readBytesPerSec > 0)
                nextReadAt = monoClock().elapsed() + n * 1000 / m_options.readBytesPerSec;
            if (n > 0) {
                qsizetype total;
                {
                    std::lock_guard lock(m_mutex);
                    m_received.append(buf, n);
                    total = m_received.size();
                }
                // Called without the lock, as the replies and events it makes take m_mutex
                // themselves.
                handleInput(buf, size_t(n));
                if (m_options.stallAfterBytes > 0 && m_stallUntil < 0 &&
                    total >= m_options.stallAfterBytes) {
                    addEvent(QStringLiteral("stalled"));
                    m_stallUntil = monoClock().elapsed() + m_options.stallMs;
                }
                // Tested after the bytes were handled, so their events are recorded, but replies
                // still in the queue are not written any more.
                if (m_options.vanishAfterBytes > 0 && total >= m_options.vanishAfterBytes) {
                    addEvent(QStringLiteral("vanished"));
                    m_running = false;
                    closeFds();
                    return;
                }
            }
        }
        // handleInput() above may have replaced the interpreter since the poll, so revents can
        // belong to the old socket. The new one does not block and gives EAGAIN, which is passed
        // over.
        if (m_interpreterFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(m_interpreterFd, buf, sizeof buf);
            if (n > 0) {
                // The WebAssembly port ends printed lines with LF alone; the instrument's
                // interpreter, as every MicroPython on a serial line, with CR LF.
                QByteArray out;
                // "a\nb" becomes "a\r\nb", and "\r\n" stays. m_interpreterLast outlives the read,
                // so a CR at the end of one piece and an LF at the start of the next are still
                // taken as a pair.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == '\n' && m_interpreterLast != '\r')
                        out.append('\r');
                    out.append(buf[i]);
                    m_interpreterLast = buf[i];
                }
                reply(out);
            } else if (n == 0 || errno != EAGAIN) {
                // The interpreter has gone: the REPL echoes from now on.
                stopInterpreter();
                addEvent(QStringLiteral("interpreter ended"));
            }
        }
        if (m_interpreterFd >= 0 && (fds[2].revents & POLLOUT))
            toInterpreter(QByteArray());
        if (fds[0].revents & POLLOUT) {
            // The lock keeps send() from changing the buffer during the write, which is short
            // because the master does not block.
            std::lock_guard lock(m_mutex);
            const ssize_t n =
                ::write(m_master, m_pendingOut.constData(), size_t(m_pendingOut.size()));
            if (n > 0)
                m_pendingOut.remove(0, n);
        }
    }
}

// Sorts each byte by the current state: a sample block comes first, then the REPL, then control
// characters and lines. The state lives in members, so commands may be split over reads at any
// point.
void SimInstrument::handleInput(const char *data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (m_binaryRemaining > 0) {
            m_binary.append(c);
            if (--m_binaryRemaining == 0) {
                QStringList first;
                for (int s = 0; s + 1 < m_binary.size() && s < 16; s += 2)
                    first.append(
                        QString::number((quint8(m_binary[s]) << 8) | quint8(m_binary[s + 1])));
                addEvent(QStringLiteral("binary block: %1 samples, %2 bytes, first: %3")
                             .arg(m_binary.size() / 2)
                             .arg(m_binary.size())
                             .arg(first.join(QLatin1Char(' '))));
                m_binary.clear();
            }
            continue;
        }
        // Stands before the tests for Ctrl-C and Ctrl-D, which the REPL answers in its own way.
        if (m_interpreter) {
            handleInterpreterChar(c);
            continue;
        }
        if (c == 0x03) {
            m_line.clear();
            addEvent(QStringLiteral("interrupt"));
            continue;
        }
        if (c == 0x04) {
            m_line.clear();
            addEvent(QStringLiteral("soft reboot"));
            reply("MPY: soft reboot\r\n" + m_options.model + " ready\r\n");
            continue;
        }
        if (c == '\n') {
            // Copied before m_line is emptied for the next command.
            const QByteArray line = m_line;
            m_line.clear();
            handleLine(line);
        } else {
            m_line.append(c);
        }
    }
}

void SimInstrument::handleLine(const QByteArray &line)
{
    // A line without a blank is its own first word.
    const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
    if (line.startsWith("load_wfm")) {
        // Returns before the line itself is recorded as an event, which would hold the whole
        // waveform.
        const QByteArray digits = line.mid(8);
        addEvent(QStringLiteral("load_wfm: %1 hex digits, first: %2")
                     .arg(digits.size())
                     .arg(QString::fromLatin1(digits.left(12))));
        return;
    }
    addEvent(printable(line));
    if (line == "get_model") {
        if (m_options.modelAfterBlanksMs > 0 && !m_options.silent) {
            reply("  \r\n");
            // The blank line goes out first and the model follows after the set time; reply()
            // locks m_mutex, so the lock here has to come after it.
            std::lock_guard lock(m_mutex);
            m_scheduled.emplace_back(monoClock().elapsed() + m_options.modelAfterBlanksMs,
                                     m_options.model + "\r\n");
        } else {
            reply(m_options.model + "\r\n");
        }
    } else if (line == "get_sn") {
        reply(m_options.serialNumber + "\r\n");
    } else if (word == "setup") {
        reply(m_options.setupReply + "\r\n");
    } else if (word == "binary") {
        bool ok = false;
        const qint64 n = line.mid(7).trimmed().toLongLong(&ok);
        if (ok && n > 0) {
            // From the next byte on, handleInput() collects samples until this count is used up.
            m_binaryRemaining = 2 * n;
            m_binary.clear();
        }
    } else if (line == "Toggle") {
        reply("Toggling\r\n");
    } else if (line == "Stop Toggling") {
        reply("Toggling stopped\r\n");
    } else if (line == "exit") {
        // Lasts until Ctrl-D brings the command loop back, or until the next start().
        m_interpreter = true;
        reply("MicroPython on " + m_options.model + "\r\n>>> ");
    }
}

namespace {
// A line that opens a block: the interpreter asks for more with "... " until an empty line.
bool opensBlock(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    const QByteArray word = t.left(t.indexOf(' ') < 0 ? t.size() : t.indexOf(' '));
    static const QList<QByteArray> compound = {"if", "while", "for", "def", "class", "try", "with"};
    // "for i in x: f(i)" opens a block by its first word, "try: f()" by that word without its
    // colon, and "else:" by the colon at its end.
    return t.endsWith(':') || compound.contains(word.endsWith(':') ? word.chopped(1) : word);
}
} // namespace

// With a MicroPython process the characters are passed on, and m_line is kept just for the events.
// Without one, this is a small imitation that echoes, prompts and follows blocks but runs nothing.
void SimInstrument::handleInterpreterChar(char c)
{
    if (m_interpreterFd >= 0) {
        // Ctrl-D is not passed on; the process is replaced instead.
        if (c == 0x04) {
            // A soft reboot starts a fresh interpreter and goes back to the command loop.
            m_interpreter = false;
            m_line.clear();
            stopInterpreter();
            startInterpreter();
            addEvent(QStringLiteral("soft reboot"));
            reply("MPY: soft reboot\r\n" + m_options.model + " ready\r\n");
            return;
        }
        if (c == 0x03) {
            m_line.clear();
            addEvent(QStringLiteral("interrupt"));
        } else if (c == '\r') {
            addEvent(QStringLiteral(">>> ") + printable(m_line));
            m_line.clear();
        } else if (c != '\n') {
            m_line.append(c);
        }
        // LF is passed on too, though it is left out of the recorded line.
        toInterpreter(QByteArray(1, c));
        return;
    }
    if (m_looping) {
        // A running program leaves the keyboard alone, save Ctrl-C.
        if (c == 0x03) {
            m_looping = false;
            addEvent(QStringLiteral("interrupt"));
            reply("Traceback (most recent call last):\r\n"
                  "  File \"<stdin>\", line 2, in <module>\r\n"
                  "KeyboardInterrupt: \r\n>>> ");
        }
        return;
    }
    if (c == 0x03) {
        m_line.clear();
        m_block.clear();
        addEvent(QStringLiteral("interrupt"));
        reply("\r\n>>> ");
        return;
    }
    if (c == 0x04) {
        m_interpreter = false;
        m_line.clear();
        m_block.clear();
        addEvent(QStringLiteral("soft reboot"));
        reply("MPY: soft reboot\r\n" + m_options.model + " ready\r\n");
        return;
    }
    // MicroPython's REPL runs a line on CR and ignores LF.
    if (c == '\n')
        return;
    // The sender sees what it types because each character is sent back.
    if (c != '\r') {
        m_line.append(c);
        reply(QByteArray(1, c));
        return;
    }
    const QByteArray line = m_line;
    m_line.clear();
    reply("\r\n");
    addEvent(QString::fromLatin1(m_block.isEmpty() ? ">>> " : "... ") + printable(line));
    if (m_block.isEmpty() && !opensBlock(line)) {
        reply(">>> ");
        return;
    }
    // An empty m_block here means that the line opens a block; inside one, a line with text
    // continues it and a blank line ends it.
    if (m_block.isEmpty() || !line.trimmed().isEmpty()) {
        m_block.append(line);
        reply("... ");
        return;
    }
    // The first line alone decides: after "while True:" no prompt comes until Ctrl-C, while other
    // blocks count as finished at once.
    const bool loops = m_block.first().trimmed().startsWith("while True");
    m_block.clear();
    if (loops) {
        m_looping = true;
        addEvent(QStringLiteral("running"));
    } else {
        reply(">>> ");
    }
}
