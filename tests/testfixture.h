#pragma once

// Simulated instruments on pseudo-terminals, reached through VRT520_PORT_DIR, and a scratch
// working folder for the port record.
#include "siminstrument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <vector>
#ifdef Q_OS_UNIX
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

class SimFixture
{
public:
    SimFixture() : m_oldCwd(QDir::currentPath())
    {
        QDir(m_dir.path()).mkdir(QStringLiteral("ports"));
        qputenv("VRT520_PORT_DIR", portDir().toLocal8Bit());
        // A window remembers view choices in the user's configuration folder: each fixture has
        // its own, so a test neither reads nor writes the real one, nor another test's.
        qputenv("XDG_CONFIG_HOME", configDir().toLocal8Bit());
        // On Windows the folder is the user's profile, whatever the environment says.
        if (QSysInfo::productType() == QLatin1String("windows"))
            QStandardPaths::setTestModeEnabled(true);
        QDir::setCurrent(m_dir.path());
    }
    ~SimFixture()
    {
        m_sims.clear();
        QDir::setCurrent(m_oldCwd);
    }

    QString dir() const { return m_dir.path(); }
    QString portDir() const { return m_dir.path() + QStringLiteral("/ports"); }
    QString configDir() const { return m_config.path(); }
    QString portPath(const QString &com) const { return portDir() + QLatin1Char('/') + com; }

    SimInstrument &addSim(const QString &com, SimInstrument::Options options = {})
    {
        options.linkPath = portPath(com);
        m_sims.push_back(std::make_unique<SimInstrument>(options));
        if (!m_sims.back()->start())
            qFatal("cannot start the simulator: %s", qPrintable(m_sims.back()->errorString()));
        return *m_sims.back();
    }

    void writeRecord(const QByteArray &contents)
    {
        QFile f(QStringLiteral("vrt520_com_sn.lumivane"));
        if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size())
            qFatal("cannot write the port record");
    }
    QByteArray record() const
    {
        QFile f(QStringLiteral("vrt520_com_sn.lumivane"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_oldCwd;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    std::vector<std::unique_ptr<SimInstrument>> m_sims;
};

// Waits until the simulator has received at least `size` bytes (the device thread reads them).
inline QByteArray waitForBytes(const SimInstrument &sim, qsizetype size, int timeoutMs = 2000)
{
    QElapsedTimer t;
    t.start();
    while (sim.received().size() < size && t.elapsed() < timeoutMs)
        QTest::qWait(2);
    return sim.received();
}

// Lets whatever the simulator will still receive arrive, then returns it all.
inline QByteArray settle(const SimInstrument &sim, int ms = 60)
{
    QTest::qWait(ms);
    return sim.received();
}

// What the instrument received, once it has as many bytes as `expected` (bounded: a busy machine
// delivers late, not never) and a moment more in which bytes that should not come would show.
inline QByteArray settled(const SimInstrument &sim, const QByteArray &expected, int ms = 60)
{
    [[maybe_unused]] const bool arrived =
        QTest::qWaitFor([&] { return sim.received().size() >= expected.size(); }, 20000);
    return settle(sim, ms);
}

#ifdef Q_OS_UNIX
// File permission checks as an ordinary user, also when the tests run as root.
class Unprivileged
{
public:
    Unprivileged() : m_root(::geteuid() == 0)
    {
        if (m_root)
            ::setfsuid(65534);
    }
    ~Unprivileged()
    {
        if (m_root)
            ::setfsuid(0);
    }

private:
    bool m_root;
};

// Writes to files fail with EFBIG past `bytes`, as they fail with ENOSPC on a full disk; the
// signal that would end the process is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = m_old;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

inline void writeFile(const QString &name, const QByteArray &contents)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(name));
}

inline QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A waveform file of `count` lines holding `value`, CR LF after each.
inline QByteArray numberLines(int count, int value)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(value) + "\r\n";
    return out;
}

#ifdef Q_OS_UNIX
inline double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
#endif

// Every byte value, 0 to 255, `repeats` times over.
inline QByteArray everyByte(int repeats)
{
    QByteArray bytes;
    for (int r = 0; r < repeats; ++r)
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
    return bytes;
}

#ifdef VRT520_MICROPYTHON_DIR
// A simulator whose REPL after "exit" is the real MicroPython: Node and the pinned package the
// micropython test fixture installs.
inline SimInstrument::Options
withMicroPython(SimInstrument::RawPaste paste = SimInstrument::RawPaste::Offer)
{
    SimInstrument::Options o;
    o.node = QStandardPaths::findExecutable(QStringLiteral(VRT520_NODE));
    o.micropythonDir = QStringLiteral(VRT520_MICROPYTHON_DIR);
    o.rawPaste = paste;
    return o;
}
#endif
