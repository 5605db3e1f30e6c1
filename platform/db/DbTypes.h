// Field kinds and value conversion. A column's kind comes from the declared type in the schema
// text (BOOLEAN, TINYINT, SMALLINT, INTEGER, CURRENCY, FLOAT, DOUBLE, DATETIME, VARCHAR(n), TEXT,
// BLOB); values read from the database are typed by it:
//   Boolean -> bool (stored 0/1, any non-zero reads true)   Byte -> uchar   Short -> short
//   Long -> int (qlonglong when the stored number does not fit)   Currency, Double -> double
//   Single -> float   DateTime -> QDateTime (stored as ISO text "yyyy-MM-dd HH:mm:ss")
//   Text -> QString (TEXT affinity, so "007" and "1.50" stay as written)   Binary -> QByteArray
// A column without a known declared type (an expression in a query) keeps the engine's value.
#pragma once
#include <QString>
#include <QVariant>

class QDateTime;

// Where a database lives: a SQLite file, or a schema of the shop's database server.
enum class EDbEngine { File, Server };

enum class EDbFieldKind { Unknown, Boolean, Byte, Short, Long, Currency, Single, Double, DateTime, Text, Binary };

struct CDbFieldInfo {
    QString name;
    QString declaredType;   // as written in the schema, e.g. "VARCHAR(50)"
    EDbFieldKind kind = EDbFieldKind::Unknown;
    int size = 0;           // n of VARCHAR(n), 0 otherwise
    bool required = false;  // NOT NULL
    bool primaryKey = false;
    bool autoIncrement = false; // INTEGER PRIMARY KEY AUTOINCREMENT: the engine counts it
};

EDbFieldKind DbKindFromDeclaredType(const QString& declaredType, int* size = nullptr);
// The engine's value typed by the column kind (null stays a null QVariant).
QVariant DbTypedValue(const QVariant& raw, EDbFieldKind kind);
// A value as it is bound for storage: bool -> 0/1, dates -> ISO text, the rest unchanged;
// with a known kind the value is also converted to it (a number for a text column becomes text).
QVariant DbStorageValue(const QVariant& value, EDbFieldKind kind = EDbFieldKind::Unknown);
// A date and time as every road stores it: "yyyy-MM-dd HH:mm:ss", to the second (milliseconds
// are dropped).
QString DbDateTimeText(const QDateTime& dateTime);
// A float as it is stored: the double of the shortest text that reads back as it (1.1f is 1.1).
double DbFloatStorage(float f);
// A cell read as a whole number: an integer as stored, a real rounded half away from zero and
// clamped to the range (NaN gives 0), a text by its whole-text integer (0 when it is none).
qint64 DbWholeValue(const QVariant& value);

// The server column type a column of this kind gets ("BIGINT", "DOUBLE PRECISION", ...); a text
// column compared case-blind (COLLATE NOCASE) becomes "CITEXT". "" for Unknown.
QString DbServerTypeOfKind(EDbFieldKind kind, bool nocase = false);
// The declared type a server column reports when it carries no declared type of its own (a
// column made by hand): "bigint" -> INTEGER, "double precision" -> DOUBLE, "citext" -> TEXT with
// `nocase` set, "character varying(40)" -> VARCHAR(40), ... "" when the type is not one of ours.
QString DbDeclaredTypeOfServerType(const QString& serverType, bool* nocase = nullptr);
