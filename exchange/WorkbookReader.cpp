#include "exchange/WorkbookReader.h"
#include "platform/FileOpen.h"
#include "exchange/ZipPackage.h"
#include "exchange/FileValues.h"
#include "platform/Language.h"

#include "host/Globals.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>


#include <cmath>

namespace {

constexpr int kMaxRows = 1048576, kMaxColumns = 16384;

// Excel's day 0 (its 1900 calendar counts the missing 29 February 1900, so serials from 61 on
// come out right from 30 December 1899).
const QDate kEpoch(1899, 12, 30);

QVariant FromSerial(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.0)
        return QVariant(serial);
    const qint64 days = qint64(std::floor(serial));
    const qint64 ms = qint64(std::llround((serial - double(days)) * 86400000.0));
    const QDate date = kEpoch.addDays(days);
    if (ms == 0)
        return QVariant(date);
    return QVariant(QDateTime(date, QTime(0, 0)).addMSecs(ms));
}

// A number format code that shows a date or time: d, m, y, h or s outside quotes, brackets
// and escapes.
bool IsDateFormat(const QString& code)
{
    bool quoted = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const int close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            i = close;
            continue;
        }
        if (QStringLiteral("dmyhsDMYHS").contains(c))
            return true;
    }
    return false;
}

bool IsBuiltinDate(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// "BC12" -> column 54 (from 0), row 11 (from 0); false when it is not a cell reference.
bool ParseRef(const QStringView ref, int& row, int& column)
{
    int i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > kMaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

// Cells laid out as rows as they come; the used range is checked before it grows.
struct CCellGrid {
    CWorkbookReader::CRows rows;
    int lastColumn = -1;

    bool Set(int row, int column, const QVariant& value)
    {
        if (value.isNull())
            return true;
        if (qint64(qMax(row + 1, int(rows.size()))) * qint64(qMax(lastColumn, column) + 1) > CWorkbookReader::kMaxCells)
            return false;
        if (row >= rows.size())
            rows.resize(row + 1);
        QVector<QVariant>& r = rows[row];
        if (column >= r.size())
            r.resize(column + 1);
        r[column] = value;
        lastColumn = qMax(lastColumn, column);
        return true;
    }
    bool Take(CWorkbookReader::CRows& out, QString& error)
    {
        Q_UNUSED(error);
        for (QVector<QVariant>& r : rows)
            r.resize(lastColumn + 1);
        out = std::move(rows);
        return true;
    }
};

} // namespace

// --- .xlsx ----------------------------------------------------------------------------------------

struct CWorkbookReader::CXlsx {
    explicit CXlsx(const QString& path) : package(path) {}
    CZipPackage package;
    QStringList targets;            // the worksheets' part names, by sheet index
    QStringList strings;            // shared strings
    bool formattedStrings = false;  // a shared string has runs of their own format
    QVector<CXlsxStyle> styles;     // by cell style index

    // The reading's progress for the poll: the parts of the plan (lower-case names) count their
    // bytes, a quarter as they are inflated and checked, three quarters as they are parsed.
    CWorkbookReader::CPoll poll;
    QStringList plan;
    qint64 total = 0;      // the plan's bytes
    qint64 finished = 0;   // of the parts read whole
    qint64 current = 0;    // the counted bytes of the part being read (0: not counted)
    bool stopped = false;

    // The part being read has come this far of its counted bytes; false once it is to stop.
    bool At(qint64 part)
    {
        if (!stopped && poll && poll(std::min(finished + part, total), total))
            stopped = true;
        return !stopped;
    }
    // The part being parsed stands at this character of its text.
    bool Parsed(qint64 offset) { return At(current / 4 + 3 * std::min(offset, current) / 4); }
    void Done()
    {
        finished += current;
        current = 0;
    }

    bool Read(const QString& name, QByteArray& bytes, QString& error, bool optional = false)
    {
        current = plan.contains(name.toLower()) ? std::max<qint64>(0, package.Size(name)) : 0;
        CZipPackage::CPoll look;
        if (poll)
            look = [this](qint64 done, qint64 size) { return !At(size > 0 ? current * done / size / 4 : 0); };
        if (package.Read(name, bytes, optional, look))
            return true;
        stopped = package.Stopped();
        error = package.Error();
        return false;
    }
};

CXlsxVisitor::~CXlsxVisitor() = default;

namespace {

QString XmlError(const QString& part, const QXmlStreamReader& x)
{
    return QStringLiteral("%1 is not well-formed (%2, line %3)").arg(part, x.errorString()).arg(x.lineNumber());
}

// "worksheets/sheet1.xml" relative to xl/ ("./" is xl/ itself), or "/xl/..." from the package root.
QString PartName(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString t = target;
    while (t.startsWith(QLatin1String("./")))
        t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

// Excel's built-in number formats (the others are stored in the style sheet as codes).
QString BuiltInFormat(int id)
{
    static const QHash<int, QString> formats = {
        {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"}, {11, "0.00E+00"},
        {12, "# ?/?"}, {13, "# ?\?/??"}, {14, "mm-dd-yy"}, {15, "d-mmm-yy"}, {16, "d-mmm"}, {17, "mmm-yy"},
        {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"}, {22, "m/d/yy h:mm"},
        {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"}, {49, "@"},
    };
    return formats.value(id);
}

// "_x000D_" and its kind: characters the format escapes in texts.
QString XlsxUnescape(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression esc(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    int last = 0;
    auto it = esc.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// The text of an <si> or <is> element: its <t> texts and its runs', phonetic runs left out.
// *runs tells that it has runs, *formatted that a run has a format of its own.
QString ReadRichText(QXmlStreamReader& x, bool* runs, bool* formatted)
{
    const QString end = x.name().toString();
    QString text;
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const QStringView n = x.name();
            if (n == QLatin1String("rPh"))
                ++phonetic;
            else if (n == QLatin1String("r"))
                *runs = true;
            else if (n == QLatin1String("rPr"))
                *formatted = true;
            else if (n == QLatin1String("t") && phonetic == 0)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return XlsxUnescape(text);
}

// A cell's value from its type ("" a number) and what it holds; false with the reason.
bool TypeCell(const QString& part, const QString& type, const QString& v, bool hasValue, const QString& inlineText,
              bool hasInline, const QStringList& strings, CXlsxCell& cell, QString& error)
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = v.toInt(&ok);
        if (!ok || i < 0 || i >= strings.size()) {
            error = QStringLiteral("%1: a cell names a text that does not exist").arg(part);
            return false;
        }
        cell.value = strings[i];
    } else if (type == QLatin1String("inlineStr") || hasInline)
        cell.value = inlineText;
    else if (type == QLatin1String("e"))
        cell.error = true;
    else if (!hasValue)
        return true;
    else if (type == QLatin1String("str"))
        cell.value = XlsxUnescape(v);
    else if (type == QLatin1String("b")) {
        const QString b = v.trimmed();
        if (b != QLatin1String("0") && b != QLatin1String("1")) {
            error = QStringLiteral("%1: the cell value %2 is not a yes/no value").arg(part, v.left(40));
            return false;
        }
        cell.value = b == QLatin1String("1");
    } else if (type == QLatin1String("d")) {
        const QDateTime t = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
        if (!t.isValid()) {
            error = QStringLiteral("%1: the cell value %2 is not a date").arg(part, v.left(40));
            return false;
        }
        cell.value = t.time() == QTime(0, 0) ? QVariant(t.date()) : QVariant(t);
    } else {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);   // the format's numbers are C-locale
        if (!ok || !std::isfinite(d)) {
            error = QStringLiteral("%1: the cell value %2 is not a number").arg(part, v.left(40));
            return false;
        }
        cell.value = d;
        cell.numberText = v.trimmed();
    }
    return true;
}

// The workbook part: its sheets' names and relationship ids; the visitor sees every element.
bool ReadWorkbookPart(const QByteArray& bytes, CXlsxVisitor* visitor, QStringList& names, QVector<QString>& ids, QString& error)
{
    QXmlStreamReader r(bytes);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (visitor)
            visitor->WorkbookElement(r);
        if (r.name() == QLatin1String("sheet")) {
            names.append(r.attributes().value(QLatin1String("name")).toString());
            QString id;
            for (const QXmlStreamAttribute& a : r.attributes())
                if (a.name() == QLatin1String("id"))
                    id = a.value().toString();
            ids.append(id);
        }
    }
    if (!r.hasError())
        return true;
    error = XmlError(QStringLiteral("xl/workbook.xml"), r);
    return false;
}

// The workbook part's relationships: id -> target.
bool ReadRelationships(const QByteArray& bytes, QHash<QString, QString>& targets, QString& error)
{
    QXmlStreamReader r(bytes);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship"))
            targets.insert(r.attributes().value(QLatin1String("Id")).toString(), r.attributes().value(QLatin1String("Target")).toString());
    }
    if (!r.hasError())
        return true;
    error = XmlError(QStringLiteral("xl/_rels/workbook.xml.rels"), r);
    return false;
}

// Between two of the elements a parse takes one at a time (texts, cells), its progress is told
// every so many.
constexpr int kParsePoll = 256;

// The shared strings; *formatted when a run of one has a format of its own. parsed(offset) is
// told how far the parse came now and then; false from it stops the parse (false, no error).
bool ReadSharedStrings(const QByteArray& bytes, QStringList& strings, bool& formatted, QString& error,
                       const std::function<bool(qint64)>& parsed)
{
    QXmlStreamReader r(bytes);
    bool runs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("si")) {
            strings.append(ReadRichText(r, &runs, &formatted));
            if (strings.size() % kParsePoll == 0 && !parsed(r.characterOffset()))
                return false;
        }
    }
    if (!r.hasError())
        return true;
    error = XmlError(QStringLiteral("xl/sharedStrings.xml"), r);
    return false;
}

// The cell styles: the number format of each, whether it shows a date, whether it holds more.
bool ReadStyles(const QByteArray& bytes, QVector<CXlsxStyle>& styles, QString& error)
{
    QHash<int, QString> custom;
    QXmlStreamReader r(bytes);
    bool inCellXfs = false, inXf = false;
    const auto number = [&r](const char* name) { return r.attributes().value(QLatin1String(name)).toInt(); };
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("numFmt"))
                custom.insert(number("numFmtId"), r.attributes().value(QLatin1String("formatCode")).toString());
            else if (r.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && r.name() == QLatin1String("xf")) {
                const int id = number("numFmtId");
                CXlsxStyle style;
                style.numberFormat = custom.contains(id) ? custom.value(id) : BuiltInFormat(id);
                style.date = custom.contains(id) ? IsDateFormat(style.numberFormat) : IsBuiltinDate(id);
                style.plain = number("fontId") == 0 && number("fillId") == 0 && number("borderId") == 0;
                styles.append(style);
                inXf = true;
            } else if (inXf)
                styles.last().plain = false;   // its alignment or protection
        } else if (r.isEndElement()) {
            if (r.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
            else if (r.name() == QLatin1String("xf"))
                inXf = false;
        }
    }
    if (!r.hasError())
        return true;
    error = XmlError(QStringLiteral("xl/styles.xml"), r);
    return false;
}

// A cell element, the reader at its start: its place (the next column of the row when it
// gives no reference), its style, its value; false with the reason.
bool ReadCell(QXmlStreamReader& r, const QString& part, const QStringList& strings, int rowIndex, int nextColumn, CXlsxCell& cell,
              QString& error)
{
    const QXmlStreamAttributes a = r.attributes();
    cell.row = rowIndex;
    cell.column = nextColumn;
    const QStringView ref = a.value(QLatin1String("r"));
    if (!ref.isEmpty()) {
        int row = 0;
        if (!ParseRef(ref, row, cell.column)) {
            error = QStringLiteral("%1: the cell reference %2 is not valid").arg(part, ref.toString());
            return false;
        }
        if (row != rowIndex) {
            error = QStringLiteral("%1: the cell %2 lies outside its row").arg(part, ref.toString());
            return false;
        }
    }
    if (cell.column >= kMaxColumns) {
        error = QStringLiteral("%1: a cell lies beyond the last column").arg(part);
        return false;
    }
    const QStringView style = a.value(QLatin1String("s"));
    cell.styled = !style.isEmpty();
    cell.style = style.toInt();
    const QString type = a.value(QLatin1String("t")).toString();
    QString v, inlineText;
    bool hasValue = false, hasInline = false, runs = false, formatted = false;
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("v")) {
            v = r.readElementText();
            hasValue = !v.isEmpty();   // "<v></v>": a formula whose result was never computed
        } else if (r.name() == QLatin1String("is")) {
            inlineText = ReadRichText(r, &runs, &formatted);
            hasInline = true;
        } else {
            if (r.name() == QLatin1String("f"))
                cell.formula = true;
            r.skipCurrentElement();
        }
    }
    if (r.hasError()) {
        error = XmlError(part, r);
        return false;
    }
    cell.formattedText = runs || formatted;
    return TypeCell(part, type, v, hasValue, inlineText, hasInline, strings, cell, error);
}

// The import's cells: values typed, dates by their cell's number format.
class CValueCells : public CXlsxVisitor {
public:
    CValueCells(const QString& part, const QVector<CXlsxStyle>& styles, CNumberTexts* texts)
        : m_part(part), m_styles(styles), m_pTexts(texts)
    {
    }
    CCellGrid grid;

    void WorkbookElement(const QXmlStreamReader&) override {}
    void SheetElement(QXmlStreamReader&) override {}
    void Row(int, const QXmlStreamAttributes&) override {}
    bool Cell(const CXlsxCell& cell, QString& error) override
    {
        QVariant value = cell.value;
        if (value.typeId() == QMetaType::Double) {
            const bool date = cell.style >= 0 && cell.style < m_styles.size() && m_styles[cell.style].date;
            if (date)
                value = FromSerial(value.toDouble());
            else if (m_pTexts)
                m_pTexts->Add(cell.row, cell.column, cell.numberText);
        }
        if (grid.Set(cell.row, cell.column, value))
            return true;
        error = QStringLiteral("%1: the worksheet's used range is too large").arg(m_part);
        return false;
    }

private:
    QString m_part;
    const QVector<CXlsxStyle>& m_styles;
    CNumberTexts* m_pTexts;
};

} // namespace

bool CWorkbookReader::ReadXlsxPackage(const QString& path, QString& error, CXlsxVisitor* visitor)
{
    auto* x = new CXlsx(path);
    if (!x->package.IsOpen()) {
        error = x->package.Error();
        delete x;
        return false;
    }
    m_pXlsx = x;

    x->poll = m_poll;
    // Worksheet names and their relationship ids, then the ids' parts.
    QByteArray bytes;
    QVector<QString> ids;
    if (!x->Read(QStringLiteral("xl/workbook.xml"), bytes, error) || !ReadWorkbookPart(bytes, visitor, m_sheets, ids, error))
        return false;
    QHash<QString, QString> targets;
    if (!x->Read(QStringLiteral("xl/_rels/workbook.xml.rels"), bytes, error) || !ReadRelationships(bytes, targets, error))
        return false;
    for (const QString& id : std::as_const(ids))
        x->targets.append(PartName(targets.value(id)));
    // What the poll's progress counts: the shared strings, the styles and the worksheet asked for.
    if (x->poll) {
        x->plan = QStringList{QStringLiteral("xl/sharedstrings.xml"), QStringLiteral("xl/styles.xml")};
        for (int i = 0; i < m_sheets.size(); ++i)
            if (m_sheets[i].compare(m_sPollSheet, Qt::CaseInsensitive) == 0) {
                x->plan << x->targets.value(i).toLower();
                break;
            }
        for (const QString& part : std::as_const(x->plan))
            x->total += std::max<qint64>(0, x->package.Size(part));
    }
    // Shared strings and cell styles (both optional).
    const auto parsed = [x](qint64 offset) { return x->Parsed(offset); };
    if (!x->Read(QStringLiteral("xl/sharedStrings.xml"), bytes, error, true)
        || (!bytes.isEmpty() && !ReadSharedStrings(bytes, x->strings, x->formattedStrings, error, parsed)))
        return Stopping(x, error);
    x->Done();
    if (!x->Read(QStringLiteral("xl/styles.xml"), bytes, error, true) || (!bytes.isEmpty() && !ReadStyles(bytes, x->styles, error)))
        return Stopping(x, error);
    x->Done();
    return true;
}

bool CWorkbookReader::Stopping(CXlsx* x, QString& error)
{
    if (x->stopped) {
        m_bStopped = true;
        error = _str(61181);
    }
    return false;
}

void CWorkbookReader::SetPoll(const QString& sheet, CPoll poll)
{
    m_sPollSheet = sheet;
    m_poll = std::move(poll);
}

bool CWorkbookReader::OpenXlsx(const QString& path, QString& error, CXlsxVisitor* visitor)
{
    Close();
    return Opened(ReadXlsxPackage(path, error, visitor), error);
}

bool CWorkbookReader::ReadXlsxSheet(int index, CXlsxVisitor& visitor, QString& error)
{
    if (!m_pXlsx || index < 0 || index >= m_sheets.size()) {
        error = QStringLiteral("no such worksheet");
        return false;
    }
    const QString part = m_pXlsx->targets.value(index);
    QByteArray bytes;
    if (part.isEmpty() || part == QLatin1String("xl/")) {
        error = QStringLiteral("the worksheet %1 has no part").arg(m_sheets.value(index));
        return false;
    }
    if (!m_pXlsx->Read(part, bytes, error))
        return Stopping(m_pXlsx, error);
    QXmlStreamReader r(bytes);
    int rowIndex = -1, nextColumn = 0;
    int cells = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("row")) {
            // A row's tag may hold thousands of attributes, which the reader checks against each
            // other: the progress is told at every row.
            if (!m_pXlsx->Parsed(r.characterOffset()))
                return Stopping(m_pXlsx, error);
            const QStringView n = r.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int given = n.isEmpty() ? rowIndex + 2 : n.toInt(&ok);
            if ((!n.isEmpty() && !ok) || given < 1 || given > kMaxRows) {
                error = QStringLiteral("%1: a row number is not valid").arg(part);
                return false;
            }
            rowIndex = given - 1;
            nextColumn = 0;
            visitor.Row(rowIndex, r.attributes());
        } else if (r.name() == QLatin1String("c")) {
            if (rowIndex < 0) {
                error = QStringLiteral("%1: a cell lies outside a row").arg(part);
                return false;
            }
            CXlsxCell cell;
            if (!ReadCell(r, part, m_pXlsx->strings, rowIndex, nextColumn, cell, error) || !visitor.Cell(cell, error))
                return false;
            nextColumn = cell.column + 1;
            if (++cells % kParsePoll == 0 && !m_pXlsx->Parsed(r.characterOffset()))
                return Stopping(m_pXlsx, error);
        } else
            visitor.SheetElement(r);
    }
    if (r.hasError()) {
        error = XmlError(part, r);
        return false;
    }
    m_pXlsx->Done();
    return true;
}

bool CWorkbookReader::ReadXlsxSheet(int index, CRows& rows, QString& error, CNumberTexts* texts)
{
    CValueCells cells(m_pXlsx->targets.value(index), m_pXlsx->styles, texts);
    return ReadXlsxSheet(index, cells, error) && cells.grid.Take(rows, error);
}

QStringList CWorkbookReader::XlsxParts() const
{
    return m_pXlsx ? m_pXlsx->package.Names() : QStringList();
}

QVector<CXlsxStyle> CWorkbookReader::XlsxStyles() const
{
    return m_pXlsx ? m_pXlsx->styles : QVector<CXlsxStyle>();
}

bool CWorkbookReader::XlsxFormattedTexts() const
{
    return m_pXlsx && m_pXlsx->formattedStrings;
}

// --- .xls -----------------------------------------------------------------------------------------

// libfreexl runs in the program kxlsread beside this one: a file that trips the library ends
// that process, not the import. Its answer is read back here.
struct CWorkbookReader::CXls {
    QVector<QJsonArray> cells;   // by sheet: [row, column, kind, value]
};

bool CWorkbookReader::OpenXls(const QString& path, QString& error)
{
    const QString folder = g_sWorkingDir.isEmpty() ? QCoreApplication::applicationDirPath() : g_sWorkingDir;
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    reader.start(QDir(folder).filePath(QStringLiteral("kxlsread")), {path}, QIODevice::ReadOnly);
    if (!reader.waitForStarted(30000)) {
        error = QStringLiteral("the reader of .xls files (kxlsread) cannot be started: %1").arg(reader.errorString());
        return false;
    }
    reader.closeWriteChannel();
    QByteArray out;
    QElapsedTimer silent;   // since the reader last answered
    silent.start();
    while (reader.state() != QProcess::NotRunning) {
        // The poll is asked between short waits, so that a stop is taken while the reader works.
        if (reader.waitForReadyRead(50))
            silent.start();
        if (m_poll && m_poll(0, 0)) {
            reader.kill();
            reader.waitForFinished(5000);
            m_bStopped = true;
            error = _str(61181);
            return false;
        }
        if (silent.elapsed() >= 60000 && reader.state() != QProcess::NotRunning) {
            reader.kill();
            reader.waitForFinished(5000);
            error = QStringLiteral("reading it took too long");
            return false;
        }
        out += reader.readAllStandardOutput();
        if (out.size() > 1024LL * 1024 * 1024) {
            reader.kill();
            reader.waitForFinished(5000);
            error = QStringLiteral("it is too large");
            return false;
        }
    }
    out += reader.readAllStandardOutput();
    if (reader.exitStatus() != QProcess::NormalExit) {
        error = QStringLiteral("it is damaged (its reader stopped)");
        return false;
    }
    if (reader.exitCode() != 0) {
        error = QString::fromUtf8(reader.readAllStandardError()).trimmed();
        if (error.isEmpty())
            error = QStringLiteral("it is damaged");
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &pe);
    if (pe.error != QJsonParseError::NoError) {
        error = QStringLiteral("its reader answered %1").arg(pe.errorString());
        return false;
    }
    m_pXls = new CXls;
    for (const QJsonValue& s : doc.object().value(QStringLiteral("sheets")).toArray()) {
        m_sheets.append(s.toObject().value(QStringLiteral("name")).toString());
        m_pXls->cells.append(s.toObject().value(QStringLiteral("cells")).toArray());
    }
    return true;
}

bool CWorkbookReader::ReadXlsSheet(int index, CRows& rows, QString& error)
{
    CCellGrid grid;
    for (const QJsonValue& v : std::as_const(m_pXls->cells[index])) {
        const QJsonArray cell = v.toArray();
        const int row = cell.at(0).toInt(-1), column = cell.at(1).toInt(-1);
        if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
            continue;
        const QString kind = cell.at(2).toString(), text = cell.at(3).toString();
        QVariant value;
        if (kind == QLatin1String("n"))
            value = cell.at(3).toDouble();
        else if (kind == QLatin1String("d"))
            value = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        else if (kind == QLatin1String("t")) {
            const QDateTime d = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            value = d.time() == QTime(0, 0) ? QVariant(d.date()) : QVariant(d);
        } else
            value = text;
        if (!grid.Set(row, column, value)) {
            error = QStringLiteral("the worksheet's used range is too large");
            return false;
        }
    }
    return grid.Take(rows, error);
}

// --- common ---------------------------------------------------------------------------------------

CWorkbookReader::CWorkbookReader() = default;

CWorkbookReader::~CWorkbookReader()
{
    Close();
}

void CWorkbookReader::Close()
{
    delete m_pXls;
    m_pXls = nullptr;
    delete m_pXlsx;
    m_pXlsx = nullptr;
    m_sheets.clear();
}

bool CWorkbookReader::Open(const QString& path, QString& error)
{
    Close();
    m_bStopped = false;
    QFile f;
    if (!OpenRegularFile(f, path, &error))
        return false;   // a named pipe or a device is never waited on
    const QByteArray head = f.read(8);
    f.close();
    bool ok = false;
    if (head.startsWith("PK"))
        ok = ReadXlsxPackage(path, error, nullptr);
    else if (head.startsWith("\xD0\xCF\x11\xE0") || head.startsWith(QByteArray("\x09\x08", 2)) || head.startsWith(QByteArray("\x09\x04", 2)))
        ok = OpenXls(path, error);
    else
        error = QStringLiteral("it is neither an .xlsx nor an .xls workbook");
    return Opened(ok, error);
}

bool CWorkbookReader::Opened(bool ok, QString& error)
{
    if (ok && m_sheets.isEmpty()) {
        error = QStringLiteral("it has no worksheet");
        ok = false;
    }
    if (!ok)
        Close();
    return ok;
}

int CWorkbookReader::FindSheet(const QString& name) const
{
    for (int i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool CWorkbookReader::ReadSheet(int index, CRows& rows, QString& error, CNumberTexts* texts)
{
    rows.clear();
    if (index < 0 || index >= m_sheets.size()) {
        error = QStringLiteral("no such worksheet");
        return false;
    }
    return m_pXlsx ? ReadXlsxSheet(index, rows, error, texts) : ReadXlsSheet(index, rows, error);
}
