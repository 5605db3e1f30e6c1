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
