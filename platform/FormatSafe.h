// The one printf-style formatter for formats that come from data or settings.
//
// Only the conversions named in `allowed` (for example "fFeEgG", "s" or "di") are filled: flags from
// "-+ 0#", a width and a precision of at most two digits each, optional h/l/ll/L (ignored). Each takes
// the next value, converted when its kind differs (text by NumberValue, a number as "%g" writes it;
// integer conversions truncate toward zero). "%%" gives "%". Every other '%' sequence ("%n", "%*d",
// "%p", "%5$s", "%999f", a conversion not allowed) is copied as written and takes no value.
// Output is that of snprintf in the C locale.
//
// Returns false when a conversion has no value left (it is then copied as written); out holds
// the text either way.
#pragma once
#include <QString>
#include <QVariantList>

bool FormatSafe(const QString& format, const QString& allowed, const QVariantList& values, QString& out);

// One '%' conversion as the formatter reads it; callers with rules of their own (the script
// engine's parameter texts) read and fill conversions through these two, so that every format
// of the system is read alike.
struct CFormatConversion {
    int length = 0;        // characters from the '%' to the conversion letter, both included
    QString flags;         // from "-+ 0#", as written
    int width = -1;        // -1: none written
    int precision = -1;    // -1: none written ("%.f" has 0)
    QChar letter;          // the conversion character, after any h, l, ll or L
    bool usable = false;   // width and precision of at most two digits, and a letter of
                           // "diuoxXfFeEgGaAs"
};
// Reads the conversion whose '%' stands at pos (callers take "%%" themselves); false when the
// format ends before a conversion letter.
bool ReadFormatConversion(const QString& format, int pos, CFormatConversion& conversion);
// A usable conversion filled with one value, converted as FormatSafe converts it.
QString FormatConversion(const CFormatConversion& conversion, const QVariant& value);
