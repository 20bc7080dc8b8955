#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

struct CommandContext;

// How far one binary waveform write got.
struct BlockOutcome
{
    enum Stage
    {
        Committed,     // block and commit went out
        BinaryNotSent, // "binary n" did not reach the port: nothing else was sent
        BlockShort,    // the block went out short (a write that timed out, or an interruption)
        CommitNotSent, // the whole block went out, write_binary_wfm_to_fpga did not
    };
    Stage stage = BinaryNotSent;
    qint64 size = 0;   // bytes in the block
    qint64 sent = 0;   // bytes of the block that left the program
    qint64 filled = 0; // zeros sent after a short block
    bool interrupted = false;
    bool deviceGone = false; // the port went away during the block
    QString why;             // why the block stopped short
    QString port;            // the port it went to

    // After "binary n" the instrument takes the next 2n bytes as samples, whatever they are:
    // until it has them all it reads commands as sample data.
    qint64 stillAwaited() const { return size - sent - filled; }
};

// Set while a block goes out: a request to stop it (a signal, the window closing) ends the
// block early; the rest is then filled with zeros. Shared so that a signal handler can reach
// it.
struct BlockInterrupt
{
    std::atomic<bool> requested{false};
    // Bytes of the block (and of its zero fill) that have left so far.
    std::atomic<qint64> sent{0};
    std::atomic<qint64> size{0};
};
BlockInterrupt &blockInterrupt();

// "binary n", a 10 ms wait, the block, a 10 ms wait, write_binary_wfm_to_fpga, a 500 ms wait:
// one sample block from the window and from the command line alike. A block that did not go
// out whole is never committed; while the port still takes bytes its rest goes out as zeros,
// so that the instrument's command loop is back in step.
BlockOutcome SendSampleBlock(CommandContext &ctx, const QByteArray &block, int count);

// "<sent> of <size> bytes of the sample block left the program for <port>[ (<why>)];
// write_binary_wfm_to_fpga not sent; <what became of the rest>" for a BlockShort outcome.
QString shortBlockText(const BlockOutcome &outcome);
