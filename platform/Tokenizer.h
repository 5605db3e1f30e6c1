// The list splitter used wherever a text holds a delimited list: settings, hook lists, script
// and macro arguments, key = value lines, rows of imported text files.
// Members are public; callers adjust the options between construction and Tokenize().
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// Line continuation, in place: every '~' becomes a blank, and so do the blanks, carriage returns
// and further '~' after it, up to and including the first line feed, which joins the next line.
// The positions of the line feeds it joined are added to *joined (callers that count lines).
void JoinContinuedLines(QString& text, std::vector<int>* joined = nullptr);

class CTokenizer {
public:
    CTokenizer() = default;
    explicit CTokenizer(const QString& text) : m_sText(text) {}
    virtual ~CTokenizer() = default;

    void SetText(const QString& text);
    // Escapes: \b blank, \n, \r, \t; a backslash before anything else drops both characters.
    void SetSeparators(const QString& chars);
    void SetBlanks(const QString& chars);
    void SetUpperCase(bool on);
    void SetLowerCase(bool on);

    void Tokenize();
    int GetCount() const { return m_Tokens.size(); }
    QString GetToken(int index) const;
    bool GetNextToken(QString& token);
    bool ReadToken(const QString& text, int& pos, QString& token);

    // Removes every leading and trailing character that occurs in chars.
    static void TrimChars(QString& text, const QString& chars);
    // A list that is data, not a script: split at the separators (taken as they stand), quoted and
    // (with brackets) bracketed parts not split, '~' a plain character.
    static QStringList SplitData(const QString& text, const QString& separators, bool stripQuotes,
                                 bool quotes = true, bool brackets = true);

    bool m_bMatchQuotes = false;
    bool m_bStripQuotes = true;
    bool m_bMatchBrackets = false;
    bool m_bStripBlanks = true;
    bool m_bUpperCase = false;
    bool m_bLowerCase = false;
    bool m_bTokenized = false;
    QChar m_cQuote;
    int m_nQuoteDepth = 0;
    QChar m_cCloseBracket;
    int m_nBracketDepth = 0;
    QString m_sText;
    QString m_sSeparators = QStringLiteral(",;\t\n");
    QString m_sQuotes = QStringLiteral("'\"");
    QString m_sBrackets = QStringLiteral("()[]{}");
    QString m_sComment;            // one character, or empty for none
    QString m_sBlanks = QStringLiteral(" ");
    QStringList m_Tokens;
    int m_posNext = -1;            // index of the token GetNextToken returns next, -1 for none
    // '~' joins lines (every '~' becomes a blank). Callers splitting user data switch it off.
    bool m_bJoinLines = true;

private:
    static QString DecodeEscapes(const QString& chars);

    // The character classes of the option strings as a table, so that the split looks each
    // character up once. Built again whenever an option string differs from the one it was
    // built from (the strings are public and may be assigned directly).
    enum : unsigned char { kSeparator = 1, kBlank = 2, kQuote = 4, kBracket = 8 };
    struct CClasses {
        unsigned char flags[256];
        signed char bracket[256];   // first index in m_sBrackets, -1 when absent
        bool wide = false;          // an option holds a character above 255: look those up in the strings
        bool built = false;
        QString separators, blanks, quotes, brackets;
    };
    const CClasses& Classes();
    bool CutToken(const QString& text, int& pos, QString& token);
    unsigned ClassOf(QChar c) const;
    bool IsSeparator(QChar c) const;
    bool IsBlank(QChar c) const;
    bool IsQuote(QChar c) const;
    int BracketIndex(QChar c) const;
    CClasses m_Classes;
};
