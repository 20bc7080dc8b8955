// Windows has no pseudo-terminals: the simulated instrument exists only so that the suites
// that need no serial device build there; starting it fails.
#include "siminstrument.h"

SimInstrument::SimInstrument() : SimInstrument(Options()) {}

SimInstrument::SimInstrument(Options options) : m_options(std::move(options)) {}

SimInstrument::~SimInstrument() = default;

bool SimInstrument::start()
{
    m_error = QStringLiteral("the simulated instrument needs a pseudo-terminal (Linux)");
    return false;
}

void SimInstrument::stop() {}

void SimInstrument::vanish() {}

bool SimInstrument::replug(int)
{
    return start();
}

QByteArray SimInstrument::received() const
{
    return QByteArray();
}

void SimInstrument::clearReceived() {}

QStringList SimInstrument::events() const
{
    return QStringList();
}

void SimInstrument::send(const QByteArray &) {}

void SimInstrument::typeOnLine(const QByteArray &) {}

QString SimInstrument::micropythonMissing(const QString &, const QString &)
{
    return QStringLiteral("the simulated instrument needs a pseudo-terminal (Linux)");
}
