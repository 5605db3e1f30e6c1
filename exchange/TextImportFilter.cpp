/*
 * Reads a delimited text file whole into memory and turns its lines into rows. Open decodes the
 * text, sets the tokenizer from the filter's parameters and settles the column names, from a
 * header line, a generated list or both. ReadRow then pairs the tokens of a line with those
 * columns through m_translator until BuildRow accepts a row. m_nNext is the line cursor and, when
 * negative, the mark of a closed filter; m_nRecords counts the lines ReadRow has yet to take.
 */
#include "exchange/TextImportFilter.h"

#include "platform/Codec1252.h"
#include "platform/Excerpt.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QFile>
#include <QFileInfo>

CTextImportFilter::CTextImportFilter(CDbConnection* catalog, int filterID) : CImportFilter(catalog, filterID)
{
    m_tokenizer.m_bJoinLines = false;   // a '~' in a foreign file is data
}

bool CTextImportFilter::Open(const QString& title, const QString& path)
{
    // m_nNext is set again only at the end of Open, so after a failed return the filter stays
    // closed and ReadRow gives 0.
    Close();
    BeginRead();
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    QFile file;
    if (!OpenRegularFile(file, path, &m_sError))
        return false;
    // The whole file at once: UTF-8 with its mark or valid UTF-8, else the ANSI code page
    // ("CharacterSet" OEM is turned by the row builder). Lines end in LF or CR LF; a last line
    // without one is read too, and a long line stays one record.
    QByteArray bytes;
    if (!ReadWhole(file, bytes, ReaderPoll()))
        return false;
    // A file of UTF-16 text is told so; one whose first line is 8-bit text and whose later lines
    // are UTF-16 is named with the line, as any other zero byte.
    const qsizetype firstEnd = bytes.indexOf('\n');
    const int wide = CCodec1252::WideTextBits(bytes);
    if (wide && (firstEnd < 0 ? bytes : bytes.first(firstEnd)).contains('\0')) {
        m_sError = FormatStr(60500, path, CCodec1252::WideTextWords(wide));
        return false;
    }
    m_sError = CCodec1252::ZeroByteRefusal(path, bytes);
    if (!m_sError.isEmpty())
        return false;
    QString text = CCodec1252::DecodeText(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_lines = text.split(QLatin1Char('\n'));
    // Text that ends in a line feed splits into one empty piece too many: two ended lines give
    // three pieces, and two remain. Only one piece is dropped, so a blank line before it still
    // counts.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();

    m_tokenizer.SetSeparators(GetParameter(QStringLiteral("Seperators"), QStringLiteral(","), false));
    m_tokenizer.m_sComment = GetParameter(QStringLiteral("Comment Character"), QString(), true);
    m_tokenizer.m_bStripBlanks = GetParameter(QStringLiteral("Strip Blanks"), QStringLiteral("1"), true) != QLatin1String("0");
    const bool lower = GetParameter(QStringLiteral("Lower Case"), QStringLiteral("0"), true) != QLatin1String("0");
    // Upper case is the default, but lower case wins when both are switched on.
    m_tokenizer.SetUpperCase(!lower && GetParameter(QStringLiteral("Upper Case"), QStringLiteral("1"), true) != QLatin1String("0"));
    m_tokenizer.SetLowerCase(lower);
    m_tokenizer.m_bMatchQuotes = GetParameter(QStringLiteral("Match Quotes"), QStringLiteral("0"), true) != QLatin1String("0");
    m_tokenizer.m_bMatchBrackets = GetParameter(QStringLiteral("Match Parentheses"), QStringLiteral("0"), true) != QLatin1String("0");

    m_nSkip = IntValue(GetParameter(QStringLiteral("Skip Lines"), QStringLiteral("0"), true));
    if (m_nSkip < 0)
        m_nSkip = 0;
    if (m_nSkip > m_lines.size()) {
        m_sError = FormatStr(60501, path, m_nSkip);
        m_lines.clear();
        return false;
    }
    m_sSearch = CFieldTranslator::NormalizeName(GetParameter(QStringLiteral("Search Line"), QString(), true));
    m_columns.clear();
    m_nRecords = int(m_lines.size()) - m_nSkip;
    bool header = false;
    if (!m_sSearch.isEmpty()) {
        for (int i = m_nSkip; i < m_lines.size() && !header; ++i) {
            TokenizeLine(m_lines[i]);
            if (m_tokenizer.GetCount() > 0 && CFieldTranslator::NormalizeName(m_tokenizer.GetToken(0)) == m_sSearch) {
                header = true;
                for (int t = 0; t < m_tokenizer.GetCount(); ++t)
                    m_columns.append(CFieldTranslator::NormalizeName(m_tokenizer.GetToken(t)));
            }
        }
    }
    const QString columns = GetParameter(QStringLiteral("Columns"), QString(), true);
    if (!columns.isEmpty()) {
        const int comma = columns.indexOf(QLatin1Char(','));
        const int n = IntValue(comma < 0 ? columns : columns.left(comma));
        const QString prefix = comma < 0 ? QStringLiteral("F") : columns.mid(comma + 1).trimmed();
        // "3,Col" gives Col1, Col2 and Col3, and "3" alone F1, F2 and F3, added after the names of
        // a header; 4096 caps a huge count.
        for (int i = 1; i <= n && i <= 4096; ++i)
            m_columns.append(QStringLiteral("%1%2").arg(prefix).arg(i));
    }
    if (!header && columns.isEmpty()) {
        m_sError = FormatStr(60502, Excerpt(m_sSearch), path);
        m_lines.clear();
        return false;
    }
    // Reading starts at the first line not skipped, not after the header; ReadRow passes over the
    // header when it meets it.
    m_nNext = m_nSkip;
    return true;
}

void CTextImportFilter::TokenizeLine(const QString& line)
{
    m_tokenizer.SetText(line);
    m_tokenizer.Tokenize();
}

bool CTextImportFilter::ReadLine(QString& line)
{
    if (m_nNext < 0 || m_nNext >= m_lines.size())
        return false;
    line = m_lines[m_nNext++];
    return true;
}

// Returns the number of lines left, not a success flag: 0 can come with a filled row when the last
// line completes one.
int CTextImportFilter::ReadRow(QString& row)
{
    row.clear();
    if (m_nNext < 0)
        return 0;
    // Runs once per call, not per line, so values from a line BuildRow turned down are not reset
    // here before the next line adds its own.
    m_translator.Reset();
    while (m_nRecords != 0) {
        QString line;
        if (!ReadLine(line))
            break;
        --m_nRecords;
        TokenizeLine(line);
        // Five tokens against three columns assign three; the tokens beyond the columns are
        // dropped.
        const int m = qMin(m_tokenizer.GetCount(), int(m_columns.size()));
        // m is tested first so that token 0 exists. A header repeated further down is skipped as
        // well.
        if (m == 0 || CFieldTranslator::NormalizeName(m_tokenizer.GetToken(0)) == m_sSearch)
            continue;
        for (int i = 0; i < m; ++i)
            m_translator.Assign(m_columns[i], m_tokenizer.GetToken(i));
        if (BuildRow(row))
            break;
    }
    return m_nRecords;
}

void CTextImportFilter::Close()
{
    m_lines.clear();
    m_nNext = -1;
}
