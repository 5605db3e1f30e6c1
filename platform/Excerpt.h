// How a message quotes text it did not write itself: a line of a file, a value of a setting, a
// statement of an update file. Such a text may be of any length and hold anything.
#pragma once
#include <QString>

// The most characters a message quotes of such a text.
constexpr int kExcerptChars = 80;
// The most of a reason a reader or the database engine gives for refusing such a text: its own
// words and what it quotes of the text.
constexpr int kReasonChars = 3 * kExcerptChars;

// The text as a message quotes it: unchanged when it is short and plain; else its beginning and
// end around "…", kExcerptChars characters in all. Line breaks and other control characters
// become blanks, so the excerpt stays on one line. Only the characters kept are looked at.
QString Excerpt(const QString& text, int maxChars = kExcerptChars);
