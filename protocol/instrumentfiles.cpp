#include "instrumentfiles.h"

#include <QCryptographicHash>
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

QByteArray pyText(const QString &text)
{
    return "bytes.fromhex('" + text.toUtf8().toHex() + "').decode()";
}

QByteArray listCode(const QString &dir)
{
    return "import os\n"
           "_d=" +
           pyText(dir) +
           "\n"
           "for _n in (os.listdir(_d) if _d else os.listdir()):\n"
           " _p=_n if not _d else (_d+_n if _d.endswith('/') else _d+'/'+_n)\n"
           " try:\n"
           "  _s=os.stat(_p)\n"
           "  print('d' if _s[0]&0x4000 else 'f',_s[6],_n.encode().hex())\n"
           " except OSError:\n"
           "  print('f',-1,_n.encode().hex())\n";
}

std::optional<QList<Entry>> parseListing(const QByteArray &output)
{
    QList<Entry> entries;
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || (fields[0] != "d" && fields[0] != "f"))
            return std::nullopt;
        bool ok = false;
        Entry e;
        e.dir = fields[0] == "d";
        e.size = fields[1].toLongLong(&ok);
        const QByteArray name = QByteArray::fromHex(fields[2]);
        if (!ok || name.toHex() != fields[2].toLower())
            return std::nullopt;
        e.name = QString::fromUtf8(name);
        entries.append(e);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

QByteArray listingText(const QList<Entry> &entries)
{
    QByteArray text;
    for (const Entry &e : entries) {
        const QByteArray size = e.dir || e.size < 0 ? QByteArray("-") : QByteArray::number(e.size);
        text += size.rightJustified(12, ' ') + ' ' + e.name.toUtf8() + (e.dir ? "/" : "") + '\n';
    }
    return text;
}

QByteArray readCode(const QString &path)
{
    return QByteArray(kDigestStart) +
           "_n=0\n"
           "with open(" +
           pyText(path) +
           ",'rb') as _f:\n"
           " while True:\n"
           "  _b=_f.read(1024)\n"
           "  if not _b:\n"
           "   break\n"
           "  _n+=len(_b)\n"
           "  if _h:\n"
           "   _h.update(_b)\n"
           "  print(_b.hex())\n"
           "print('#%d %s'%(_n,_h.digest().hex() if _h else '-'))\n";
}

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
    if (text.isEmpty())
        return;
    if (text.startsWith('#')) {
        const QList<QByteArray> fields = text.mid(1).split(' ');
        bool ok = false;
        if (fields.size() == 2)
            m_size = fields[0].toLongLong(&ok);
        if (!ok)
            m_bad = true;
        else
            m_digest = fields[1];
        return;
    }
    if (m_size) {
        m_bad = true;
        return;
    }
    const QByteArray bytes = QByteArray::fromHex(text);
    if (bytes.size() * 2 != text.size())
        m_bad = true;
    m_data += bytes;
}

QString ReadDecoder::problem() const
{
    if (m_bad || !m_pending.trimmed().isEmpty())
        return QStringLiteral("the instrument's answer was garbled");
    if (!m_size)
        return QStringLiteral("the end of the file did not come");
    if (*m_size != m_data.size())
        return QStringLiteral("%1 bytes arrived of the %2 the instrument read")
            .arg(m_data.size())
            .arg(*m_size);
    if (m_digest != "-" &&
        QCryptographicHash::hash(m_data, QCryptographicHash::Sha256).toHex() != m_digest)
        return QStringLiteral("the bytes that arrived differ from the file (SHA-256)");
    return QString();
}

QString partName(const QString &target)
{
    return target + QStringLiteral(".vrt520-part");
}

QByteArray openForWriteCode(const QString &path)
{
    return "_f=open(" + pyText(path) + ",'wb')\n_w=_f.write\n";
}

QByteArray writeChunkCode(const QByteArray &bytes)
{
    return "_w(bytes.fromhex('" + bytes.toHex() + "'))\n";
}

QByteArray closeAndCheckCode(const QString &path)
{
    return "_f.close()\n"
           "import os\n" +
           QByteArray(kDigestStart) +
           "if _h:\n"
           " with open(" +
           pyText(path) +
           ",'rb') as _f:\n"
           "  while True:\n"
           "   _b=_f.read(1024)\n"
           "   if not _b:\n"
           "    break\n"
           "   _h.update(_b)\n"
           "print(os.stat(" +
           pyText(path) + ")[6],_h.digest().hex() if _h else '-')\n";
}

QByteArray expectedCheck(const QByteArray &contents)
{
    return QByteArray::number(contents.size()) + ' ' +
           QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
}

QByteArray replaceCode(const QString &from, const QString &to)
{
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

QByteArray discardCode(const QString &path)
{
    return "import os\n"
           "try:\n"
           " _f.close()\n"
           "except Exception:\n"
           " pass\n"
           "try:\n"
           " os.remove(" +
           pyText(path) +
           ")\n"
           "except OSError:\n"
           " pass\n";
}

QByteArray removeCode(const QString &path)
{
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
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QByteArray line = lines.at(i).trimmed();
        if (!line.isEmpty())
            return QString::fromUtf8(line);
    }
    return QString::fromUtf8(traceback.trimmed());
}

} // namespace instrumentfiles
