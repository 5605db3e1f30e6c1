// dBASE IV tables (.dbf): a 32-byte header, 32-byte field descriptors ended by 0x0D, fixed-size
// records each led by a deletion flag (' ' or '*'), and 0x1A after the last record. Numbers are
// little-endian; texts are Windows-1252 (code-page mark 0x57; 0x03 and 0 read the same) or code
// page 850 (marks 0x01 and 0x02). New tables carry version byte 0x03 and mark 0x57.
#pragma once
#include "platform/SafeFile.h"
#include <QFile>
#include <QString>
#include <QVariant>
#include <QVector>

struct CDbfField {
    QString name;      // at most 10 characters
    char type = 'C';   // C text, N and F numbers, D date, L yes/no, M memo (not read)
    int length = 0;
    int decimals = 0;
    int offset = 0;    // in the record, after the deletion flag
};

class CDbfFile {
public:
    ~CDbfFile();

    // Opens an existing table and checks its header against the file; false with the reason
    // (a damaged table: a bad version, sizes that disagree, fewer records than the header says).
    bool Open(const QString& path, bool writable, QString& error);
    // Creates a new empty table with these fields (offsets are computed); false with the reason
    // (no fields, a name that is empty or longer than 10 characters, a bad width).
    bool Create(const QString& path, QVector<CDbfField> fields, QString& error);
    // Writes the record count and the end mark; false when that fails.
    bool Close(QString& error);

    const QVector<CDbfField>& Fields() const { return m_fields; }
    // The field of this name, case-blind; -1 when none.
    int FieldIndex(const QString& name) const;
    int RecordCount() const { return m_nRecords; }

    // Record `index` (from 0): C as text (trailing blanks removed), N and F without decimals and
    // at most 9 wide as int when the value fits 32 bits, other N and F as double, D as QDate, L as
    // bool, blanks and M as null. A number beyond every type ("1e999", "NaN", "inf"; message
    // 60805 with the record's number) is refused: false, and ValueRefused() is true. *texts gets
    // each number's text as the field holds it ("" for the other fields).
    bool ReadRecord(int index, QVector<QVariant>& values, bool& deleted, QString& error, QVector<QString>* texts = nullptr);
    bool ValueRefused() const { return m_bValueRefused; }
    // Appends a record (values by field index; null or missing: blank). False with the reason
    // when a value does not fit its field; *replaced counts characters written as '?'.
    bool AppendRecord(const QVector<QVariant>& values, QString& error, int* replaced = nullptr);
    // The bytes a value takes in a field; false when it does not fit (a number too wide).
    static bool FormatValue(const CDbfField& field, const QVariant& value, QByteArray& out, int* replaced = nullptr);

private:
    bool WriteHeaderCount(QString& error);

    CWriteThroughFile m_file;   // a write the disk takes in part ends with the system's reason
    QVector<CDbfField> m_fields;
    int m_nHeaderSize = 0, m_nRecordSize = 0, m_nRecords = 0, m_nCodePage = 0;
    bool m_bWritable = false, m_bDirty = false, m_bValueRefused = false;
};
