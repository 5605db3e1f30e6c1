#include "platform/Excerpt.h"

QString Excerpt(const QString& text, int maxChars)
{
    maxChars = qMax(maxChars, 3);
    QString out;
    const qsizetype n = text.size();
    if (n <= maxChars) {
        out = text;
    } else {
        // Two thirds from the beginning, which says most, and the end; no surrogate pair split.
        const qsizetype tail = maxChars / 3;
        qsizetype head = maxChars - 1 - tail;
        if (text[head - 1].isHighSurrogate())
            --head;
        qsizetype from = n - tail;
        if (text[from].isLowSurrogate())
            ++from;
        out = text.left(head) + QChar(0x2026) + text.mid(from);
    }
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}
