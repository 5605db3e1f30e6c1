// Column values as update and job data files carry them: one text form per column type, read and
// written in the C locale, so that a file reads the same on every machine.
//
//   whole numbers     decimal ("-12"); BOOLEAN also "-1"/"0"/"1", "True"/"False" (written -1, 0)
//   REAL, DOUBLE,     the shortest decimal that reads back to the same value ("0.1234567");
//   CURRENCY          read with a decimal point or a decimal comma
//   DATETIME          written dd.MM.yyyy (with " HH:mm:ss" when the time is not midnight); read as
//                     d.m.yy (00-69 -> 20xx, 70-99 -> 19xx), d.m.yyyy or yyyy-MM-dd, each with an
//                     optional " HH:mm:ss"
//   texts             as they are, up to the declared VARCHAR size
#pragma once
#include "platform/db/DbTypes.h"
#include <QDateTime>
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

// A date of the forms above; false when the text is none of them or no valid date.
bool ParseFileDate(const QString& text, QDateTime& out);
