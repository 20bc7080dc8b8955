#include "filetransfer.h"

#include "instrumentfiles.h"
#include "words.h"

#include <QFileInfo>

using namespace instrumentfiles;

namespace {
// Reads of what lines printed unasked garbled, before the garbling is said.
constexpr int kAttempts = 3;

// Runs `once` again while it says that lines printed unasked garbled its answer (and the port
// is still there), kAttempts times at most; returns why the last one failed, empty when it did
// not.
QString retriedWhileGarbled(RawRepl &repl, const std::function<QString(bool &garbled)> &once)
{
    QString failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool garbled = false;
        failure = once(garbled);
        if (!garbled || !repl.portOpen())
            break;
    }
    return failure;
}
} // namespace

QString filetransfer::step(RawRepl &repl, const QByteArray &code, QByteArray *output,
                           const std::function<void(const QByteArray &)> &piece)
{
    const RawRepl::Result r = repl.exec(code, piece);
    if (output)
        *output = r.output;
    if (!r.ran)
        return r.failure;
    // An interrupt ends the code with a KeyboardInterrupt; it is the interrupt that counts.
    if (r.interrupted)
        return QStringLiteral("interrupted");
    if (!r.error.isEmpty())
        return errorLine(r.error);
    return QString();
}

QString filetransfer::put(RawRepl &repl, const QByteArray &contents, const QString &remote,
                          const QString &localName, const Progress &progress,
                          const std::atomic<bool> *cancel, QString *placed)
{
    repl.setInterrupt(nullptr);
    const auto report = [&](qint64 done) {
        if (progress)
            progress(done, contents.size());
    };
    // A folder as the target takes the file into it, as cp does ("." and ".." too). The answer
    // must be there whole: a cut one would put the file in the folder's place.
    bool folder = false;
    QString failure = retriedWhileGarbled(repl, [&](bool &garbled) {
        QByteArray kind;
        const QString why = step(repl, kindCode(remote), &kind);
        folder = hasLine(kind, "#dir");
        garbled = why.isEmpty() && !folder && !hasLine(kind, "#file");
        return garbled ? QStringLiteral("the instrument's answer was garbled") : why;
    });
    const QString target = folder ? inFolder(remote, QFileInfo(localName).fileName()) : remote;
    if (placed)
        *placed = target;
    const QString part = partName(target);
    if (failure.isEmpty())
        failure = step(repl, openForWriteCode(part));
    qsizetype done = 0;
    while (failure.isEmpty() && done < contents.size()) {
        if (cancel && cancel->load()) {
            failure = QStringLiteral("interrupted");
            break;
        }
        const QByteArray chunk = contents.mid(done, kPutChunk);
        failure = step(repl, writeChunkCode(chunk));
        if (failure.isEmpty())
            done += chunk.size();
        report(done);
    }
    if (failure.isEmpty() && cancel && cancel->load())
        failure = QStringLiteral("interrupted");
    QByteArray check;
    if (failure.isEmpty())
        failure = step(repl, closeAndCheckCode(part), &check);
    // The check is one line among any the instrument printed unasked.
    if (failure.isEmpty() && !checkMatches(check, contents))
        failure = QStringLiteral("the file on the instrument differs from %1 (%2): not replaced")
                      .arg(localName, visibleText(QString::fromUtf8(check.trimmed())));
    if (failure.isEmpty()) {
        failure = step(repl, replaceCode(part, target));
        // The target could not be replaced (a folder of that name inside the folder, a
        // read-only file): the checked copy goes too, unless it is all that is left.
        if (!failure.isEmpty() && repl.portOpen())
            step(repl, discardCode(part, target));
    } else if (repl.portOpen()) {
        // The target was never touched; the partial copy goes, when the line is still there.
        step(repl, discardCode(part));
    }
    repl.setInterrupt(cancel);
    return failure;
}

QString filetransfer::get(RawRepl &repl, const QString &remote, QByteArray *data,
                          const Progress &progress, const std::atomic<bool> *cancel)
{
    repl.setInterrupt(cancel);
    return retriedWhileGarbled(repl, [&](bool &garbled) {
        ReadDecoder decoder;
        QString failure = step(repl, readCode(remote), nullptr, [&](const QByteArray &piece) {
            decoder.feed(piece);
            if (progress)
                progress(decoder.bytes(), -1);
        });
        if (!failure.isEmpty())
            return failure;
        failure = decoder.problem();
        // A cancel that came as the last of the file did is a cancel all the same.
        if (cancel && cancel->load())
            return QStringLiteral("interrupted");
        if (failure.isEmpty()) {
            *data = decoder.data();
            return failure;
        }
        // Lines the instrument printed unasked cut one of the file's: it is read again.
        if (decoder.unasked() == 0 || !repl.portOpen())
            return failure;
        garbled = true;
        return failure +
               QStringLiteral(" (%1 lines printed unasked came in between)").arg(decoder.unasked());
    });
}

QString filetransfer::list(RawRepl &repl, const QString &dir,
                           QList<instrumentfiles::Entry> *entries)
{
    return retriedWhileGarbled(repl, [&](bool &garbled) {
        QByteArray output;
        const QString failure = step(repl, listCode(dir), &output);
        if (!failure.isEmpty())
            return failure;
        if (const auto parsed = parseListing(output)) {
            *entries = *parsed;
            return QString();
        }
        garbled = true;
        return QStringLiteral("the instrument's listing was garbled");
    });
}
