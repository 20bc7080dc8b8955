/*
 * Turns incoming text into UTF-8 bytes in m_pending and moves them to the open file through
 * flush(), which the timer, a full buffer and stop() call. start() must succeed before text is
 * taken: without an open file, append() and appendLine() drop it. m_atLineStart carries over from
 * one append to the next, so a line that arrives in pieces gets one stamp.
 */
#include "sessionlog.h"

#include <QFileInfo>

namespace {
// Gathered text goes out once this much waits, or after the flush interval, whichever first.
constexpr qsizetype kAppendSize = 256 * 1024;
constexpr int kFlushIntervalMs = 1000;
} // namespace

SessionLog::SessionLog(QObject *parent) : QObject(parent)
{
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

SessionLog::~SessionLog()
{
    stop();
}

bool SessionLog::start(const QString &path)
{
    // Comes before the failure is cleared, since its flush can set one for the old file.
    stop();
    m_failure.clear();
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        m_failure = QStringLiteral("not a regular file");
        return false;
    }
    m_file.setFileName(path);
    // Unbuffered, so that write() itself meets a full disk and flush() sees it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_failure = m_file.errorString();
        return false;
    }
    m_path = path;
    m_atLineStart = true;
    m_flushTimer.start();
    return true;
}

void SessionLog::stop()
{
    if (!m_file.isOpen())
        return;
    flush();
    m_flushTimer.stop();
    // A failed flush has closed the file already.
    if (m_file.isOpen())
        m_file.close();
}

void SessionLog::append(const QString &text, const QString &stamp)
{
    if (!m_file.isOpen() || text.isEmpty())
        return;
    if (stamp.isEmpty()) {
        m_pending += text.toUtf8();
    } else {
        QString stamped;
        stamped.reserve(text.size() + stamp.size());
        for (const QChar c : text) {
            // The stamp waits for a line's first character: with the stamp "T ", "a\nb\n" gives "T
            // a\nT b\n" and nothing after the last LF.
            if (m_atLineStart)
                stamped += stamp;
            stamped += c;
            m_atLineStart = c == QLatin1Char('\n');
        }
        m_pending += stamped.toUtf8();
    }
    m_atLineStart = text.endsWith(QLatin1Char('\n'));
    if (m_pending.size() >= kAppendSize)
        flush();
}

void SessionLog::appendLine(const QString &line, const QString &stamp)
{
    if (!m_file.isOpen())
        return;
    if (!m_atLineStart)
        append(QStringLiteral("\n"));
    append(line + QLatin1Char('\n'), stamp);
}

bool SessionLog::flush()
{
    if (!m_file.isOpen() || m_pending.isEmpty())
        return true;
    qint64 written = 0;
    while (written < m_pending.size()) {
        const qint64 n = m_file.write(m_pending.constData() + written, m_pending.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written == m_pending.size()) {
        m_pending.clear();
        return true;
    }
    // A short write on a full disk sets no error of its own: the next write tells why.
    QString why = m_file.errorString();
    if (m_file.error() == QFileDevice::NoError || why.isEmpty())
        why = QStringLiteral("the file took %1 of %2 bytes").arg(written).arg(m_pending.size());
    // Dropped, so that the next start() does not begin with this log's text.
    m_pending.clear();
    m_flushTimer.stop();
    m_file.close();
    m_failure = why;
    // Sent last, so that a slot finds the file closed and failure() filled in.
    emit failed(m_path, why);
    return false;
}
