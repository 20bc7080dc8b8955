/*
 * Runs one command line against the port, steered by the flags of its CommandWord row.
 * SendCommand() logs the words, lets the row's build function check them, and only then opens the
 * port, writes the bytes and reads a reply where the row asks for one. A HandlerError raised while
 * checking reaches the caller; one raised from the opening on becomes false.
 */
#include "commandsender.h"

#include "commandwords.h"
#include "handlererror.h"
#include "portrecord.h"
#include "serialcomponent.h"
#include "waits.h"
#include "words.h"

void sleepFor(const CommandContext &ctx, int ms)
{
    waits::sleepFor(ctx.sleep, ms);
}

namespace {

void logWords(CommandContext &ctx, const QStringList &words, int count, bool brackets)
{
    // Runs to the row's count, so a setup line of three words still logs six.
    for (int i = 0; i < count; ++i) {
        const QString label =
            brackets ? QStringLiteral("words[%1] = ") : QStringLiteral("words(%1) = ");
        // arg() runs before the word is joined on, so a %1 inside a word stays as typed.
        ctx.log(label.arg(i) + wordAt(words, i));
    }
}

// Opens the recorded port and runs the command's port work; port errors end it silently.
template <typename Body> bool portStep(CommandContext &ctx, Body body)
{
    ctx.serial.Device = ctx.portOverride.isEmpty() ? LoadPortRecord() : ctx.portOverride;
    try {
        ctx.serial.open();
        return body();
    } catch (const HandlerError &) {
        return false;
    }
}

bool writeAll(SerialComponent &serial, const QByteArray &bytes)
{
    return serial.writeBytes(bytes) == bytes.size();
}

void closeUnlessKept(CommandContext &ctx)
{
    if (!ctx.keepPortOpen)
        ctx.serial.close();
}

} // namespace

bool SendCommand(CommandContext &ctx, const QString &commandLine)
{
    if (ctx.portOverride.isEmpty() && !portRecordExists())
        return false;
    const QStringList words = splitWords(commandLine);
    ctx.log(QStringLiteral("\r\n=====> SEND MODE"));
    ctx.log(QStringLiteral("Length of words = %1").arg(words.size()));
    if (words.size() < 100)
        ctx.log(QStringLiteral("Command = ") + commandLine);
    const CommandWord *row = findCommandWord(words.first());
    if (!row || !row->build)
        return false;
    const CommandWord &cw = *row;
    if (cw.wordLog != CommandWord::WordLog::None)
        logWords(ctx, words, cw.loggedWords, cw.wordLog == CommandWord::WordLog::Brackets);
    // Built outside portStep(), so an error in the words is thrown to the caller before the port
    // is opened.
    const CommandWord::Wire makeWire = cw.build(ctx, words);
    if (!makeWire)
        return false;
    if (cw.logsWireText)
        ctx.log(QString::fromUtf8(makeWire()));
    return portStep(ctx, [&] {
        if (cw.drainsInputFirst)
            ctx.serial.passUnasked(ctx.serial.readData());
        // Made inside the port step: a sample that does not convert ends here as false, with
        // nothing written.
        const QByteArray wire = makeWire();
        const bool sent = writeAll(ctx.serial, wire);
        if (cw.readsReply) {
            // Bytes that never left get no "write_ser" line and no wait for a reply to them.
            if (!sent) {
                closeUnlessKept(ctx);
                return false;
            }
            ctx.log(QStringLiteral("write_ser = ") + QString::fromUtf8(wire));
            sleepFor(ctx, kReplyWaitMs);
            QByteArray reply = ctx.serial.readData();
            // One retry only: a silent instrument costs two waits of 50 ms and logs an empty
            // response, and the result still tells only whether the bytes went out.
            if (reply.isEmpty()) {
                sleepFor(ctx, kReplyWaitMs);
                reply = ctx.serial.readData();
                ctx.log(QStringLiteral("Retry"));
            }
            ctx.log(ctx.serial.Device + QStringLiteral(" response = \"") +
                    QString::fromUtf8(reply) + QLatin1Char('"'));
        }
        if (cw.waitAfterMs > 0)
            sleepFor(ctx, cw.waitAfterMs);
        // Rows without this flag, such as binary, leave the port open whatever keepPortOpen says.
        if (cw.closesUnlessKept)
            closeUnlessKept(ctx);
        return sent;
    });
}
