#pragma once

#include <QElapsedTimer>

// Stopwatch over the monotonic clock, read as seconds while it runs.
class Stopwatch
{
public:
    void clear() { m_timer.invalidate(); }
    void start() { m_timer.start(); }
    double elapsed() const
    {
        return m_timer.isValid() ? double(m_timer.nsecsElapsed()) / 1e9 : 0.0;
    }

private:
    QElapsedTimer m_timer;
};
