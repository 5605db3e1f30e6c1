/*
 * Reads and writes dBASE tables in place: a 32-byte header, one 32-byte descriptor per column,
 * then records of fixed width. Open or Create fills the column list, the sizes and the record
 * count, and everything later computes file offsets from them, so one of the two must succeed
 * first. ReadRecord turns a record's bytes into variants by column type; AppendRecord goes the
 * other way through FormatValue. Appended records are counted in memory only, and it is Close that
 * writes the end mark and the final count into the file.
 */
#include "exchange/DbfFile.h"
#include "platform/FileOpen.h"

#include "platform/Codec1252.h"
#include "platform/Codec850.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QDate>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>

namespace {

constexpr int kHeader = 32, kDescriptor = 32;
constexpr char kEndMark = 0x1A;

// Marks for which ReadRecord decodes character fields with code page 850. Any other mark, 0
// included, means Windows-1252.
bool IsOem(int mark)
{
    return mark == 0x01 || mark == 0x02;
}

} // namespace

// An error while finishing the file is lost here. A writer that must know calls Close itself
// first; this second Close then finds the file closed and does nothing.
CDbfFile::~CDbfFile()
{
    QString ignored;
    Close(ignored);
}

// Ignores case; the first of several columns with one name wins, and -1 means there is none.
int CDbfFile::FieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Checks the header against itself and the file size before any record is read, so that ReadRecord
// can rely on the offsets. On damage the file is closed again and error holds the reason without
// the file's name.
bool CDbfFile::Open(const QString& path, bool writable, QString& error)
{
    if (writable) {
        // Only a regular file is written in place.
        if (!CSafeFile::OpenInPlace(m_file, path, QIODevice::ReadWrite, error))
            return false;
    } else if (!OpenRegularFile(m_file, path, &error)) {
        return false;   // a named pipe or a device is never waited on
    }
    m_bWritable = writable;
    auto damaged = [&](const QString& why) {
        error = why;
        m_file.close();
        return false;
    };
    const QByteArray h = m_file.read(kHeader);
    if (h.size() < kHeader)
        return damaged(QStringLiteral("the header is cut short"));
    const quint8 version = quint8(h[0]);
    if (version != 0x03 && version != 0x83 && version != 0x8B)
        return damaged(QStringLiteral("version byte 0x%1 is not dBASE III or IV").arg(version, 2, 16, QLatin1Char('0')));
    const quint32 count = qFromLittleEndian<quint32>(h.constData() + 4);
    m_nHeaderSize = qFromLittleEndian<quint16>(h.constData() + 8);
    m_nRecordSize = qFromLittleEndian<quint16>(h.constData() + 10);
    m_nCodePage = quint8(h[29]);
    // The least table has one descriptor and its end mark (32 + 32 + 1 = 65 bytes) and a record of
    // the deletion mark plus one character. The record size must not be 0 either, as it divides
    // further down.
    if (m_nHeaderSize < kHeader + kDescriptor + 1 || m_nRecordSize < 2)
        return damaged(QStringLiteral("the header sizes are not valid"));
    const QByteArray d = m_file.read(m_nHeaderSize - kHeader);
    if (d.size() < m_nHeaderSize - kHeader)
        return damaged(QStringLiteral("the field descriptors are cut short"));
    m_fields.clear();
    // Byte 0 of a record is the deletion mark, so columns start at 1: widths 10 and 5 give offsets
    // 1 and 11 and a record size of 16.
    int offset = 1, pos = 0;
    while (pos < d.size() && d[pos] != '\r') {
        if (pos + kDescriptor > d.size())
            return damaged(QStringLiteral("the field descriptors have no end mark"));
        CDbfField f;
        const QByteArray name = d.mid(pos, 11);
        // The name ends at its first zero byte, or fills all 11 bytes when it has none.
        f.name = CCodec1252::Decode(name.left(name.indexOf('\0') < 0 ? 11 : name.indexOf('\0'))).trimmed();
        f.type = char(QChar::fromLatin1(d[pos + 11]).toUpper().toLatin1());
        f.length = quint8(d[pos + 16]);
        f.decimals = quint8(d[pos + 17]);
        f.offset = offset;
        if (f.length == 0)
            return damaged(QStringLiteral("the field %1 has no width").arg(f.name));
        offset += f.length;
        m_fields.append(f);
        pos += kDescriptor;
    }
    if (pos >= d.size() || m_fields.isEmpty())
        return damaged(QStringLiteral("the field descriptors have no end mark"));
    // offset now is 1 plus all widths. If the header gave another size, each record after the
    // first would be read from the wrong place.
    if (offset != m_nRecordSize)
        return damaged(QStringLiteral("the record size %1 differs from its fields' %2").arg(m_nRecordSize).arg(offset));
    // Computed in 64 bits, since count times record size can pass 32. With a header of 97 bytes
    // and 3 records of 16 the file needs 145 bytes; more is accepted, and a missing end mark is no
    // damage.
    const qint64 needed = qint64(m_nHeaderSize) + qint64(count) * m_nRecordSize;
    if (count > 0x7fffffffu || m_file.size() < needed)
        return damaged(QStringLiteral("the header says %1 records, the file holds %2")
                           .arg(count)
                           .arg((m_file.size() - m_nHeaderSize) / m_nRecordSize));
    m_nRecords = int(count);
    return true;
}

// Checks all columns before the file is opened, because opening truncates it: a refused column
// list leaves an existing file as it was.
bool CDbfFile::Create(const QString& path, QVector<CDbfField> fields, QString& error)
{
    // With 255 columns the header takes 32 + 255 * 32 + 1 = 8193 bytes, which fits its 16-bit size
    // word.
    if (fields.isEmpty() || fields.size() > 255) {
        error = QStringLiteral("a table needs 1 to 255 columns");
        return false;
    }
    int offset = 1;
    for (CDbfField& f : fields) {
        // Encode puts '?' for a character outside Windows-1252, so this refuses such names, and
        // names with a real '?' too.
        if (f.name.isEmpty() || f.name.size() > 10 || CCodec1252::Encode(f.name).contains('?')) {
            error = QStringLiteral("the column name %1 is not a dBASE name (1 to 10 characters)").arg(f.name);
            return false;
        }
        // Decimals need room for the point and a digit before it: a width of 5 allows 3 decimals
        // (9.999), not 4.
        if (f.length < 1 || f.length > 254 || f.decimals < 0 || f.decimals > 15 || (f.decimals > 0 && f.decimals >= f.length - 1)) {
            error = QStringLiteral("the column %1 cannot be %2 characters wide").arg(f.name).arg(f.length);
            return false;
        }
        f.offset = offset;
        offset += f.length;
    }
    if (offset > 65535) {
        error = QStringLiteral("the columns are wider than a dBASE record");
        return false;
    }
    if (!CSafeFile::OpenInPlace(m_file, path, QIODevice::ReadWrite | QIODevice::Truncate, error))
        return false;
    m_fields = fields;
    m_nHeaderSize = kHeader + kDescriptor * fields.size() + 1;
    m_nRecordSize = offset;
    m_nRecords = 0;
    // Not a mark IsOem knows, so texts are read back as Windows-1252, the encoding FormatValue
    // writes.
    m_nCodePage = 0x57;
    m_bWritable = true;
    QByteArray h(kHeader, '\0');
    h[0] = 0x03;
    qToLittleEndian<quint16>(quint16(m_nHeaderSize), h.data() + 8);
    qToLittleEndian<quint16>(quint16(m_nRecordSize), h.data() + 10);
    h[29] = char(m_nCodePage);
    for (const CDbfField& f : std::as_const(m_fields)) {
        QByteArray d(kDescriptor, '\0');
        const QByteArray name = CCodec1252::Encode(f.name.toUpper());
        std::copy(name.cbegin(), name.cend(), d.begin());
        d[11] = f.type;
        d[16] = char(f.length);
        d[17] = char(f.decimals);
        h += d;
    }
    h += '\r';
    h += kEndMark;
    if (m_file.write(h) != h.size()) {
        error = m_file.errorString();
        return false;
    }
    // Makes Close finish the file even when no record is ever appended.
    m_bDirty = true;
    return WriteHeaderCount(error);
}

// Overwrites bytes 1 to 7: the date of the last change (year less 1900, so 2024 is stored as 124)
// and the record count at byte 4, where Open reads it. The file position is moved, which is why
// AppendRecord seeks for itself.
bool CDbfFile::WriteHeaderCount(QString& error)
{
    const QDate today = QDate::currentDate();
    char h[7];
    h[0] = char(today.year() - 1900);
    h[1] = char(today.month());
    h[2] = char(today.day());
    qToLittleEndian<quint32>(quint32(m_nRecords), h + 3);
    if (!m_file.seek(1) || m_file.write(h, 7) != 7) {
        error = m_file.errorString();
        return false;
    }
    return true;
}

// Does nothing on a closed file, so it may be called twice. The file is closed even when finishing
// it failed.
bool CDbfFile::Close(QString& error)
{
    if (!m_file.isOpen())
        return true;
    bool ok = true;
    if (m_bWritable && m_bDirty) {
        // The end mark right after the last record; whatever followed it is dropped.
        const qint64 end = qint64(m_nHeaderSize) + qint64(m_nRecords) * m_nRecordSize;
        // Stops at the first step that fails. The flush brings out a failure of buffered writes
        // while it can still be reported.
        ok = m_file.seek(end) && m_file.write(&kEndMark, 1) == 1 && m_file.resize(end + 1) && WriteHeaderCount(error) &&
             m_file.flush();
        if (!ok && error.isEmpty())
            error = m_file.errorString();
    }
    m_file.close();
    m_bDirty = false;
    return ok;
}

// index counts from 0, the messages from 1. values gets one entry per column, in column order,
// null where the field is blank or not readable as its type. After a refused number it holds only
// the columns before it.
bool CDbfFile::ReadRecord(int index, QVector<QVariant>& values, bool& deleted, QString& error, QVector<QString>* texts)
{
    // Number texts, those no double holds included ("1e999", "NaN", "inf").
    static const QRegularExpression kNumberText(QStringLiteral("^[+-]?(([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?|nan|inf|infinity)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    values.clear();
    if (texts)
        texts->clear();
    // Lets the caller tell a refused number from a record that is missing or cut short.
    m_bValueRefused = false;
    if (index < 0 || index >= m_nRecords || !m_file.seek(qint64(m_nHeaderSize) + qint64(index) * m_nRecordSize)) {
        error = QStringLiteral("record %1 does not exist").arg(index + 1);
        return false;
    }
    const QByteArray r = m_file.read(m_nRecordSize);
    if (r.size() != m_nRecordSize) {
        error = QStringLiteral("record %1 is cut short").arg(index + 1);
        return false;
    }
    deleted = r[0] == '*';
    for (const CDbfField& f : std::as_const(m_fields)) {
        const QByteArray raw = r.mid(f.offset, f.length);
        const QByteArray t = raw.trimmed();
        QVariant v;
        switch (f.type) {
        case 'C': {
            QByteArray c = raw;
            // Only the padding at the end goes; leading spaces belong to the text, so the trimmed
            // t is not used here.
            while (!c.isEmpty() && (c.endsWith(' ') || c.endsWith('\0')))
                c.chop(1);
            v = IsOem(m_nCodePage) ? CCodec850::Decode(c) : CCodec1252::Decode(c);
            break;
        }
        case 'N':
        case 'F': {
            double d = 0;
            // values does not hold this column yet, so its size is the column's index; the new
            // entry stays empty unless a number is read.
            if (texts)
                texts->resize(values.size() + 1);
            if (!t.isEmpty() && ParseNumber(QString::fromLatin1(t), &d)) {
                if (texts)
                    texts->last() = QString::fromLatin1(t);
                // A whole-number field's value beyond 32 bits stays a double.
                const bool whole = f.decimals == 0 && f.length <= 9 && d >= -2147483648.0 && d <= 2147483647.0;
                v = whole ? QVariant(int(d)) : QVariant(d);
            } else if (kNumberText.match(QString::fromLatin1(t)).hasMatch()) {
                // A number, but one no double holds ("1e999"): refused, not read as empty.
                error = FormatStr(60805, index + 1, f.name, Excerpt(QString::fromLatin1(t)));
                m_bValueRefused = true;
                return false;
            }
            break;
        }
        case 'D': {
            const QDate date = QDate::fromString(QString::fromLatin1(t), QStringLiteral("yyyyMMdd"));
            if (date.isValid())
                v = date;
            break;
        }
        case 'L':
            if (!t.isEmpty() && QByteArrayLiteral("TtYy").contains(t[0]))
                v = true;
            else if (!t.isEmpty() && QByteArrayLiteral("FfNn").contains(t[0]))
                v = false;
            break;
        default:
            break;
        }
        values.append(v);
    }
    // Columns after the last number get empty texts, so both lists have the same length.
    if (texts)
        texts->resize(values.size());
    return true;
}

// Gives exactly field.length bytes, blank for null. False means the value does not fit the column.
// Replaced characters are added to *replaced, so the caller sets it to 0 before the first call.
bool CDbfFile::FormatValue(const CDbfField& field, const QVariant& value, QByteArray& out, int* replaced)
{
    out = QByteArray(field.length, ' ');
    if (value.isNull())
        return true;
    switch (field.type) {
    case 'C': {
        int lost = 0;
        const QByteArray b = CCodec1252::Encode(value.toString().left(field.length), &lost);
        if (replaced)
            *replaced += lost;
        std::copy(b.cbegin(), b.cbegin() + std::min<qsizetype>(b.size(), field.length), out.begin());
        return true;
    }
    case 'N':
    case 'F': {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        const QByteArray n = NumberToText(d, field.decimals).toLatin1();
        // Numbers stand at the right edge. One too wide fails instead of being cut, since a number
        // without some of its digits is another number; texts, in contrast, are cut to the width.
        if (n.size() > field.length)
            return false;
        std::copy(n.cbegin(), n.cend(), out.begin() + (field.length - n.size()));
        return true;
    }
    case 'D': {
        const QDate date = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
        // The date text replaces out as a whole and is 8 bytes long only for years of four digits;
        // in a column of another width AppendRecord would copy too few or too many bytes.
        if (!date.isValid() || date.year() < 1 || date.year() > 9999 || field.length != 8)
            return false;
        out = date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        return true;
    }
    case 'L':
        out[0] = value.toBool() ? 'T' : 'F';
        return true;
    default:
        return true;   // memo and unknown fields stay blank
    }
}

// Formats the whole record before it writes, so a value that does not fit leaves the file
// untouched. Columns without a value stay blank.
bool CDbfFile::AppendRecord(const QVector<QVariant>& values, QString& error, int* replaced)
{
    // The space in byte 0 marks the record as not deleted.
    QByteArray r(m_nRecordSize, ' ');
    for (int i = 0; i < m_fields.size(); ++i) {
        QByteArray bytes;
        if (!FormatValue(m_fields[i], i < values.size() ? values[i] : QVariant(), bytes, replaced)) {
            // values[i] exists here: a column past the end of values is formatted as null, which
            // cannot fail.
            error = QStringLiteral("%1: %2").arg(m_fields[i].name, values[i].toString());
            return false;
        }
        std::copy(bytes.cbegin(), bytes.cend(), r.begin() + m_fields[i].offset);
    }
    // The first append after Create overwrites the end mark; Close writes a new one behind the
    // last record.
    if (m_nRecords == 0x7fffffff || !m_file.seek(qint64(m_nHeaderSize) + qint64(m_nRecords) * m_nRecordSize) ||
        m_file.write(r) != r.size()) {
        error = m_file.errorString();
        return false;
    }
    // Counted only once written in full: after a failed write the next append starts at the same
    // offset, and Close cuts off what was left there.
    ++m_nRecords;
    m_bDirty = true;
    return true;
}
