#include "atomicfile.h"

#include "handlererror.h"

#include <QDir>
#include <QFileInfo>

void writeFileAtomically(const QString &path, const QByteArray &contents)
{
    AtomicFileWriter file(path);
    file.write(contents);
    file.commit();
}

AtomicFileWriter::AtomicFileWriter(const QString &path) : m_path(path), m_file(path)
{
    // A FIFO or a device under the name would be replaced by a plain file by the rename: as
    // root, "/dev/null" too.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw HandlerError(QStringLiteral("EInOutError"),
                           QStringLiteral("Cannot write \"%1\": it is not a regular file")
                               .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
    // Unbuffered, so that a full disk fails the write that meets it: a buffered QSaveFile
    // learns of the failure only at its final flush and renames the short file all the same.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file.isOpen())
        m_file.cancelWriting();
}

void AtomicFileWriter::write(const QByteArray &bytes)
{
    // A filesystem that fills up takes part of a write and reports no error for it; only the
    // next write of the rest fails with the cause (ENOSPC, EFBIG) in words.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0 || m_file.error() != QFileDevice::NoError)
            fail();
        done += n;
    }
}

void AtomicFileWriter::commit()
{
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        fail();
    if (!m_file.commit())
        fail();
}

void AtomicFileWriter::fail()
{
    const QString reason = m_file.errorString();
    if (m_file.isOpen())
        m_file.cancelWriting();
    throw HandlerError(
        QStringLiteral("EInOutError"),
        QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(m_path), reason));
}

void requireRegularFile(const QString &path, const QString &what)
{
    // A FIFO would block the open until a writer comes, a device would never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw HandlerError(QStringLiteral("EInOutError"),
                           QStringLiteral("Cannot read %1 \"%2\": it is not a regular file")
                               .arg(what, info.absoluteFilePath()));
}
