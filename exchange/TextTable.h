// Delimited and fixed-length text tables as their section of "schema.ini" describes them (the
// section named like the file, in the file's folder): Format CSVDelimited (default),
// TabDelimited, Delimited(x) or FixedLength; ColNameHeader (default True); CharacterSet ANSI
// (default), OEM, 65001 or UTF-8; ColN = name, type and Width. Without a section: comma-delimited
// with a header row, each column typed from the first 25 rows (MaxScanRows).
#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class CNumberTexts;

struct CTextTableColumn {
    QString name;
    QString type;   // as declared, "" when the column is typed by its values
    int width = 0;
};

struct CTextTableFormat {
    QChar delimiter = QLatin1Char(',');
    bool fixedLength = false;
    bool header = true;
    QString charset = QStringLiteral("ANSI");
    int scanRows = 25;
    QVector<CTextTableColumn> columns;   // from ColN, by N
    QString unknownFormat;               // a Format value the driver does not know ("" when none)
};

class CTextTable {
public:
    // The format of fileName in a schema.ini text (defaults when it has no such section).
    static CTextTableFormat ParseSchema(const QString& schema, const QString& fileName);
    // True for a "Format" value the text driver knows (case-blind): CSVDelimited, TabDelimited,
    // FixedLength, or Delimited(x) with one character x.
    static bool IsKnownFormat(const QString& format);
    // Reads path with its schema.ini section and the driver options ("HDR=NO;" names the columns
    // F1 …, "MaxScanRows=n"): the column names and the typed values (text, int, double, QDate,
    // bool; an empty value null). A value that does not read as its declared type stays text.
    // False, with the message in error, when a file does not open, when the table or schema.ini
    // holds a control character no text holds (a file of another kind), or when the section's
    // Format is none the driver knows. *texts gets the text of each value read as a number.
    // poll, when given, is asked as the file is read (bytes read, the file's size); true from it
    // stops the reading (false, error empty).
    static bool Read(const QString& path, const QString& options, QStringList& columns, QVector<QVector<QVariant>>& rows,
                     QString& error, CNumberTexts* texts = nullptr,
                     const std::function<bool(qint64 done, qint64 size)>& poll = {});
    // The text of one table under a format (for tests and fuzzing: no files).
    static void Parse(const QByteArray& bytes, CTextTableFormat format, QStringList& columns, QVector<QVector<QVariant>>& rows,
                      CNumberTexts* texts = nullptr);
};
