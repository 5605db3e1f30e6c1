// Numbers to and from text, always in the C locale whatever setlocale or QLocale say:
// files and settings must read the same on every machine. And the one rule of each kind of value a
// user types (a number, a whole number, a date), with the one wording of its refusal.
#pragma once
#include <QDate>
#include <QLocale>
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

// A whole number as a user types it: the typed-number rule, with no fraction ("5", "5,0", "-12";
// not "5,5", "1e3"). *value is set only on success.
bool ParseTypedWhole(const QString& text, qint64* value);

// A bound as a refusal quotes it: in a form the typed-number rule takes (digits and a point, no
// exponent and no grouping: "2000", "9999999.99").
QString TypedNumberText(double value);

// What a dialog's number field takes: a typed number from low to high. False with the reason in
// *why (TypedNumberRefusal).
bool ReadTypedNumber(const QString& text, double low, double high, double* value, QString* why);
// The one wording of a number field's refusal, quoting its range: an empty field asks for a number
// of the range (60113), any other text says it is none (60881).
QString TypedNumberRefusal(const QString& text, double low, double high);
// The same for a whole-number field; its refusal asks 60641 when empty, says 60880 otherwise.
bool ReadTypedWhole(const QString& text, qint64 low, qint64 high, qint64* value, QString* why);
QString TypedWholeRefusal(const QString& text, qint64 low, qint64 high);

// The year a two-digit year stands for wherever one is typed or read: the year of that ending
// nearest to thisYear ("75" in 2026 is 2075, "77" is 1977; "76", fifty years either way, 2076).
int NearestYear(int twoDigits, int thisYear);

// A date as a user types it: the day, the month and the year in the order of the locale's short
// date, separated by '.', '/', '-' or blanks; a year of four digits written first is read
// year-month-day ("2027-02-28"); a year of one or two digits is the nearest (NearestYear).
// False with the reason in *why: an empty text (60980), a day or month the calendar does not have
// (60981 with the range it must lie in), no date at all (60982).
bool ParseTypedDate(const QString& text, const QLocale& locale, const QDate& today, QDate* date, QString* why);

// A number read from a catalogue, a row or a file as a whole number, truncated toward zero.
// Beyond the range it gives the range's end (as IntValue clamps), and NaN gives 0 (as a text
// that is not a number reads): never undefined, whatever the data hold.
qint64 ToWholeNumber(double value);
int ToWholeInt(double value);
