/*
 * Keeps one temporary file in the target's folder while it is being filled. Create or CreateCopy
 * reserves it, the caller writes to TempPath, and Commit renames it over the target. m_sTemp is
 * the state all of them share: as long as it holds a name this object owns that file, and Discard
 * or the destructor deletes it.
 */
#include "exchange/StagedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

CStagedFile::CStagedFile(const QString& target) : m_sTarget(QFileInfo(target).absoluteFilePath()) {}

CStagedFile::~CStagedFile()
{
    Discard();
}

bool CStagedFile::Create(QString& error)
{
    Discard();
    const QFileInfo target(m_sTarget);
    // The same folder keeps both names on one file system, which a rename needs.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral("-XXXXXX.part"));
    // Otherwise the file would be deleted when temp goes out of scope at the return.
    temp.setAutoRemove(false);
    if (!temp.open()) {
        error = temp.errorString();
        return false;
    }
    m_sTemp = temp.fileName();
    return true;
}

bool CStagedFile::CreateCopy(QString& error)
{
    if (!Create(error))
        return false;
    if (!QFileInfo::exists(m_sTarget))
        return true;
    QFile from(m_sTarget), to(m_sTemp);
    if (!from.open(QIODevice::ReadOnly)) {
        error = from.errorString();
        Discard();
        return false;
    }
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = to.errorString();
        Discard();
        return false;
    }
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(1 << 20);
        // An empty chunk alone is no failure; only a recorded read error gives up the copy here.
        if (chunk.isEmpty() && from.error() != QFileDevice::NoError) {
            error = from.errorString();
            Discard();
            return false;
        }
        if (to.write(chunk) != chunk.size()) {
            error = to.errorString();
            Discard();
            return false;
        }
    }
    return true;
}

bool CStagedFile::Commit(QString& error)
{
    if (m_sTemp.isEmpty()) {
        error = QStringLiteral("nothing to put in place");
        return false;
    }
    const QFileInfo old(m_sTarget);
    // A new file gets the usual permissions, not the private ones of a temporary file.
    QFile::setPermissions(m_sTemp, old.exists() ? old.permissions()
                                               : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // On failure m_sTemp keeps its name, so the temporary file is still owned and Commit can be
    // called again.
    if (std::rename(QFile::encodeName(m_sTemp).constData(), QFile::encodeName(m_sTarget).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_sTemp.clear();
    return true;
}

void CStagedFile::Discard()
{
    if (!m_sTemp.isEmpty())
        QFile::remove(m_sTemp);
    m_sTemp.clear();
}
