/*
 * Builds short MicroPython scripts as byte strings and interprets the text they print back;
 * running them is left to the caller. Each script that reports something has a reader that knows
 * its line format: the listing goes to parseListing, a file's contents go through ReadDecoder, and
 * the check after a write goes to checkMatches. The readers pick lines by their shape, since
 * unrelated output may be mixed in. The scripts of a write share the interpreter's globals `_f`
 * and `_w`, so opening, the chunks and closing must run in that order in one MicroPython session.
 */
#include "instrumentfiles.h"

#include "rawrepl.h"
#include "words.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <algorithm>

namespace instrumentfiles {

namespace {
// `_h`, a SHA-256 the code updates as it reads, or None where the firmware has no hashlib.
constexpr char kDigestStart[] = "try:\n"
                                " import hashlib\n"
                                " _h=hashlib.sha256()\n"
                                "except ImportError:\n"
                                " _h=None\n";
} // namespace

// The literal holds only hex digits, so nothing in `text` can end it early: "a'b" becomes
// bytes.fromhex('612762').decode(). Empty text gives an empty str.
QByteArray pyText(const QString &text)
{
    return "bytes.fromhex('" + text.toUtf8().toHex() + "').decode()";
}

QByteArray listCode(const QString &dir)
{
    // `_c` goes up before the stat, so an entry whose stat fails still counts and is printed with
    // size -1. 0x4000 is the directory bit of the mode. A 12-byte file a.py prints ":f 12 612e7079
    // 4".
    return "import os\n"
           "_d=" +
           pyText(dir) +
           "\n"
           "_c=0\n"
           "for _n in (os.listdir(_d) if _d else os.listdir()):\n"
           " _p=_n if not _d else (_d+_n if _d.endswith('/') else _d+'/'+_n)\n"
           " _c+=1\n"
           " try:\n"
           "  _s=os.stat(_p)\n"
           "  print(':'+('d' if _s[0]&0x4000 else 'f'),_s[6],_n.encode().hex(),len(_n.encode()))\n"
           " except OSError:\n"
           "  print(':f',-1,_n.encode().hex(),len(_n.encode()))\n"
           "print('#',_c)\n";
}

std::optional<QList<Entry>> parseListing(const QByteArray &output)
{
    // Lines the instrument prints unasked may come between the listing's lines, or cut one in
    // two: those are set aside, and the count at the end tells whether every entry came. The
    // name's length after its hex tells a whole line from the first part of a cut one.
    QList<Entry> entries;
    std::optional<qint64> count;
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        const QList<QByteArray> fields = line.split(' ');
        // Only the first readable count is kept; a later "#" line falls through to the four-field
        // test and is dropped there.
        if (fields.size() == 2 && fields[0] == "#" && !count) {
            bool ok = false;
            count = fields[1].toLongLong(&ok);
            // toLongLong gives 0 on failure, which would pass for the count of an empty folder.
            if (!ok)
                count.reset();
            continue;
        }
        if (fields.size() != 4 || (fields[0] != ":d" && fields[0] != ":f"))
            continue;
        bool ok = false;
        bool lengthOk = false;
        Entry e;
        e.dir = fields[0] == ":d";
        e.size = fields[1].toLongLong(&ok);
        const QByteArray name = QByteArray::fromHex(fields[2]);
        const qsizetype length = fields[3].toLongLong(&lengthOk);
        // fromHex skips characters that are no hex, so only the way back to hex shows a damaged
        // name. The length catches a cut that left valid hex: "612e" followed by 4 decodes to 2
        // bytes and is refused.
        if (!ok || !lengthOk || name.isEmpty() || name.toHex() != fields[2].toLower() ||
            name.size() != length)
            continue;
        e.name = QString::fromUtf8(name);
        entries.append(e);
    }
    // "# 0" with no entries is a whole listing and returns an empty list; nullopt means only that
    // the counts disagree or none came.
    if (!count || *count != entries.size())
        return std::nullopt;
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

QByteArray listingText(const QList<Entry> &entries)
{
    QByteArray text;
    for (const Entry &e : entries) {
        // A negative size is the mark of a failed stat, not a size to show.
        const QByteArray size = e.dir || e.size < 0 ? QByteArray("-") : QByteArray::number(e.size);
        text += size.rightJustified(12, ' ') + ' ' + visibleText(e.name).toUtf8() +
                (e.dir ? "/" : "") + '\n';
    }
    return text;
}

namespace {
// Python that reads the instrument's file `path` a kilobyte at a time (the board's RAM holds no
// whole file) and runs `body` on each piece `_b`; every line indented by `indent` spaces.
QByteArray eachPieceCode(const QString &path, const QByteArray &body, int indent)
{
    const QByteArray in(indent, ' ');
    QByteArray code = in + "with open(" + pyText(path) + ",'rb') as _f:\n" + in + " while True:\n" +
                      in + "  _b=_f.read(1024)\n" + in + "  if not _b:\n" + in + "   break\n";
    // `body` keeps its own relative indentation, so it may hold nested blocks. Its closing newline
    // yields an empty last piece, which is skipped.
    for (const QByteArray &line : body.split('\n')) {
        if (!line.isEmpty())
            code += in + "  " + line + '\n';
    }
    return code;
}
} // namespace

QByteArray readCode(const QString &path)
{
    // A full piece of 1024 bytes becomes one line of ':' and 2048 hex digits. An empty file prints
    // no such line, only the closing one with size 0.
    return QByteArray(kDigestStart) + "_n=0\n" +
           eachPieceCode(path,
                         "_n+=len(_b)\n"
                         "if _h:\n"
                         " _h.update(_b)\n"
                         "print(':'+_b.hex())\n",
                         0) +
           "print('#%d %s'%(_n,_h.digest().hex() if _h else '-'))\n";
}

// Pieces may break anywhere, so only text up to a newline is decoded and the rest waits in
// m_pending: ":61" and then "62\n" make the one line ":6162".
void ReadDecoder::feed(const QByteArray &piece)
{
    m_pending += piece;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0)
            break;
        line(m_pending.mid(start, end - start).trimmed());
        start = end + 1;
    }
    m_pending.remove(0, start);
}

void ReadDecoder::line(const QByteArray &text)
{
    // The file's lines start with ':' and its end with '#'; anything else is what the
    // instrument printed unasked, set aside. One of those that cut a line of the file in two
    // leaves a line that is no hex: that is garbled, never passed over.
    if (text.startsWith('#') && !m_size) {
        const QList<QByteArray> fields = text.mid(1).split(' ');
        bool ok = false;
        qint64 size = 0;
        if (fields.size() == 2)
            size = fields[0].toLongLong(&ok);
        // `ok` can be true only when there are two fields, so fields[1] is not reached otherwise.
        // A SHA-256 is 64 hex digits.
        if (!ok || (fields[1] != "-" && fields[1].size() != 64)) {
            ++m_unasked;
            return;
        }
        m_size = size;
        m_digest = fields[1];
        return;
    }
    if (!text.startsWith(':')) {
        if (!text.isEmpty())
            ++m_unasked;
        return;
    }
    // Data after the end line means the size and digest no longer describe all that came.
    if (m_size) {
        m_bad = true;
        return;
    }
    const QByteArray hex = text.mid(1);
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (bytes.size() * 2 != hex.size() || bytes.toHex() != hex.toLower())
        m_bad = true;
    // Damaged bytes are appended too, so data() is to be relied on only once problem() returns
    // empty; m_bad is never cleared.
    m_data += bytes;
}

QString ReadDecoder::problem() const
{
    // A data line still in m_pending never got its newline, so its bytes are not in m_data.
    if (m_bad || m_pending.trimmed().startsWith(':'))
        return QStringLiteral("the instrument's answer was garbled");
    if (!m_size)
        return QStringLiteral("the end of the file did not come");
    if (*m_size != m_data.size())
        return QStringLiteral("%1 bytes arrived of the %2 the instrument read")
            .arg(m_data.size())
            .arg(*m_size);
    // With "-" for the digest, the size comparison above is the only check.
    if (m_digest != "-" &&
        QCryptographicHash::hash(m_data, QCryptographicHash::Sha256).toHex() != m_digest)
        return QStringLiteral("the bytes that arrived differ from the file (SHA-256)");
    return QString();
}

QByteArray kindCode(const QString &path)
{
    // A path that cannot be stat'ed also answers "#file", so that answer does not show that the
    // path exists.
    return "import os\n"
           "try:\n"
           " _k=os.stat(" +
           pyText(path) +
           ")[0]&0x4000\n"
           "except OSError:\n"
           " _k=0\n"
           "print('#dir' if _k else '#file')\n";
}

QString inFolder(const QString &dir, const QString &target)
{
    // "/lib" and "/lib/" both give "/lib/a.py" for a.py.
    return dir.endsWith(QLatin1Char('/')) ? dir + target : dir + QLatin1Char('/') + target;
}

QString partName(const QString &target)
{
    return target + QStringLiteral(".vrt520-part");
}

QByteArray openForWriteCode(const QString &path)
{
    // Mode 'wb' empties an existing file at once. Both globals outlive this exec, which is what
    // lets later chunks find `_w`.
    return "_f=open(" + pyText(path) + ",'wb')\n_w=_f.write\n";
}

QByteArray writeChunkCode(const QByteArray &bytes)
{
    // Twice as many digits as bytes: a chunk of kPutChunk bytes carries 8192.
    return "_w(bytes.fromhex('" + bytes.toHex() + "'))\n";
}

QByteArray closeAndCheckCode(const QString &path)
{
    // Closing comes first so that buffered data is written out before the file is read back. The
    // reading is indented by one to sit under `if _h:`, and it binds `_f` anew.
    return "_f.close()\n"
           "import os\n" +
           QByteArray(kDigestStart) + "if _h:\n" + eachPieceCode(path, "_h.update(_b)\n", 1) +
           "print(os.stat(" + pyText(path) + ")[6],_h.digest().hex() if _h else '-')\n";
}

QByteArray expectedCheck(const QByteArray &contents)
{
    return QByteArray::number(contents.size()) + ' ' +
           QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
}

bool hasLine(const QByteArray &output, const QByteArray &wanted)
{
    // Trimming also drops the '\r' of a "\r\n" line end. `wanted` must have no blanks at its own
    // ends, or no line can equal it.
    const QList<QByteArray> lines = output.split('\n');
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QByteArray &line) { return line.trimmed() == wanted; });
}

bool checkMatches(const QByteArray &output, const QByteArray &contents)
{
    return hasLine(output, expectedCheck(contents)) ||
           hasLine(output, QByteArray::number(contents.size()) + " -");
}

QByteArray replaceCode(const QString &from, const QString &to)
{
    // Between the remove and the second rename, `from` is the only copy. If the remove or that
    // rename fails, the error is not caught and ends the script with a traceback.
    return "import os\n"
           "try:\n"
           " os.rename(" +
           pyText(from) + "," + pyText(to) +
           ")\n"
           "except OSError:\n"
           " os.remove(" +
           pyText(to) +
           ")\n"
           " os.rename(" +
           pyText(from) + "," + pyText(to) + ")\n";
}

QByteArray discardCode(const QString &path, const QString &unlessAlone)
{
    // The first try catches every Exception because `_f` may not exist (a NameError) as well as
    // fail to close. When `unlessAlone` is missing, its stat raises OSError and so jumps over the
    // remove.
    return "import os\n"
           "try:\n"
           " _f.close()\n"
           "except Exception:\n"
           " pass\n"
           "try:\n" +
           (unlessAlone.isEmpty() ? QByteArray() : " os.stat(" + pyText(unlessAlone) + ")\n") +
           " os.remove(" + pyText(path) +
           ")\n"
           "except OSError:\n"
           " pass\n";
}

QByteArray removeCode(const QString &path)
{
    // The stat stands outside any try, so a missing path raises instead of passing quietly; rmdir
    // refuses a folder that still has entries.
    return "import os\n"
           "_p=" +
           pyText(path) +
           "\n"
           "if os.stat(_p)[0]&0x4000:\n"
           " os.rmdir(_p)\n"
           "else:\n"
           " os.remove(_p)\n";
}

QByteArray mkdirCode(const QString &path)
{
    return "import os\nos.mkdir(" + pyText(path) + ")\n";
}

QString errorLine(const QByteArray &traceback)
{
    const QList<QByteArray> lines = traceback.trimmed().split('\n');
    QString found;
    // Searched from the end, as the exception's line closes a traceback and other output may
    // follow it.
    for (qsizetype i = lines.size() - 1; i >= 0 && found.isEmpty(); --i) {
        const QString line = QString::fromUtf8(lines.at(i).trimmed());
        if (isExceptionLine(line))
            found = line;
    }
    if (found.isEmpty()) {
        // With no exception line, the last line that is not blank serves; blank input leaves
        // `found` empty.
        for (qsizetype i = lines.size() - 1; i >= 0 && found.isEmpty(); --i)
            found = QString::fromUtf8(lines.at(i).trimmed());
        return visibleText(found);
    }
    // MicroPython's own numbers (py/mperrno.h), the same on every board.
    struct Errno
    {
        int number;
        const char *name;
        const char *meaning;
    };
    static const Errno numbers[] = {
        {1, "EPERM", "operation not permitted"},
        {2, "ENOENT", "no such file or directory"},
        {5, "EIO", "input/output error"},
        {9, "EBADF", "bad file descriptor"},
        {11, "EAGAIN", "resource temporarily unavailable"},
        {12, "ENOMEM", "out of memory"},
        {13, "EACCES", "permission denied"},
        {16, "EBUSY", "device or resource busy"},
        {17, "EEXIST", "file exists"},
        {19, "ENODEV", "no such device"},
        {20, "ENOTDIR", "not a directory"},
        {21, "EISDIR", "is a directory"},
        {22, "EINVAL", "invalid argument"},
        {27, "EFBIG", "file too large"},
        {28, "ENOSPC", "no space left on the instrument"},
        {30, "EROFS", "read-only file system"},
        {39, "ENOTEMPTY", "directory not empty"},
        {95, "EOPNOTSUPP", "operation not supported"},
        {110, "ETIMEDOUT", "timed out"},
    };
    // Takes "OSError: 2", "OSError: [Errno 2] ENOENT" and a bracketed number alone. An OSError
    // with any other text does not match and is returned as printed.
    static const QRegularExpression osError(
        QStringLiteral("^OSError: (?:\\[Errno )?(-?\\d+)\\]?(?: ([A-Z]+))?$"));
    const QRegularExpressionMatch m = osError.match(found);
    if (!m.hasMatch())
        return visibleText(found);
    // The name the board printed, where it printed one, says which error it is: a port built on
    // its C library's numbers may give a number another meaning.
    const int number = m.captured(1).toInt();
    const QString printed = m.captured(2);
    for (const Errno &e : numbers) {
        // The number is compared only when no name was printed. "[Errno 90] ENOTEMPTY" thus finds
        // the ENOTEMPTY row and keeps the board's 90 in the result.
        if (printed.isEmpty() ? e.number == number : printed == QLatin1String(e.name))
            return QStringLiteral("OSError: [Errno %1] %2: %3")
                .arg(number)
                .arg(QLatin1String(e.name), QLatin1String(e.meaning));
    }
    return visibleText(found);
}

} // namespace instrumentfiles
