// Values read from the databases, the job and the catalogue are data: once a definition text has
// taken one in, no later step of its evaluation may read it as definition (a customer "Müller &
// Söhne" must not start a macro, a job title "Total" must not name a field, a comment "!x" must
// not lose its "!"). Evaluation therefore carries inserted characters in a form the evaluation
// does not recognise: every character that could mean something to it (punctuation, letters,
// Latin-1) is moved into a private-use block, one character for one, so that counting macros
// ("&left(3,…)") still count characters. Digits, blanks, ".", "-", "+", "/", ":" and control
// characters stay as they are: numbers and dates in data still evaluate.
#pragma once
#include <QString>

namespace kprint {

// The value as data.
QString DataText(const QString& value);
// The text as it prints: data characters back to themselves.
QString PlainText(const QString& text);
// The text holds data characters.
bool HasDataText(const QString& text);
// The value of a character-wise function (upper, lower) applied to a text with data in it, each
// character keeping its kind.
QString MapDataText(const QString& text, QString (*function)(const QString&));

} // namespace kprint
