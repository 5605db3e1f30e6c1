/*
 * Reads a delimited or fixed-width text file into column names and typed rows. CTextTable::Read
 * loads the bytes, refuses content that is not text, builds a CTextTableFormat from the schema.ini
 * beside the file and lets the driver options override it. Parse then decodes the bytes, cuts them
 * into records and cells, settles one name and type per column, and converts the cells. Nothing is
 * kept between calls: the format travels by value. Parse and ParseSchema touch no files and can be
 * called alone, but an unknown Format and missing fixed widths are refused only in Read.
 */
#include "exchange/TextTable.h"
#include "exchange/FileValues.h"

#include "platform/Codec1252.h"
#include "platform/Codec850.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The section's lines of a schema.ini text: key -> value, keys lower-cased.
QVector<QPair<QString, QString>> Section(const QString& schema, const QString& name)
{
    QVector<QPair<QString, QString>> out;
    bool inside = false;
    for (QString line : schema.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every bracket line ends the section before it. "[ Orders.CSV ]" opens the section of
            // orders.csv, and a header without its closing bracket opens none.
            inside = line.endsWith(QLatin1Char(']')) && line.mid(1, line.size() - 2).trimmed().compare(name, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inside && eq > 0)
            out.append({line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed()});
    }
    return out;
}

// Nine digits at most, so toInt in Typed cannot overflow: 999999999 fits an int. A ten-digit
// number is not whole here and counts as a decimal when column types are guessed.
bool IsWhole(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    return re.match(s).hasMatch();
}

bool IsDecimal(const QString& s, double* value = nullptr)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!re.match(s).hasMatch())
        return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (value)
        *value = d;
    return ok;
}

QDate ReadDate(const QString& s)
{
    for (const char* form : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd.MM.yy", "d.M.yy", "MM/dd/yyyy", "M/d/yyyy"}) {
        QDate d = QDate::fromString(s, QLatin1String(form));
        if (d.isValid()) {
            // Qt reads a two-digit year as 19xx: 05.03.24 comes as 1924 and becomes 2024, 05.03.31
            // stays 1931. The second test is needed because yyyy also ends in yy, and a written
            // 1924 must stay.
            if (QString::fromLatin1(form).endsWith(QLatin1String("yy")) && !QString::fromLatin1(form).endsWith(QLatin1String("yyyy")))
                d = d.addYears(d.year() < 1930 ? 100 : 0);   // two-digit years from 1930 to 2029
            return d;
        }
    }
    return QDate();
}

// A value under its declared type, or as text when it does not read as that type.
QVariant Typed(const QString& text, const QString& type)
{
    if (text.isEmpty())
        return QVariant();
    const QString t = type.toLower();
    if (t == QLatin1String("short") || t == QLatin1String("integer") || t == QLatin1String("long") || t == QLatin1String("byte")) {
        if (IsWhole(text))
            return text.toInt();
    } else if (t == QLatin1String("single") || t == QLatin1String("double") || t == QLatin1String("currency") ||
               t == QLatin1String("float")) {
        double d = 0;
        if (IsDecimal(text, &d))
            return d;
    } else if (t == QLatin1String("date") || t == QLatin1String("datetime")) {
        const QDate d = ReadDate(text);
        if (d.isValid())
            return d;
    } else if (t == QLatin1String("bit")) {
        const QString l = text.toLower();
        if (l == QLatin1String("1") || l == QLatin1String("-1") || l == QLatin1String("true") || l == QLatin1String("yes"))
            return true;
        if (l == QLatin1String("0") || l == QLatin1String("false") || l == QLatin1String("no"))
            return false;
    }
    return text;
}

// One delimited line: double quotes enclose a value, "" inside stands for one quote.
QStringList SplitDelimited(const QString& line, QChar delimiter)
{
    QStringList out;
    QString cur;
    // quoted is true between the quotes; wasQuoted lasts until the next delimiter, so that a
    // quoted value keeps its outer blanks while a bare one is trimmed.
    bool quoted = false, wasQuoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A pair of quotes adds one and the second is skipped: "a ""b""",c gives a "b" and
                // c.
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else
                    quoted = false;
            } else
                cur += c;
        } else if (c == QLatin1Char('"') && cur.trimmed().isEmpty()) {
            // A quote opens a value only at its start; blanks before it are dropped. Further in it
            // is an ordinary character, as in 5" pipe.
            quoted = wasQuoted = true;
            cur.clear();
        } else if (c == delimiter) {
            out.append(wasQuoted ? cur : cur.trimmed());
            cur.clear();
            wasQuoted = false;
        } else
            cur += c;
    }
    // The last field has no delimiter after it, so "a," gives two fields and an empty line gives
    // one empty field.
    out.append(wasQuoted ? cur : cur.trimmed());
    return out;
}

// A text file holds no control character but tab, the line ends, vertical tab and form feed; a
// DOS end mark (0x1A) may close it and is dropped. False, with the message, for any other file:
// a zero byte by its line, as every text reader refuses one, any other by its offset.
bool IsText(const QString& path, QByteArray& bytes, QString& error)
{
    if (bytes.endsWith('\x1A'))
        bytes.chop(1);
    // Before the loop, which would otherwise catch the zero byte itself and report it by offset.
    error = CCodec1252::ZeroByteRefusal(path, bytes);
    if (!error.isEmpty())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        // Bytes from 0x80 up pass, as the code pages and UTF-8 use them for letters; 0x1B is
        // refused, 0x0A is not.
        if ((b < 0x20 && (b < 0x09 || b > 0x0D)) || b == 0x7F) {
            error = FormatStr(60883, path, i, QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0')));
            return false;
        }
    }
    return true;
}

} // namespace

bool CTextTable::IsKnownFormat(const QString& format)
{
    const QString v = format.trimmed();
    if (v.compare(QLatin1String("CSVDelimited"), Qt::CaseInsensitive) == 0
        || v.compare(QLatin1String("TabDelimited"), Qt::CaseInsensitive) == 0
        || v.compare(QLatin1String("FixedLength"), Qt::CaseInsensitive) == 0)
        return true;
    // Twelve characters are the ten of "Delimited(", the delimiter and the closing bracket:
    // Delimited(;) is known, Delimited() with eleven is not.
    return v.size() == 12 && v.startsWith(QLatin1String("Delimited("), Qt::CaseInsensitive) && v.endsWith(QLatin1Char(')'));
}

CTextTableFormat CTextTable::ParseSchema(const QString& schema, const QString& fileName)
{
    CTextTableFormat f;
    static const QRegularExpression colKey(QStringLiteral("^col([0-9]{1,4})$"));
    for (const auto& [key, value] : Section(schema, fileName)) {
        if (key == QLatin1String("format")) {
            // Lower-cased for comparing only: the delimiter is taken from value, so that
            // Delimited(X) separates at a capital X.
            const QString v = value.toLower();
            if (v == QLatin1String("tabdelimited"))
                f.delimiter = QLatin1Char('\t');
            else if (v == QLatin1String("fixedlength"))
                f.fixedLength = true;
            else if (v.startsWith(QLatin1String("delimited(")) && v.endsWith(QLatin1Char(')')) && value.size() == 12)
                f.delimiter = value[10];
            else
                f.delimiter = QLatin1Char(',');
            if (!IsKnownFormat(value))
                f.unknownFormat = value;
        } else if (key == QLatin1String("colnameheader"))
            f.header = value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        else if (key == QLatin1String("characterset"))
            f.charset = value.toUpper();
        else if (key == QLatin1String("maxscanrows"))
            f.scanRows = qBound(1, value.toInt(), 100000);
        else if (const QRegularExpressionMatch m = colKey.match(key); m.hasMatch()) {
            // The key pattern lets 0 to 9999 through. The bounds keep columns[n - 1] valid and
            // stop one line from growing the list past 1024 entries.
            const int n = m.captured(1).toInt();
            if (n < 1 || n > 1024)
                continue;
            // name (quoted when it holds blanks), type, optionally "Width n"
            QString rest = value, name;
            // "Unit Price" Double Width 10 gives the name Unit Price and leaves the type and width
            // in rest. Without a closing quote the whole remainder is the name and no type is
            // declared.
            if (rest.startsWith(QLatin1Char('"'))) {
                const int close = rest.indexOf(QLatin1Char('"'), 1);
                name = close > 0 ? rest.mid(1, close - 1) : rest.mid(1);
                rest = close > 0 ? rest.mid(close + 1) : QString();
            } else {
                name = rest.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
                rest = rest.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty);
            }
            const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            CTextTableColumn c {name, words.value(0), 0};
            // Starts behind the type word and stops one short, so that a number can follow: in
            // Double Width 10 the match at i = 1 reads words[2]. The cap keeps the sum of 1024
            // widths within an int.
            for (int i = 1; i + 1 < words.size(); ++i)
                if (words[i].compare(QLatin1String("width"), Qt::CaseInsensitive) == 0)
                    c.width = qBound(0, words[i + 1].toInt(), 65535);
            // ColN lines may come in any order. A number left out keeps a default column, whose
            // name and type Parse then takes from the header and the values.
            if (f.columns.size() < n)
                f.columns.resize(n);
            f.columns[n - 1] = c;
        }
    }
    return f;
}

void CTextTable::Parse(const QByteArray& bytes, CTextTableFormat format, QStringList& columns, QVector<QVector<QVariant>>& rows,
                       CNumberTexts* texts)
{
    columns.clear();
    rows.clear();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF") || format.charset == QLatin1String("65001") || format.charset == QLatin1String("UTF-8")
        || format.charset == QLatin1String("UTF8"))
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    else if (format.charset == QLatin1String("OEM"))
        text = CCodec850::Decode(bytes);
    else
        text = CCodec1252::Decode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines;
    if (format.fixedLength)
        lines = text.split(QLatin1Char('\n'));
    else {
        // A delimited record may hold line breaks inside a quoted value.
        QString cur;
        bool quoted = false;
        for (const QChar ch : std::as_const(text)) {
            // Every quote flips the state, so a doubled one flips twice and changes nothing. The
            // quotes stay in the record because SplitDelimited needs them.
            if (ch == QLatin1Char('"'))
                quoted = !quoted;
            if (ch == QLatin1Char('\n') && !quoted) {
                lines.append(cur);
                cur.clear();
            } else
                cur += ch;
        }
        lines.append(cur);
    }
    // The line end after the last record leaves one empty entry. Only that one goes; an empty line
    // further up stays a record.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QVector<QStringList> cells;
    for (const QString& line : std::as_const(lines)) {
        if (format.fixedLength) {
            QStringList c;
            int pos = 0;
            for (const CTextTableColumn& col : std::as_const(format.columns)) {
                // Past the end of a short line mid gives an empty text, so each record gets a cell
                // for every column. With widths 5 and 3, the cells start at positions 0 and 5.
                c.append(line.mid(pos, col.width).trimmed());
                pos += col.width;
            }
            cells.append(c);
        } else
            cells.append(SplitDelimited(line, format.delimiter));
    }
    QStringList header;
    if (format.header && !cells.isEmpty())
        header = cells.takeFirst();

    // The widest of rows, header and schema decides, so no cell is lost: with no schema, three
    // header names and a row of four cells, the fourth column becomes F4.
    int n = format.fixedLength ? int(format.columns.size()) : 0;
    for (const QStringList& c : std::as_const(cells))
        n = qMax(n, int(c.size()));
    n = qMax(n, int(header.size()));
    n = qMax(n, int(format.columns.size()));
    QStringList types;
    for (int i = 0; i < n; ++i) {
        const CTextTableColumn col = format.columns.value(i);
        QString name = col.name;
        if (name.isEmpty())
            name = header.value(i).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("F%1").arg(i + 1);
        columns.append(name);
        QString type = col.type;
        if (type.isEmpty()) {
            // Typed by the first rows: all whole numbers, all decimals, else text.
            bool whole = true, decimal = true, any = false;
            // Empty cells do not vote. 1 and 7 give Long, 1 and 2.5 Double, 1 and x Text. A value
            // after the scanned rows that does not fit the type stays text through Typed.
            for (int r = 0; r < cells.size() && r < format.scanRows; ++r) {
                const QString v = cells[r].value(i);
                if (v.isEmpty())
                    continue;
                any = true;
                whole = whole && IsWhole(v);
                decimal = decimal && IsDecimal(v);
            }
            type = !any ? QStringLiteral("Text") : whole ? QStringLiteral("Long") : decimal ? QStringLiteral("Double") : QStringLiteral("Text");
        }
        types.append(type);
    }
    rows.reserve(cells.size());
    for (const QStringList& c : std::as_const(cells)) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n && i < c.size(); ++i) {
            row[i] = Typed(c[i], types[i]);
            // Keeps what the number loses, such as the zeros of 007 or 1.50. rows.size() is the
            // index of this row only until it is appended.
            if (texts && (row[i].typeId() == QMetaType::Double || row[i].typeId() == QMetaType::Int))
                texts->Add(int(rows.size()), i, c[i]);
        }
        rows.append(row);
    }
}

bool CTextTable::Read(const QString& path, const QString& options, QStringList& columns, QVector<QVector<QVariant>>& rows,
                      QString& error, CNumberTexts* texts, const std::function<bool(qint64, qint64)>& poll)
{
    // A file and its schema.ini that an export killed half-way left are put in place first.
    CSafeFile::RemoveStale(QFileInfo(path).absolutePath());
    QFile file;
    if (!OpenRegularFile(file, path, &error))
        return false;
    QByteArray bytes;
    if (!ReadWhole(file, bytes, poll))
        return false;
    if (!IsText(path, bytes, error))
        return false;
    const QFileInfo info(path);
    QString schema;
    // schema.ini found case-blind, as the file systems it comes from compare names.
    const QStringList found = info.dir().entryList(QStringList() << QStringLiteral("schema.ini"), QDir::Files);
    if (!found.isEmpty()) {
        const QString schemaPath = info.dir().filePath(found.first());
        QFile s;
        if (OpenRegularFile(s, schemaPath, nullptr)) {
            QByteArray schemaBytes = s.readAll();
            if (!IsText(schemaPath, schemaBytes, error))
                return false;
            schema = CCodec1252::DecodeText(schemaBytes);
        }
    }
    CTextTableFormat format = ParseSchema(schema, info.fileName());
    if (!format.unknownFormat.isEmpty()) {
        error = FormatStr(60884, info.dir().filePath(found.value(0)), info.fileName(), format.unknownFormat);
        return false;
    }
    // After the schema, so that an option wins over the section: HDR=NO;MaxScanRows=50 sets header
    // false and scanRows 50. An HDR value other than NO turns the header on.
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = option.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        const QString value = option.section(QLatin1Char('='), 1).trimmed().toUpper();
        if (key == QLatin1String("HDR"))
            format.header = value != QLatin1String("NO");
        else if (key == QLatin1String("MAXSCANROWS") && value.toInt() > 0)
            format.scanRows = qMin(value.toInt(), 100000);
    }
    // Without columns Parse would cut each line into no cells and return rows without values.
    if (format.fixedLength && format.columns.isEmpty()) {
        error = FormatStr(60500, path, QStringLiteral("schema.ini declares FixedLength but no column widths for %1").arg(info.fileName()));
        return false;
    }
    Parse(bytes, format, columns, rows, texts);
    return true;
}
