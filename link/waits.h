#pragma once

#include <QThread>
#include <functional>

// Every wait of the program, in milliseconds, with why it is that long.
namespace waits {
// Blocking sleeps on the one thread, so that the instrument has answered, or taken in what was
// sent, before the next step.

// After a discovery query before its reply is read, and around a binary block.
constexpr int kQuery = 10;
// Before a command's reply is read (and again before one retry), and after run and stop.
constexpr int kReply = 50;
// How long the question of where the instrument is (asked after an open, before the first
// command) waits for the instrument's answer: a busy instrument's command loop may take most of
// a second (measured: a slow one answered after 700 ms, and taking it for something else left
// a tool's keys in its line). Only silence or code that prints costs the whole wait.
constexpr int kModeProbe = 1000;
// After write_binary_wfm_to_fpga, while the instrument moves the block into its memory.
constexpr int kCommit = 500;
// After a waveform sent as text.
constexpr int kTextWaveform = 200;
// After the instrument answered the model query, how long an empty serial number is read
// again: a busy instrument may send it a little late.
constexpr int kLateSerial = 500;

// Bounds and intervals of the program's own around the serial line and the window.

// How long a prompt may take after a console line before the lines still queued are dropped:
// MicroPython prompts at once, unless the line ran something long or the board went away.
constexpr int kPromptWait = 5000;
// Added to the line's time for a write's bytes before the write gives up: the driver and a
// USB bridge pass the bytes on after a few milliseconds of their own.
constexpr int kWriteSlack = 100;
// How much longer than the line needs the zero fill after a broken sample block may take: an
// instrument that stopped reading for a moment gets the chance to take commands again.
constexpr int kFillGrace = 5000;
// The slice a write waits for room in when someone watches its progress: short enough for the
// window to stay painted while a slow line drains.
constexpr int kWriteSlice = 25;
// Between two looks at the output queue before a close: the queue of a USB bridge empties in
// a few milliseconds.
constexpr int kDrainPoll = 1;
// How often the window repaints during long work: often enough for the eye, rarely enough to
// cost the work next to nothing.
constexpr int kWorkPaint = 25;
// How often a lost port's path is looked for again: one stat four times a second costs next to
// nothing, and a replugged instrument is back before the operator looks.
constexpr int kReconnectPoll = 250;
// On systems where the program asks the driver for input instead of being told (Windows): how
// often an open port is asked. A hundred questions a second cost next to nothing, and a reply
// is seen within 10 ms.
constexpr int kInputPoll = 10;
// After an open on such a system, how long a read that the port's own reader started may take
// to hand its bytes over before the program reads alone: a driver answers a read at once.
constexpr int kReaderSettle = 10;
// The longest a read of bytes the driver said it holds may take before it is cancelled: such a
// read ends at once, and one that does not must not hold the window.
constexpr int kHeldRead = 100;
// How long the window lets input gather before it reads and shows it: a frame at 30 a second,
// so that an answer still shows at once to the eye. Each frame that brings a line repaints the
// log areas whole; at 60 a second a 115200-baud printer cost the window more than xterm.
constexpr int kReceiveFrame = 33;
// The frame while the instrument prints more lines a frame than the console shows at once: the
// text scrolls past faster than anyone reads it, and ten repaints a second (a terminal's jump
// scroll) cost a third of thirty. A frame that brings fewer lines goes back to kReceiveFrame.
constexpr int kBusyReceiveFrame = 100;
// How long SCAN ignores further clicks after one: an impatient double click starts one scan.
constexpr int kScanClickGuard = 500;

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
