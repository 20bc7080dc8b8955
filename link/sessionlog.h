#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

// A console session written to a file as it comes: text gathers in memory and goes out in large
// appends, at least once a second, so that a crash or an unplug loses at most the last second
// and a fast stream costs few writes. A write that fails (a full disk, a folder removed) stops
// the log and says why; the console goes on without it.
class SessionLog : public QObject
{
    Q_OBJECT

public:
    explicit SessionLog(QObject *parent = nullptr);
    ~SessionLog() override;

    // Starts a new log in `path`, replacing a file there. Returns false, with failure() saying
    // why, when it cannot: the file cannot be created, or the name holds no regular file (a
    // FIFO would hold the window until someone reads it).
    bool start(const QString &path);
    // Writes what is gathered and closes the file.
    void stop();
    bool active() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    QString failure() const { return m_failure; }

    // Appends text as it shows; `stamp`, when given, starts each line that begins in it.
    void append(const QString &text, const QString &stamp = {});
    // Text that is a line of its own: a line left open before it is ended first.
    void appendLine(const QString &line, const QString &stamp = {});
    // Writes what is gathered now.
    bool flush();

signals:
    // The log stopped by itself: `why` in the system's words.
    void failed(const QString &path, const QString &why);

private:
    QFile m_file;
    QString m_path;
    QString m_failure;
    QByteArray m_pending;
    QTimer m_flushTimer;
    bool m_atLineStart = true;
};
