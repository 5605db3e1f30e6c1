// The code editor's rules over a text and a selection.
#include "script/CodeEditRules.h"

namespace {

// Positions outside the text count as boundaries, so a match at its very start or end can be a
// whole word. Digits and underscores are boundaries too: "cut" is a whole word in "cut2".
bool IsWordBoundary(const QString& text, int pos)
{
    return pos < 0 || pos >= text.size() || !text.at(pos).isLetter();
}

bool IsHelpWordChar(QChar c)
{
    return c.isLetter() || c == QLatin1Char('&');
}

} // namespace

int CCodeEditRules::Find(const QString& text, const KFindOptions& options, int selStart, int selEnd)
{
    const QString& find = options.find;
    const int len = int(find.size());
    if (len == 0)
        return -1;
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (options.down) {
        // The clamp matters because indexOf counts a negative start from the end of the text.
        int from = qMax(0, selEnd);
        for (;;) {
            const int at = int(text.indexOf(find, from, cs));
            if (at < 0)
                return -1;
            if (!options.wholeWord || (IsWordBoundary(text, at - 1) && IsWordBoundary(text, at + len)))
                return at;
            from = at + len;
        }
    }
    int from = selStart - len;   // the last start whose occurrence ends at or before selStart
    for (;;) {
        // Must come before lastIndexOf, which would read a negative start as counted from the
        // text's end; selStart 2 with a length of 3 gives -1.
        if (from < 0)
            return -1;
        const int at = int(text.lastIndexOf(find, from, cs));
        if (at < 0)
            return -1;
        if (!options.wholeWord || (IsWordBoundary(text, at - 1) && IsWordBoundary(text, at + len)))
            return at;
        // The next candidate must end at or before the start of the rejected one.
        from = at - len;
    }
}

bool CCodeEditRules::IsFindText(const QString& selected, const KFindOptions& options)
{
    // Without the empty check, an empty selection would equal an empty find text.
    return !options.find.isEmpty()
        && selected.compare(options.find, options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

QString CCodeEditRules::WordAtCaret(const QString& line, int caret, int selStart, int selEnd)
{
    if (line.isEmpty())
        return QString();
    if (selStart < selEnd) {
        const int start = qBound(0, selStart, int(line.size()));
        return line.mid(start, qMin(selEnd, int(line.size())) - start);
    }
    if (caret < 0 || caret >= line.size())
        return QString();
    int start = caret;
    while (start >= 0 && IsHelpWordChar(line.at(start)))
        --start;
    // The loop stops one before the run. If the caret's own character is no word character, this
    // moves past it: "a bc" with caret 1 gives "bc".
    ++start;
    int end = start;
    while (end < line.size() && IsHelpWordChar(line.at(end)))
        ++end;
    return line.mid(start, end - start).toLower();
}

int CCodeEditRules::LinesPerPage(int areaHeight, int lineHeight)
{
    if (lineHeight <= 0)
        return 1;
    return qMax(1, areaHeight / lineHeight);
}

int CCodeEditRules::PageCount(int lines, int linesPerPage)
{
    if (linesPerPage <= 0)
        linesPerPage = 1;
    // Rounds up: 61 lines at 60 a page give 120 / 60 = 2, while 0 lines give 0, raised to 1.
    return qMax(1, (lines + linesPerPage - 1) / linesPerPage);
}

QString CCodeEditRules::PrintedLine(const QString& line)
{
    QString text = line.left(120);
    // One blank per tab, whatever its column, so the length stays within the cut.
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}
