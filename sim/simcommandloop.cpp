// The instrument's command loop: the lines it takes and what it answers to them.
#include "siminstrument.h"

#include <QElapsedTimer>

// Codes 32 to 126 stay as they are and others become two hex digits, so a tab shows as \x09 and an
// event stays on one line.
QString SimInstrument::printable(const QByteArray &bytes)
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

void SimInstrument::handleInput(const char *data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        // Sample bytes are taken before any other test, because they may equal Ctrl-C, Ctrl-D or a
        // line feed. The count lives in the object, so a block may arrive in several pieces.
        if (m_binaryRemaining > 0) {
            m_binary.append(c);
            if (--m_binaryRemaining == 0) {
                QStringList first;
                // Lists up to eight samples, high byte first: 0x01 0xFF gives 1 * 256 + 255 = 511.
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
        // The rest of the piece is handed over in one call, so going on with the loop would treat
        // the same bytes twice.
        if (m_interpreter && m_interpreterFd >= 0) {
            noteInterpreterInput(data + i, n - i);
            return;
        }
        // Tested for each byte, so what follows "exit" in the same piece already reaches the REPL.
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
    const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
    if (line.startsWith("load_wfm")) {
        // A waveform line can be long, so the event has just its length and first 12 characters;
        // no answer is sent.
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
            // Locked only after reply(), which takes m_mutex itself.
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
        // "binary 600" announces 1200 bytes, two for each sample; a zero, negative or unreadable
        // count leaves the loop reading lines.
        const qint64 n = line.mid(7).trimmed().toLongLong(&ok);
        if (ok && n > 0) {
            m_binaryRemaining = 2 * n;
            m_binary.clear();
        }
    } else if (line == "Toggle") {
        reply("Toggling\r\n");
    } else if (line == "Stop Toggling") {
        reply("Toggling stopped\r\n");
    } else if (line == "exit") {
        m_interpreter = true;
        reply("MicroPython on " + m_options.model + "\r\n>>> ");
    }
}
