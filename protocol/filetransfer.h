#pragma once

#include "instrumentfiles.h"
#include "rawrepl.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

// Putting a file on the instrument and getting one from it, through a raw REPL already entered,
// for the command line and the window alike. A put writes beside the target and replaces it only
// once the instrument has read back the length and SHA-256 of what it holds; a get hands the
// data over only once what arrived agrees with the length and SHA-256 the instrument read. A
// cancel or a lost line leaves both sides whole.
namespace filetransfer {

// Bytes done and the total (-1 when not known yet); called after every step.
using Progress = std::function<void(qint64 done, qint64 total)>;

// Writes `contents` to `remote`, or into it where it is a folder on the instrument (as
// `localName`'s file name; `placed`, when not null, gets the path written). `cancel` (may be null)
// is looked at between the steps, never in one: each is short, and the partial copy must still be
// removed after it. Returns an empty text when the file was replaced, else why not ("interrupted"
// for a cancel); `localName` names the source in that text.
QString put(RawRepl &repl, const QByteArray &contents, const QString &remote,
            const QString &localName, const Progress &progress = {},
            const std::atomic<bool> *cancel = nullptr, QString *placed = nullptr);

// Reads `remote` into `data`. The read is one step, interrupted on the instrument once `cancel`
// (may be null) is set. Returns an empty text when `data` is the file, else why not.
QString get(RawRepl &repl, const QString &remote, QByteArray *data, const Progress &progress = {},
            const std::atomic<bool> *cancel = nullptr);

// The entries of `dir` (the current folder when empty). A listing or a read that lines the
// instrument printed unasked garbled is done again, a few times.
QString list(RawRepl &repl, const QString &dir, QList<instrumentfiles::Entry> *entries);

// Runs one step of code; returns an empty text when it ran without an exception or an
// interrupt, else why not. `output` (may be null) gets what it printed.
QString step(RawRepl &repl, const QByteArray &code, QByteArray *output = nullptr,
             const std::function<void(const QByteArray &)> &piece = {});

} // namespace filetransfer
