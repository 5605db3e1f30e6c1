/*
 * Converts text between bytes and QString and recognises bytes that can't be such text. ReadText
 * opens a file, lets DecodeText choose between UTF-8 and Windows-1252, and then unifies the line
 * ends. WideTextBits and ZeroByteRefusal look at raw bytes without decoding them. CTextLineReader
 * decodes each line as Windows-1252, with no check for UTF-8.
 */
#include "platform/Codec1252.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

namespace {

// 0x80..0x9F; the unassigned bytes keep their own code point so they survive a round trip.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80 to 0x9F a byte equals its code point; the rest is searched in kHigh, whose index
// plus 0x80 is the byte: 0x20AC stands at index 0 and gives 0x80. On false, out is left unset.
bool EncodeUnit(char16_t u, char& out)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        out = char(u);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u) {
            out = char(0x80 + i);
            return true;
        }
    }
    return false;
}

} // namespace

QString CCodec1252::Decode(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Byte 0x93 takes kHigh[19], the opening quote 0x201C.
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return text;
}

bool CCodec1252::ReadText(const QString& path, QString& text, QString* why)
{
    // A folder, a named pipe or a device: never waited on.
    QFile file;
    if (!OpenRegularFile(file, path, why))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so only error() tells a broken read from a short file. text
    // is still untouched here.
    if (file.error() != QFileDevice::NoError) {
        if (why)
            *why = FormatStr(60500, QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    text = DecodeText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return true;
}

QString CCodec1252::DecodeText(const QByteArray& bytes, bool* utf8)
{
    if (utf8)
        *utf8 = true;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    bool ascii = true;
    for (char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call. A lone E9 therefore fails here and is decoded as Windows-1252.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    if (utf8)
        *utf8 = false;
    return Decode(bytes);
}

int CCodec1252::WideTextBits(const QByteArray& bytes)
{
    // Must come before the 16-bit test, because FF FE 00 00 also starts with FF FE. The explicit
    // length 4 is needed as the literals contain zeros.
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return 32;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return 16;
    const qsizetype n = qMin<qsizetype>(bytes.size(), kWideTextProbe);
    if (n < 2)
        return 0;
    qsizetype zeros[2] = {0, 0}, count[2] = {0, 0};
    for (qsizetype i = 0; i < n; ++i) {
        ++count[i & 1];
        if (bytes[i] == '\0')
            ++zeros[i & 1];
    }
    // 41 00 42 00 has zeros in both odd positions and in no even one, which gives 16. The other
    // positions may be zero in at most one of eight, so a block of nothing but zeros gives 0.
    for (int p = 0; p < 2; ++p)
        if (zeros[p] > 0 && zeros[p] * 2 >= count[p] && zeros[1 - p] * 8 <= count[1 - p])
            return 16;
    return 0;
}

QString CCodec1252::WideTextWords(int bits)
{
    return _str(bits == 32 ? 61072 : 60997);
}

QString CCodec1252::ZeroByteRefusal(const QString& path, const QByteArray& bytes, int firstLine)
{
    const qsizetype zero = bytes.indexOf('\0');
    if (zero < 0)
        return QString();
    const qsizetype line = firstLine + QByteArrayView(bytes).first(zero).count('\n');
    return FormatStr(61010, QDir::toNativeSeparators(path), QString::number(line));
}

QByteArray CCodec1252::Encode(const QString& text, int* replaced)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char b;
        if (EncodeUnit(c.unicode(), b)) {
            bytes.append(b);
            continue;
        }
        // A character outside the BMP is one character, so one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes.append('?');
        ++count;
    }
    // Added, not assigned, so one counter can run over several calls; the caller must set it to a
    // start value.
    if (replaced)
        *replaced += count;
    return bytes;
}

char CCodec1252::EncodeChar(QChar c, bool* ok)
{
    char b = '?';
    const bool found = EncodeUnit(c.unicode(), b);
    if (ok)
        *ok = found;
    return found ? b : '?';
}

CTextLineReader::CTextLineReader(QIODevice* dev)
    : m_pDev(dev)
{
}

bool CTextLineReader::ReadLine(QString& line)
{
    if (!m_pDev || m_pDev->atEnd())
        return false;
    QByteArray bytes = m_pDev->readLine();
    if (bytes.isEmpty())
        return false;
    // The LF goes first, since only then can the CR of a CR LF be last. An empty line still held
    // its LF, so it returns true with empty text; a last line without LF is returned as well.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    line = CCodec1252::Decode(bytes);
    return true;
}
