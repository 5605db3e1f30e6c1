// printf in the C locale, for the platform layer's own fixed or validated formats only.
#pragma once
#include <QByteArray>

QByteArray CLocalePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// strtod in the C locale; *end as strtod gives it.
double CLocaleStrtod(const char* text, char** end);
