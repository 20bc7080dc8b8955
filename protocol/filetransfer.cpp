#include "filetransfer.h"

#include "instrumentfiles.h"

using namespace instrumentfiles;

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
                          const std::atomic<bool> *cancel)
{
    repl.setInterrupt(nullptr);
    const QString part = partName(remote);
    const auto report = [&](qint64 done) {
        if (progress)
            progress(done, contents.size());
    };
    QString failure = step(repl, openForWriteCode(part));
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
    if (failure.isEmpty() && check.trimmed() != expectedCheck(contents))
        failure = QStringLiteral("the file on the instrument differs from %1 (%2): not replaced")
                      .arg(localName, QString::fromUtf8(check.trimmed()));
    if (failure.isEmpty())
        failure = step(repl, replaceCode(part, remote));
    else if (repl.portOpen())
        // The target was never touched; the partial copy goes, when the line is still there.
        step(repl, discardCode(part));
    repl.setInterrupt(cancel);
    return failure;
}

QString filetransfer::get(RawRepl &repl, const QString &remote, QByteArray *data,
                          const Progress &progress, const std::atomic<bool> *cancel)
{
    repl.setInterrupt(cancel);
    ReadDecoder decoder;
    QString failure = step(repl, readCode(remote), nullptr, [&](const QByteArray &piece) {
        decoder.feed(piece);
        if (progress)
            progress(decoder.bytes(), -1);
    });
    if (failure.isEmpty())
        failure = decoder.problem();
    // A cancel that came as the last of the file did is a cancel all the same.
    if (failure.isEmpty() && cancel && cancel->load())
        failure = QStringLiteral("interrupted");
    if (failure.isEmpty())
        *data = decoder.data();
    return failure;
}
