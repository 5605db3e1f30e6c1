#include "exchange/WorkbookReader.h"
#include "exchange/ZipPackage.h"
#include "exchange/FileValues.h"

#include "host/Globals.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QDateTime>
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
    QVector<bool> dateStyles;       // by cell style index

    bool Read(const QString& name, QByteArray& bytes, QString& error, bool optional = false)
    {
        if (package.Read(name, bytes, optional))
            return true;
        error = package.Error();
        return false;
    }
};

namespace {

QString XmlError(const QString& part, const QXmlStreamReader& x)
{
    return QStringLiteral("%1 is not well-formed (%2, line %3)").arg(part, x.errorString()).arg(x.lineNumber());
}

// "worksheets/sheet1.xml" relative to xl/, or "/xl/..." from the package root.
QString PartName(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString t = target;
    while (t.startsWith(QLatin1String("./")))
        t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

// The text of an <si> or <is> element: its <t> texts, phonetic runs left out.
QString ReadRichText(QXmlStreamReader& x)
{
    const QString end = x.name().toString();
    QString text;
    int skip = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++skip;
            else if (x.name() == QLatin1String("t") && skip == 0)
                text += x.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --skip;
            else if (x.name() == end)
                break;
        }
    }
    return text;
}

} // namespace

bool CWorkbookReader::OpenXlsx(const QString& path, QString& error)
{
    auto* x = new CXlsx(path);
    if (!x->package.IsOpen()) {
        error = x->package.Error();
        delete x;
        return false;
    }
    m_pXlsx = x;

    // Worksheet names and their relationship ids, then the ids' parts.
    QByteArray bytes;
    if (!x->Read(QStringLiteral("xl/workbook.xml"), bytes, error))
        return false;
    QVector<QString> ids;
    {
        QXmlStreamReader r(bytes);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet")) {
                m_sheets.append(r.attributes().value(QLatin1String("name")).toString());
                QString id;
                for (const QXmlStreamAttribute& a : r.attributes())
                    if (a.name() == QLatin1String("id"))
                        id = a.value().toString();
                ids.append(id);
            }
        }
        if (r.hasError()) {
            error = XmlError(QStringLiteral("xl/workbook.xml"), r);
            return false;
        }
    }
    QHash<QString, QString> targets;
    if (!x->Read(QStringLiteral("xl/_rels/workbook.xml.rels"), bytes, error))
        return false;
    {
        QXmlStreamReader r(bytes);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("Relationship"))
                targets.insert(r.attributes().value(QLatin1String("Id")).toString(),
                               r.attributes().value(QLatin1String("Target")).toString());
        }
        if (r.hasError()) {
            error = XmlError(QStringLiteral("xl/_rels/workbook.xml.rels"), r);
            return false;
        }
    }
    for (const QString& id : std::as_const(ids))
        x->targets.append(PartName(targets.value(id)));

    // Shared strings (optional).
    if (!x->Read(QStringLiteral("xl/sharedStrings.xml"), bytes, error, true))
        return false;
    if (!bytes.isEmpty()) {
        QXmlStreamReader r(bytes);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("si"))
                x->strings.append(ReadRichText(r));
        }
        if (r.hasError()) {
            error = XmlError(QStringLiteral("xl/sharedStrings.xml"), r);
            return false;
        }
    }

    // Cell styles: which of them show a date (optional).
    if (!x->Read(QStringLiteral("xl/styles.xml"), bytes, error, true))
        return false;
    if (!bytes.isEmpty()) {
        QHash<int, bool> customDates;
        QXmlStreamReader r(bytes);
        bool inCellXfs = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("numFmt"))
                    customDates.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                                       IsDateFormat(r.attributes().value(QLatin1String("formatCode")).toString()));
                else if (r.name() == QLatin1String("cellXfs"))
                    inCellXfs = true;
                else if (inCellXfs && r.name() == QLatin1String("xf")) {
                    const int id = r.attributes().value(QLatin1String("numFmtId")).toInt();
                    x->dateStyles.append(customDates.contains(id) ? customDates.value(id) : IsBuiltinDate(id));
                }
            } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
        }
        if (r.hasError()) {
            error = XmlError(QStringLiteral("xl/styles.xml"), r);
            return false;
        }
    }
    return true;
}

bool CWorkbookReader::ReadXlsxSheet(int index, CRows& rows, QString& error, CNumberTexts* texts)
{
    const QString part = m_pXlsx->targets.value(index);
    QByteArray bytes;
    if (part.isEmpty() || part == QLatin1String("xl/")) {
        error = QStringLiteral("the worksheet %1 has no part").arg(m_sheets.value(index));
        return false;
    }
    if (!m_pXlsx->Read(part, bytes, error))
        return false;
    CCellGrid grid;
    QXmlStreamReader r(bytes);
    int rowIndex = -1, nextColumn = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("row")) {
            const QStringView n = r.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int given = n.isEmpty() ? rowIndex + 2 : n.toInt(&ok);
            if ((!n.isEmpty() && !ok) || given < 1 || given > kMaxRows) {
                error = QStringLiteral("%1: a row number is not valid").arg(part);
                return false;
            }
            rowIndex = given - 1;
            nextColumn = 0;
        } else if (r.name() == QLatin1String("c")) {
            if (rowIndex < 0) {
                error = QStringLiteral("%1: a cell lies outside a row").arg(part);
                return false;
            }
            const QXmlStreamAttributes a = r.attributes();
            int row = rowIndex, column = nextColumn;
            const QStringView ref = a.value(QLatin1String("r"));
            if (!ref.isEmpty() && !ParseRef(ref, row, column)) {
                error = QStringLiteral("%1: the cell reference %2 is not valid").arg(part, ref.toString());
                return false;
            }
            if (column >= kMaxColumns) {
                error = QStringLiteral("%1: a cell lies beyond the last column").arg(part);
                return false;
            }
            nextColumn = column + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString v;
            bool hasValue = false;
            QString inlineText;
            while (!r.atEnd()) {
                r.readNext();
                if (r.isStartElement() && r.name() == QLatin1String("v")) {
                    v = r.readElementText();
                    hasValue = true;
                } else if (r.isStartElement() && r.name() == QLatin1String("is"))
                    inlineText = ReadRichText(r);
                else if (r.isStartElement())
                    r.skipCurrentElement();
                else if (r.isEndElement() && r.name() == QLatin1String("c"))
                    break;
            }
            QVariant value;
            if (type == QLatin1String("inlineStr"))
                value = inlineText;
            else if (!hasValue || type == QLatin1String("e"))
                value = QVariant();
            else if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = v.toInt(&ok);
                if (!ok || i < 0 || i >= m_pXlsx->strings.size()) {
                    error = QStringLiteral("%1: a cell names a text that does not exist").arg(part);
                    return false;
                }
                value = m_pXlsx->strings[i];
            } else if (type == QLatin1String("str"))
                value = v;
            else if (type == QLatin1String("b"))
                value = v.trimmed() != QLatin1String("0");
            else {
                bool ok = false;
                const double d = v.trimmed().toDouble(&ok);
                if (!ok) {
                    error = QStringLiteral("%1: the cell value %2 is not a number").arg(part, v.left(40));
                    return false;
                }
                const bool date = style >= 0 && style < m_pXlsx->dateStyles.size() && m_pXlsx->dateStyles[style];
                value = date ? FromSerial(d) : QVariant(d);
                if (texts && !date)
                    texts->Add(row, column, v.trimmed());
            }
            if (!grid.Set(row, column, value)) {
                error = QStringLiteral("%1: the worksheet's used range is too large").arg(part);
                return false;
            }
        }
    }
    if (r.hasError()) {
        error = XmlError(part, r);
        return false;
    }
    return grid.Take(rows, error);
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
    while (reader.state() != QProcess::NotRunning) {
        if (!reader.waitForReadyRead(60000) && reader.state() != QProcess::NotRunning) {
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    const QByteArray head = f.read(8);
    f.close();
    bool ok = false;
    if (head.startsWith("PK"))
        ok = OpenXlsx(path, error);
    else if (head.startsWith("\xD0\xCF\x11\xE0") || head.startsWith(QByteArray("\x09\x08", 2)) || head.startsWith(QByteArray("\x09\x04", 2)))
        ok = OpenXls(path, error);
    else
        error = QStringLiteral("it is neither an .xlsx nor an .xls workbook");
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
