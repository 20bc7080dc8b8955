#pragma once

#include <QThread>
#include <functional>

// The program's waits: blocking sleeps of fixed milliseconds on the one thread, so that the
// instrument has answered, or taken in what was sent, before the next step.
namespace waits {
// After a discovery query before its reply is read, and around a binary block.
constexpr int kQuery = 10;
// Before a command's reply is read (and again before one retry), and after run and stop.
constexpr int kReply = 50;
// How long the question of where the instrument is (asked after an open, before the first
// command) waits for an answer: a busy instrument's command loop may take a while, and only
// silence costs the whole wait.
constexpr int kModeProbe = 500;
// After write_binary_wfm_to_fpga, while the instrument moves the block into its memory.
constexpr int kCommit = 500;
// After a waveform sent as text.
constexpr int kTextWaveform = 200;

// Sleeps through `sleep` when one is given (tests count or shorten the waits), otherwise
// blocks the thread.
inline void sleepFor(const std::function<void(int ms)> &sleep, int ms)
{
    if (sleep)
        sleep(ms);
    else
        QThread::msleep(ulong(ms));
}
} // namespace waits
