/*
 * Sends one sample block to the instrument and words the outcome when it stops short. A write goes
 * through three steps, binary with the count, the raw bytes and the commit, and the outcome
 * records the step reached. While the bytes go out, the shared BlockInterrupt carries the stop
 * request in and the progress out. A short block is topped up with zeros while the port is active,
 * and what is still missing decides the text shown.
 */
#include "sampleblock.h"

#include "commandsender.h"
#include "handlererror.h"
#include "serialcomponent.h"
#include "waits.h"

BlockInterrupt &blockInterrupt()
{
    static BlockInterrupt state;
    return state;
}

BlockOutcome SendSampleBlock(CommandContext &ctx, const QByteArray &block, int count)
{
    BlockOutcome out;
    out.size = block.size();
    BlockInterrupt &interrupt = blockInterrupt();
    // The outcome still has its default stage, BinaryNotSent, when this returns early.
    if (!SendCommand(ctx, QStringLiteral("binary %1").arg(count)))
        return out;
    sleepFor(ctx, waits::kQuery);

    SerialComponent &serial = ctx.serial;
    out.port = serial.Device;
    interrupt.size = block.size();
    interrupt.sent = 0;
    // The replacement callbacks hold references to locals of this function, so each way out after
    // the write must put the kept one back.
    const auto keptProgress = serial.writeProgress;
    serial.writeProgress = [&keptProgress, &interrupt, &block](const QByteArray &bytes,
                                                               qint64 sent) {
        // Compares buffer addresses, not contents: only a report about this very block moves the
        // shared count.
        if (bytes.constData() == block.constData())
            interrupt.sent = sent;
        if (keptProgress)
            keptProgress(bytes, sent);
    };
    serial.stopFlag = &interrupt.requested;
    try {
        serial.open();
        // If open() or the write throws, out.sent stays 0 and the short-block branch below deals
        // with it.
        out.sent = serial.writeBytes(block);
    } catch (const HandlerError &) {
    }
    // Cleared before the zero fill, which would otherwise be stopped by the same request that cut
    // the block.
    serial.stopFlag = nullptr;
    out.interrupted = interrupt.requested.load();

    if (out.sent != block.size()) {
        out.stage = BlockOutcome::BlockShort;
        out.why =
            serial.writeStopReason().isEmpty() ? serial.openFailure() : serial.writeStopReason();
        if (serial.Active()) {
            const QByteArray zeros(block.size() - out.sent, '\0');
            // Counts on from where the block stopped: with 12000 of 20000 bytes sent, 8000 zeros
            // follow, and after 3000 of them the shared count reads 15000.
            serial.writeProgress = [&interrupt, &zeros, sent0 = out.sent](const QByteArray &bytes,
                                                                          qint64 sent) {
                if (bytes.constData() == zeros.constData())
                    interrupt.sent = sent0 + sent;
            };
            out.filled = serial.writeBytes(zeros, waits::kFillGrace);
        }
        serial.writeProgress = keptProgress;
        interrupt.size = 0;
        out.deviceGone = !serial.Active();
        return out;
    }
    serial.writeProgress = keptProgress;
    interrupt.size = 0;
    // A port shared on the network took the block into the system's buffers; the commit goes
    // only once the server has read the whole block, and never over a connection that closed
    // under it.
    if (!serial.waitTaken(block.size())) {
        out.stage = BlockOutcome::CommitNotSent;
        return out;
    }
    sleepFor(ctx, waits::kQuery);
    const bool committed = SendCommand(ctx, QStringLiteral("write_binary_wfm_to_fpga"));
    sleepFor(ctx, waits::kCommit);
    out.stage = committed ? BlockOutcome::Committed : BlockOutcome::CommitNotSent;
    return out;
}

// Of 20000 bytes with 12000 sent, a fill of 8000 leaves 0 awaited and the instrument usable; a
// fill of 5000 leaves 3000. A lost port matters only in the second case, so the zero test comes
// first.
QString shortBlockText(const BlockOutcome &outcome)
{
    const QString &why = outcome.why;
    QString text = QStringLiteral("%1 of %2 bytes of the sample block left the program for %3")
                       .arg(outcome.sent)
                       .arg(outcome.size)
                       .arg(outcome.port);
    if (!why.isEmpty())
        text += QStringLiteral(" (") + why + QLatin1Char(')');
    text += QStringLiteral("; write_binary_wfm_to_fpga not sent");
    if (outcome.stillAwaited() == 0)
        text += QStringLiteral("; the rest of the block was filled with zeros so that the "
                               "instrument takes commands again");
    else if (!outcome.deviceGone)
        text += QStringLiteral("; the instrument still waits for %1 bytes of the block and "
                               "takes what is sent next as samples: unplug it or power it off "
                               "and on")
                    .arg(outcome.stillAwaited());
    else
        // The port went, not necessarily the instrument: behind a network server or a USB
        // bridge it may still be there, waiting for the rest (and for what the port dropped).
        text += QStringLiteral("; the instrument may still wait for %1 or more bytes of the "
                               "block and take what is sent next as samples: the next command "
                               "asks it where it is first and is not sent while the question "
                               "goes unanswered (each question's 7 bytes are taken as samples); "
                               "power it off and on to be sure")
                    .arg(outcome.stillAwaited());
    return text;
}
