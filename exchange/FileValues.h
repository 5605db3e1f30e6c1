// Column values as update and job data files carry them: one text form per column type, read and
// written in the C locale, so that a file reads the same on every machine. Every road that takes
// values from outside files (update and job data files, job files, the sheet's import) reads
// numbers through ReadColumnNumber and texts through DropControlCharacters.
//
//   whole numbers     decimal ("-12"), Byte 0 to 255, Short 16 bits, Long 32 bits; BOOLEAN also
//                     "-1"/"0"/"1", "True"/"False" (written -1, 0)
//   REAL, DOUBLE,     the shortest decimal that reads back to the same value ("0.1234567");
//   CURRENCY          read with a decimal point or a decimal comma
//   DATETIME          written dd.MM.yyyy (with " HH:mm:ss" when the time is not midnight); read as
//                     d.m.yy (00-69 -> 20xx, 70-99 -> 19xx), d.m.yyyy or yyyy-MM-dd, each with an
//                     optional " HH:mm:ss"
//   texts             as they are, up to the declared VARCHAR size
#pragma once
#include "platform/db/DbTypes.h"
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

// The file text of a stored value (empty for a null).
QString FileValueText(const QVariant& value, EDbFieldKind kind);

// What a text longer than its column's VARCHAR size gets.
enum class ETextFit { Refuse, Cut };

// The value of a file text for a column. False, with the reason in *why, when the text is not of
// the column's type (or too long with ETextFit::Refuse). An empty text gives a null value.
// *cut tells that a text was shortened.
bool FileTextToValue(const QString& text, const CDbFieldInfo& column, ETextFit fit, QVariant& value, QString* why,
                     bool* cut = nullptr);

// How a text reads as a number for a column of the kind.
enum class ENumberRead {
    None,      // no number ("", "x", a word): not the kind's business
    Fits,      // a number the kind holds
    Refused,   // a number the kind cannot hold: beyond its range, not finite ("NaN", "inf",
               // "1e999"), or, in a file, a fraction for a whole number
};
// Files write whole numbers as digits and may carry a decimal comma; a sheet cell takes the
// whole part of a fraction, as the amount typed into it does.
enum class ENumberForm { File, Cell };
// The value of a number text for a column of the kind (Byte, Short, Long; Single, Double,
// Currency; any other kind reads None). *why gets the reason of a refusal.
ENumberRead ReadColumnNumber(const QString& text, EDbFieldKind kind, ENumberForm form, QVariant& value, QString* why);

// Drops the control characters from a text read from an outside file: NUL and the other C0
// controls but tab, line feed and carriage return, DEL, and the C1 controls (the bytes
// Windows-1252 leaves undefined decode to these). The number of characters dropped.
int DropControlCharacters(QString& text);

// The texts numbers have in the file a reader types them from ("1e308", not the 309 digits of
// its value), by record and field, so that a message quotes what the file says.
class CNumberTexts {
public:
    void Add(int record, int field, const QString& text) { m_texts.insert(Key(record, field), text); }
    // "" when the reader kept no text there.
    QString Find(int record, int field) const { return m_texts.value(Key(record, field)); }
    // The records move up by one (a header record taken out).
    void DropFirstRecord();
    void Clear() { m_texts.clear(); }

private:
    static qint64 Key(int record, int field) { return qint64(record) << 32 | quint32(field); }
    QHash<qint64, QString> m_texts;
};

// A date of the forms above; false when the text is none of them or no valid date.
bool ParseFileDate(const QString& text, QDateTime& out);
