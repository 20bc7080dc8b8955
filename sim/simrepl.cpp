// The interpreter after "exit": an echo of typed lines, or the real MicroPython in a Node
// process of its own (simrepl.mjs, which tells how the two sides talk).
#include "siminstrument.h"
#include "simrepl_js.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// The raw-paste window the interpreter offers ("R\x01\x80\x00\x01").
constexpr int kRawPasteWindow = 128;

QString micropythonEntry(const QString &dir)
{
    return dir + QStringLiteral("/node_modules/@micropython/micropython-webassembly-pyscript/"
                                "micropython.mjs");
}
} // namespace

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
    if (!micropythonMissing(m_options.node, m_options.micropythonDir).isEmpty())
        return;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    // The folder is not passed as an argument: the package runs its own command-line REPL when
    // it finds its folder named there.
    const char *rawPaste = m_options.rawPaste == RawPaste::Refuse   ? "refuse"
                           : m_options.rawPaste == RawPaste::Ignore ? "ignore"
                                                                    : "offer";
    const QByteArray script =
        "const moduleDir = " +
        QJsonDocument(QJsonArray{m_options.micropythonDir}).toJson(QJsonDocument::Compact) +
        "[0];\nconst rawPaste = \"" + rawPaste + "\";\n" + kReplScript;
    const QByteArray node = QFile::encodeName(m_options.node);
    char *argv[] = {const_cast<char *>(node.constData()), const_cast<char *>("--input-type=module"),
                    const_cast<char *>("-e"), const_cast<char *>(script.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
    pid_t pid = -1;
    // The interpreter is the instrument's own processor: the child takes the raised priority
    // from the thread that starts it (where the system allows one), and that thread goes back.
    const pid_t thread = ::gettid();
    const int niceBefore = ::getpriority(PRIO_PROCESS, id_t(thread));
    ::setpriority(PRIO_PROCESS, id_t(thread), kInterpreterNice);
    const int r = ::posix_spawn(&pid, node.constData(), &actions, nullptr, argv, environ);
    ::setpriority(PRIO_PROCESS, id_t(thread), niceBefore);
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

void SimInstrument::stopInterpreter()
{
    if (m_interpreterFd >= 0)
        ::close(m_interpreterFd);
    m_interpreterFd = -1;
    m_toInterpreter.clear();
    m_fromInterpreter.clear();
    m_awaitingReturn = false;
    m_awaitingPowerUp = false;
    m_pasteLeft = 0;
    if (m_interpreterPid > 0) {
        ::kill(pid_t(m_interpreterPid), SIGTERM);
        ::waitpid(pid_t(m_interpreterPid), nullptr, 0);
    }
    m_interpreterPid = -1;
}

void SimInstrument::toInterpreter(const QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        char head[5] = {'D'};
        qToLittleEndian(quint32(bytes.size()), head + 1);
        m_toInterpreter.append(head, 5);
        m_toInterpreter.append(bytes);
    }
    while (m_interpreterFd >= 0 && !m_toInterpreter.isEmpty()) {
        const ssize_t n = ::send(m_interpreterFd, m_toInterpreter.constData(),
                                 size_t(m_toInterpreter.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return; // full: the poll loop sends the rest
        m_toInterpreter.remove(0, n);
    }
}

void SimInstrument::powerCycleInterpreter()
{
    // Typed bytes still on their way go to the interpreter that is about to go; what it prints
    // from now on is dropped until the fresh one says it is there.
    m_fromInterpreter.clear();
    m_awaitingReturn = false;
    m_pasteLeft = 0;
    m_awaitingPowerUp = true;
    m_toInterpreter.append('U');
    toInterpreter(QByteArray());
}

void SimInstrument::fenceInterpreter()
{
    m_toInterpreter.append('F');
    toInterpreter(QByteArray());
}

void SimInstrument::fromInterpreter(const char *data, size_t n)
{
    m_fromInterpreter.append(data, qsizetype(n));
    qsizetype at = 0;
    while (at < m_fromInterpreter.size()) {
        if (m_fromInterpreter.size() - at < 5)
            break;
        const char type = m_fromInterpreter.at(at);
        const auto length =
            qsizetype(qFromLittleEndian<quint32>(m_fromInterpreter.constData() + at + 1));
        if (m_fromInterpreter.size() - at - 5 < length)
            break;
        const QByteArray payload = m_fromInterpreter.mid(at + 5, length);
        at += 5 + length;
        if (m_awaitingPowerUp) {
            // Whatever the unplugged interpreter still said is gone with the power.
            if (type == 'U')
                m_awaitingPowerUp = false;
            continue;
        }
        if (type == 'O') {
            interpreterOutput(payload);
        } else if (type == 'P') {
            // A raw-paste begins: a window notice for each window read off the line, so that the
            // host's pace is the line's, not that of the round trip to the interpreter.
            m_pasteLeft = kRawPasteWindow;
        } else if (type == 'R') {
            // MicroPython asked for a soft reset: the instrument's main program, the command
            // loop, runs again. What the line brought after the Ctrl-D is the command loop's;
            // the Node side hands it back once it has the fence.
            m_interpreter = false;
            m_line.clear();
            m_pasteLeft = 0;
            addEvent(QStringLiteral("soft reboot"));
            reply("MPY: soft reboot\r\n" + m_options.model + " ready\r\n");
            m_awaitingReturn = true;
            fenceInterpreter();
        } else if (type == 'B') {
            m_awaitingReturn = false;
            m_fromInterpreter.remove(0, at);
            at = 0;
            handleInput(payload.constData(), size_t(payload.size()));
        }
    }
    m_fromInterpreter.remove(0, at);
}

void SimInstrument::interpreterOutput(const QByteArray &bytes)
{
    // The WebAssembly port ends printed lines with LF alone; the instrument's interpreter, as
    // every MicroPython on a serial line, with CR LF.
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (const char c : bytes) {
        if (c == '\n' && m_interpreterLast != '\r')
            out.append('\r');
        out.append(c);
        m_interpreterLast = c;
    }
    reply(out);
}

void SimInstrument::noteInterpreterInput(const char *data, size_t n)
{
    // The events name each line typed and each Ctrl-C; the bytes go to MicroPython as they came.
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (m_pasteLeft > 0) {
            if (c == 0x03 || c == 0x04) {
                m_pasteLeft = 0;
            } else if (--m_pasteLeft == 0) {
                reply("\x01");
                m_pasteLeft = kRawPasteWindow;
            }
        }
        if (c == 0x03) {
            m_line.clear();
            addEvent(QStringLiteral("interrupt"));
        } else if (c == '\r') {
            addEvent(QStringLiteral(">>> ") + printable(m_line));
            m_line.clear();
        } else if (c != '\n' && m_line.size() < 200) {
            m_line.append(c);
        }
    }
    toInterpreter(QByteArray(data, qsizetype(n)));
}

namespace {
// A line that opens a block: the interpreter asks for more with "... " until an empty line.
bool opensBlock(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    const QByteArray word = t.left(t.indexOf(' ') < 0 ? t.size() : t.indexOf(' '));
    static const QList<QByteArray> compound = {"if", "while", "for", "def", "class", "try", "with"};
    return t.endsWith(':') || compound.contains(word.endsWith(':') ? word.chopped(1) : word);
}
} // namespace

void SimInstrument::handleInterpreterChar(char c)
{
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
    if (m_block.isEmpty() || !line.trimmed().isEmpty()) {
        m_block.append(line);
        reply("... ");
        return;
    }
    const bool loops = m_block.first().trimmed().startsWith("while True");
    m_block.clear();
    if (loops) {
        m_looping = true;
        addEvent(QStringLiteral("running"));
    } else {
        reply(">>> ");
    }
}
