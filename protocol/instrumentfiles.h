#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The MicroPython code that lists, reads, writes and removes the instrument's files through the
// raw REPL, and the reading of what it prints. A name from the operator never becomes Python
// source: it goes as the hex of its UTF-8 and is decoded on the instrument, so quotes,
// backslashes, line ends and any letter stay data. File contents travel as hex both ways
// (bytes.fromhex and bytes.hex are built into MicroPython's core, where base64 may be a slow
// Python module), so every byte value gets through the REPL's 0x04 framing.
namespace instrumentfiles {

// Bytes of the file per exec of a put: the code of one exec holds twice as many hex digits,
// which the instrument compiles in one piece.
constexpr qsizetype kPutChunk = 4096;

// A Python expression that gives `text` as a str.
QByteArray pyText(const QString &text);

struct Entry
{
    QString name;
    bool dir = false;
    qint64 size = 0;
};
// Prints one line per entry of `dir` (the current folder when empty).
QByteArray listCode(const QString &dir);
// The entries, sorted by name; nothing when the output is not a whole listing (lines printed
// unasked among it are set aside).
std::optional<QList<Entry>> parseListing(const QByteArray &output);
// "        1234 name" and "           - dir/" lines, each name printable on its one line (control
// characters as \xNN: a name could hold an escape sequence).
QByteArray listingText(const QList<Entry> &entries);
// Prints the file as lines of ':' and hex, then "#SIZE SHA256" of what it read ("-" for the
// digest where the firmware has no hashlib).
QByteArray readCode(const QString &path);
// Collects the file from readCode's output as it comes; feed() takes the pieces.
class ReadDecoder
{
public:
    void feed(const QByteArray &piece);
    QByteArray data() const { return m_data; }
    qint64 bytes() const { return m_data.size(); }
    // Lines that were none of the file's, set aside.
    int unasked() const { return m_unasked; }
    // After the end: empty when the size and digest the instrument read agree with the data.
    QString problem() const;

private:
    void line(const QByteArray &text);
    QByteArray m_pending;
    QByteArray m_data;
    std::optional<qint64> m_size;
    QByteArray m_digest;
    bool m_bad = false;
    int m_unasked = 0;
};

// Prints "#dir" when `path` is a folder on the instrument, else "#file".
QByteArray kindCode(const QString &path);
// `target` inside the folder `dir`.
QString inFolder(const QString &dir, const QString &target);

// The name a put writes to first, beside the target, renamed over it once verified.
QString partName(const QString &target);
// Opens `path` for writing as the global `_f` of the raw REPL.
QByteArray openForWriteCode(const QString &path);
QByteArray writeChunkCode(const QByteArray &bytes);
// Closes `_f` and prints "SIZE SHA256" of the file at `path` as written.
QByteArray closeAndCheckCode(const QString &path);
// What closeAndCheckCode's output must be for `contents`.
QByteArray expectedCheck(const QByteArray &contents);
// Whether one of `output`'s lines, blanks at its ends aside, is `wanted`: an answer among lines
// the instrument printed unasked.
bool hasLine(const QByteArray &output, const QByteArray &wanted);
// Whether one of `output`'s lines is closeAndCheckCode's for `contents`: its size and SHA-256,
// or its size and "-" where the firmware has no hashlib.
bool checkMatches(const QByteArray &output, const QByteArray &contents);
// Renames `from` over `to` (removing `to` first only where the filesystem will not rename
// over a file).
QByteArray replaceCode(const QString &from, const QString &to);
// Removes `path` where it exists, quietly; with `unlessAlone`, only where the file
// `unlessAlone` still exists (so that a part file that is the only copy stays).
QByteArray discardCode(const QString &path, const QString &unlessAlone = QString());
QByteArray removeCode(const QString &path);
QByteArray mkdirCode(const QString &path);

// The exception line of a MicroPython traceback, an OSError's number worded as the board's
// firmware numbers it ("OSError: 2" gives "OSError: [Errno 2] ENOENT: no such file or
// directory"); else the last line of the text.
QString errorLine(const QByteArray &traceback);

} // namespace instrumentfiles
