// Readable Qt values in assertion messages: texts as quoted texts, text lists joined by "|".
// One definition for every test program, so that files compiled together never define them twice.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join("|").toStdString() << ']'; }
