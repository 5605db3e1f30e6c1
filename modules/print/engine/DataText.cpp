// Data characters: U+E000 + the character for the characters the evaluation reads; a character
// that already lies in that block is carried as U+F0000 + its offset (a surrogate pair), so that
// every text comes back exactly.
#include "modules/print/engine/DataText.h"

namespace kprint {

namespace {

const char16_t kBlock = 0xE000;       // data characters U+E000..U+E0FF
const char32_t kEscape = 0xF0000;     // data that was in the block itself

bool Guarded(char16_t c)
{
    if (c >= 0x21 && c <= 0x7E)
        return !((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'/' || c == u':');
    return c >= 0xA0 && c <= 0xFF;
}

bool InBlock(char16_t c)
{
    return c >= kBlock && c <= kBlock + 0xFF;
}

} // namespace

QString DataText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        if (Guarded(c)) {
            out += QChar(char16_t(kBlock + c));
        } else if (InBlock(c)) {
            const char32_t escaped = kEscape + (c - kBlock);
            out += QChar(QChar::highSurrogate(escaped));
            out += QChar(QChar::lowSurrogate(escaped));
        } else {
            out += ch;
        }
    }
    return out;
}

QString PlainText(const QString& text)
{
    if (!HasDataText(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (InBlock(c)) {
            out += QChar(char16_t(c - kBlock));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            if (u >= kEscape && u <= kEscape + 0xFF)
                out += QChar(char16_t(kBlock + (u - kEscape)));
            else
                out += text.mid(i, 2);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool HasDataText(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (InBlock(c) || QChar::isHighSurrogate(c))
            return true;
    }
    return false;
}

QString MapDataText(const QString& text, QString (*function)(const QString&))
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QString one = text.mid(i, 1);
        const QString plain = PlainText(one);
        out += plain == one ? function(one) : DataText(function(plain));
    }
    return out;
}

} // namespace kprint
