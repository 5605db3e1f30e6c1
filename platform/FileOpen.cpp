// Opening the files a user names: regular files only, refused by name otherwise.
#include "platform/FileOpen.h"
#include "platform/Language.h"

#include <QDir>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one judgement of both: "" when the file is a regular one within maxBytes, else the refusal.
QString Refusal(const struct stat& st, const QString& shown, qint64 maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return FormatStr(61008, shown);
    if (maxBytes >= 0 && qint64(st.st_size) > maxBytes)
        return FormatStr(61009, shown, QString::number(qint64(st.st_size)), QString::number(maxBytes));
    return QString();
}

bool Refuse(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// The refusal of a name the system would not open: in the program's words where the cause is
// the file's kind (a socket, a pipe or device without a partner, a link loop).
QString OpenFailure(int error, const QString& shown)
{
    if (error == ENXIO)
        return FormatStr(61008, shown);
    if (error == ELOOP)
        return FormatStr(61164, shown);
    return FormatStr(60500, shown, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

bool ReadWhole(QFile& file, QByteArray& bytes, const std::function<bool(qint64, qint64)>& poll)
{
    if (!poll) {
        bytes = file.readAll();
        return true;
    }
    constexpr qint64 kPiece = 1024 * 1024;
    const qint64 size = file.size();
    bytes.clear();
    bytes.reserve(qsizetype(std::max<qint64>(0, size - file.pos())));
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (piece.isEmpty())
            return true;
        bytes += piece;
        if (poll(file.pos(), size)) {
            bytes.clear();
            return false;
        }
    }
}

bool OpenRegularFile(QFile& file, const QString& path, QString* why, qint64 maxBytes)
{
    const QString shown = QDir::toNativeSeparators(path);
    // Without O_NONBLOCK the opening of a named pipe waits until someone writes to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Refuse(why, OpenFailure(errno, shown));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Refuse(why, FormatStr(60500, shown, QString::fromLocal8Bit(std::strerror(err))));
    }
    const QString refusal = Refusal(st, shown, maxBytes);
    if (!refusal.isEmpty()) {
        ::close(fd);
        return Refuse(why, refusal);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString reason = file.errorString();
        ::close(fd);
        return Refuse(why, FormatStr(60500, shown, reason));
    }
    return true;
}

bool CheckRegularFile(const QString& path, QString* why, qint64 maxBytes)
{
    const QString shown = QDir::toNativeSeparators(path);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Refuse(why, OpenFailure(errno, shown));
    const QString refusal = Refusal(st, shown, maxBytes);
    return refusal.isEmpty() || Refuse(why, refusal);
}

bool NamePresent(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString DecodeFileName(const QByteArray& bytes, bool* valid)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(bytes);
    *valid = !utf8.hasError();
    if (*valid)
        return name;
    // Byte by byte: the longest UTF-8 sequences that decode stay, every other byte is escaped.
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar b = uchar(bytes[i]);
        const qsizetype length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length > 0 && i + length <= bytes.size()) {
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString c = one.decode(bytes.mid(i, length));
            if (!one.hasError()) {
                shown += c;
                i += length;
                continue;
            }
        }
        shown += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        ++i;
    }
    return shown;
}
