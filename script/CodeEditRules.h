// The rules of the code editor that need no window: the blanks a Tab inserts, the search of find
// and replace, the word picked up for context help and the page layout of a print-out. The
// editor widget (CCodeEdit) applies them to its text and selection.
#pragma once
#include <QString>

// What the find and replace dialog asks for.
struct KFindOptions {
    QString find;
    QString replace;
    bool matchCase = false;
    bool wholeWord = false;
    bool down = true;
};

class CCodeEditRules {
public:
    // Blanks that take the caret from this column to the next even one (1 or 2).
    static int TabBlanks(int column) { return 2 - column % 2; }

    // The next occurrence of the find text: searching down the first one that starts at or after
    // selEnd, searching up the last one that ends at or before selStart; with whole words only one
    // with no letter just before or after it. Its start, or -1 (also for an empty find text).
    static int Find(const QString& text, const KFindOptions& options, int selStart, int selEnd);
    // Whether a selected text is the find text (case-blind unless match case is set).
    static bool IsFindText(const QString& selected, const KFindOptions& options);

    // The word for context help on one line: with a selection (start < end, columns of this
    // line) the selected part as written; else, unless the caret is at or past the line's end,
    // the run of letters and '&' around the character just after the caret, in lower case.
    static QString WordAtCaret(const QString& line, int caret, int selStart, int selEnd);

    // Printing: lines a page holds (at least one, even on an area lower than a line), the pages
    // a text of that many lines fills (at least one), and a line as printed (at most 120
    // characters, tabs as blanks).
    static int LinesPerPage(int areaHeight, int lineHeight);
    static int PageCount(int lines, int linesPerPage);
    static QString PrintedLine(const QString& line);
};
