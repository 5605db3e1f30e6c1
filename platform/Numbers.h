// Numbers to and from text, always in the C locale whatever setlocale or QLocale say:
// files and settings must read the same on every machine.
#pragma once
#include <QString>
#include <QtGlobal>

// Same text as printf "%.*f" in the C locale.
QString NumberToText(double value, int decimals);

// The leading decimal number of a text: blanks, a sign, digits, a fraction and an exponent;
// the rest is ignored. 0 when the text does not start with a number ("0x10" and "inf" give 0).
double NumberValue(const QString& text);

// The leading decimal integer of a text (blanks, a sign, digits); 0 when there is none.
// Values beyond the int range are clamped.
int IntValue(const QString& text);

// Strict: the whole trimmed text must be one finite decimal number. *value is set only on success.
bool ParseNumber(const QString& text, double* value);

// A number as a user types it into a grid cell or a dialog field, the one rule of every grid and
// dialog: an optional sign, digits and at most one decimal separator, "." or "," (a German user
// types a comma), no grouping and no exponent ("3,7", "-0.5", ",5"; not "1e3", "1.000,5").
// *value and *plain (the same number in the C locale's form, "3.7") are set only on success.
bool ParseTypedNumber(const QString& text, double* value, QString* plain = nullptr);

// A number read from a catalogue, a row or a file as a whole number, truncated toward zero.
// Beyond the range it gives the range's end (as IntValue clamps), and NaN gives 0 (as a text
// that is not a number reads): never undefined, whatever the data hold.
qint64 ToWholeNumber(double value);
int ToWholeInt(double value);
