/*
 * Picks the source for an import file and delivers its records as row texts. OpenImportFilter
 * decides by the filter's DLL column and the file's extension. The dBASE, text and spreadsheet
 * sources read their whole table in Open and share one ReadRow, which hands a record's values to
 * the translator and lets BuildRow apply the rules; the XML source does the same with the elements
 * its path selects. A filter module instead delivers finished rows, in which only the key is still
 * looked up. ReadRow gives rows only after a successful Open, and the last row comes together with
 * the answer 0.
 */
#include "exchange/ImportSources.h"
#include "platform/FileOpen.h"

#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "exchange/DbfFile.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/TextImportFilter.h"
#include "exchange/TextTable.h"
#include "exchange/WorkbookReader.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"

#include <QDir>
#include <QLocale>
#include <cmath>
#include <QFile>
#include <QFileInfo>

// --- the choice of the source ---------------------------------------------------------------------

namespace {

// The DLL column split at commas outside parentheses.
QStringList SplitEntries(const QString& text)
{
    QStringList out;
    QString cur;
    int depth = 0;
    // Only commas at depth 0 divide: "%txt(prn,lst),Reader" gives "%txt(prn,lst)" and "Reader". A
    // closing bracket without an opening one is ignored, and an unclosed one keeps the rest in a
    // single entry.
    for (const QChar c : text) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && depth > 0)
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            out.append(cur.trimmed());
            cur.clear();
        } else
            cur += c;
    }
    out.append(cur.trimmed());
    return out;
}

} // namespace

std::unique_ptr<CImportFilter> OpenImportFilter(const QString& extension, int filterID)
{
    CDbConnection* db = GetCatalog().GetDatabase();
    if (!db)
        return nullptr;
    QString dll;
    try {
        const CDbRows rows = db->Select(QStringLiteral("SELECT DLL FROM Filters WHERE FilterID = ?"), {filterID});
        if (rows.IsEmpty())
            return nullptr;
        dll = rows.Value(0, 0).toString().trimmed();
    } catch (const CDbException&) {
        // A failed query is answered like a filter that does not exist.
        return nullptr;
    }
    QString type = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    QString module;
    if (!dll.isEmpty())
        for (const QString& entry : SplitEntries(dll)) {
            // "%txt(prn,lst)" makes a prn file count as txt. Later entries are compared with the
            // new type, so mappings can build on each other in the order listed.
            if (entry.startsWith(QLatin1Char('%'))) {
                const int open = entry.indexOf(QLatin1Char('(')), close = entry.lastIndexOf(QLatin1Char(')'));
                if (open < 0 || close < open)
                    continue;
                for (const QString& ext : entry.mid(open + 1, close - open - 1).split(QLatin1Char(',')))
                    if (ext.trimmed().compare(type, Qt::CaseInsensitive) == 0) {
                        type = entry.mid(1, open - 1).trimmed();
                        break;
                    }
            } else if (module.isEmpty() && !entry.isEmpty())
                module = entry;
        }
    // A named module takes the file whatever its extension; the mappings matter only without one.
    if (!module.isEmpty())
        return std::make_unique<CDllImportFilter>(db, filterID, module);
    type = type.toLower();
    if (type == QLatin1String("dbf"))
        return std::make_unique<CDbaseImportFilter>(db, filterID);
    if (type == QLatin1String("xls") || type == QLatin1String("xlsx"))
        return std::make_unique<CExcelImportFilter>(db, filterID);
    if (type == QLatin1String("xml"))
        return std::make_unique<CXmlImportFilter>(db, filterID);
    if (type == QLatin1String("txt") || type == QLatin1String("csv") || type == QLatin1String("asc") || type == QLatin1String("tab"))
        return std::make_unique<CJetTextImportFilter>(db, filterID);
    // Any other extension, and a file without one, is left to the text filter.
    return std::make_unique<CTextImportFilter>(db, filterID);
}

// --- sources read whole into a table ----------------------------------------------------------------

QString CTableImportFilter::DriverOptions() const
{
    QString options = GetParameter(QStringLiteral("Connect String"), QStringLiteral("IMEX=1;"), true);
    // Appended last because DriverOption lets the last entry of a name win, so this overrides an
    // HDR in the connect string. That string has to end in a semicolon for the addition to be an
    // entry of its own.
    if (IntValue(GetParameter(QStringLiteral("No Headers"), QStringLiteral("0"), true)) != 0)
        options += QStringLiteral("HDR=NO;");
    return options;
}

QString CTableImportFilter::DriverOption(const QString& name) const
{
    QString value;
    // No stop at the first hit: of repeated options the last one counts.
    for (const QString& option : DriverOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (option.section(QLatin1Char('='), 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            value = option.section(QLatin1Char('='), 1).trimmed();
    return value;
}

QString CTableImportFilter::NumberText(int field, const QVariant& value) const
{
    const bool real = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
    if (!real && value.typeId() != QMetaType::Int)
        return QString();
    // The texts are filed by record and field, so their record numbers must stay in step with
    // m_records.
    const QString own = m_numberTexts.Find(m_nNext, field);
    // A scaled floating point value no longer equals what the file wrote, so its own text serves
    // only at scale 1. Whole numbers are not scaled and always may use it. Otherwise the shortest
    // text that reads back to the same value is given: 2.5 at scale 10 becomes "25".
    if (!own.isEmpty() && (!real || m_dScale == 1.0))
        return own;
    return real ? QString::number(value.toDouble() * m_dScale, 'g', QLocale::FloatingPointShortest) : QString();
}

QString CTableImportFilter::FileText(const QString& value) const
{
    // The row's rules may have written the number in another form ("%.2f"): it is found by its value.
    bool ok = false;
    // Compared exactly, which works because ReadRow stored the numbers as read back from the text
    // the rules were given. A file's "12.50" is handed on as "12.500000" and stored as 12.5, so a
    // value "12.5" finds "12.50" again. Of equal numbers in a row the first one's text is
    // returned.
    const double number = QLocale::c().toDouble(value.trimmed(), &ok);
    if (ok)
        for (const auto& [n, text] : m_rowTexts)
            if (n == number)
                return text;
    return value;
}

int CTableImportFilter::ReadRow(QString& row)
{
    row.clear();
    m_rowTexts.clear();
    if (m_nNext < 0)
        return 0;
    m_translator.Reset();
    // With a helper the values come from it, while the column names are still those read from the
    // file. A helper that cannot tell its field count contributes no values.
    const bool helper = m_bUseHelper && m_pHelper;
    const QVector<QVariant>* record = m_nNext < m_records.size() ? &m_records[m_nNext] : nullptr;
    int n = 0;
    if (helper) {
        if (!m_pHelper->GetFieldCount(n))
            n = 0;
    } else if (record)
        n = int(record->size());
    // Stops at the shorter of the two: fields without a column name are dropped, and a short
    // record simply assigns fewer values.
    for (int i = 0; i < n && i < m_columns.size(); ++i) {
        QVariant value;
        if (helper) {
            if (!m_pHelper->GetFieldValue(i, value))
                continue;
        } else
            value = record->at(i);
        const QString text = VariantToText(value);
        // A number's file text, found by its value: only a number has one (the text is read as a
        // number only then).
        if (const QString own = helper ? QString() : NumberText(i, value); !own.isEmpty()) {
            bool number = false;
            const double d = QLocale::c().toDouble(text, &number);
            if (number)
                m_rowTexts.append({d, own});
        }
        m_translator.Assign(m_columns[i], text);
    }
    // The result is not needed, as a skipped record leaves the row empty and still counts as read.
    BuildRow(row);
    // The helper must advance once per record, or its values would belong to another record than
    // m_nNext.
    if (helper)
        m_pHelper->MoveNext();
    ++m_nNext;
    // With three records the calls answer 2, 1 and 0, so the row that comes with 0 still has to be
    // used.
    return --m_nRecords;
}

void CTableImportFilter::Close()
{
    m_records.clear();
    m_numberTexts.Clear();
    m_rowTexts.clear();
    // From here on ReadRow answers 0 until an Open has succeeded.
    m_nNext = -1;
}

// --- dBASE ----------------------------------------------------------------------------------------

bool CDbaseImportFilter::ReadTable(const QString& path, QVector<QVector<QVariant>>& records, QStringList* columns, CNumberTexts& texts)
{
    CDbfFile table;
    QString why;
    {
        // A file that does not open, or is no regular file, is not damaged: refused as it is.
        QFile probe;
        if (!OpenRegularFile(probe, path, &why)) {
            m_sError = why;
            return false;
        }
    }
    if (!table.Open(path, false, why)) {
        m_sError = FormatStr(60503, path, Excerpt(why, kReasonChars));
        return false;
    }
    if (columns) {
        columns->clear();
        for (const CDbfField& f : table.Fields())
            columns->append(CFieldTranslator::NormalizeName(f.name));
    }
    records.clear();
    texts.Clear();
    QVector<QString> numbers;
    for (int i = 0; i < table.RecordCount(); ++i) {
        // The division is reached only inside the loop, where the table has at least one record.
        if (!ReadOn(double(i) / table.RecordCount()))
            return false;
        QVector<QVariant> values;
        bool deleted = false;
        if (!table.ReadRecord(i, values, deleted, why, &numbers)) {
            // A value that was refused gets its own message, apart from that for a damaged table.
            m_sError = table.ValueRefused() ? FormatStr(60806, path, Excerpt(why, kReasonChars))
                                             : FormatStr(60503, path, Excerpt(why, kReasonChars));
            return false;
        }
        if (deleted)
            continue;
        // Whole-number columns up to N(11,0) (the export's "long") hold 4-byte values.
        for (int f = 0; f < values.size() && f < table.Fields().size(); ++f) {
            const CDbfField& field = table.Fields()[f];
            // Such a value becomes an int, so VariantToText later writes "4711" and not
            // "4711.000000", and the scale leaves it alone. The range is tested before the
            // conversion because a double outside it has no defined int value; 99999999999 stays a
            // double.
            const double d = values[f].toDouble();
            if (values[f].typeId() == QMetaType::Double && field.decimals == 0 && field.length <= 11 && d == std::floor(d) &&
                d >= -2147483648.0 && d <= 2147483647.0)
                values[f] = int(d);
        }
        // Done before the append, when the size is still the index this record will get. Deleted
        // records have been left out by then and do not shift the numbering.
        for (int f = 0; f < numbers.size(); ++f)
            if (!numbers[f].isEmpty())
                texts.Add(int(records.size()), f, numbers[f]);
        records.append(values);
    }
    return true;
}

bool CDbaseImportFilter::Open(const QString& title, const QString& path)
{
    // Closing first means that an Open which fails while reading leaves a source that delivers no
    // records.
    Close();
    BeginRead();
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    if (!ReadTable(path, m_records, &m_columns, m_numberTexts))
        return false;
    if (m_pHelper)
        m_pHelper->Open(path, nullptr);   // the helper learns which file it serves
    m_nRecords = int(m_records.size());
    m_nNext = 0;
    // An index of record groups: its third field names the groups, 18 records each.
    const QChar first = title.isEmpty() ? QChar() : title[0].toUpper();
    // Both the letter and the third column's name are required, so an ordinary table whose name
    // begins with A to J is read as it is.
    if (first >= QLatin1Char('A') && first <= QLatin1Char('J') && m_columns.value(2) == QLatin1String("ANL")) {
        QStringList entries;
        for (const QVector<QVariant>& r : std::as_const(m_records))
            entries.append(VarToString(r.value(2)).trimmed());
        int firstEntry = 0, count = 0;
        // A cancelled choice closes the source and answers false without setting an error text
        // here.
        if (!GetExchangeDialogs()->ImportRange(entries, firstEntry, count)) {
            Close();
            return false;
        }
        // The letter becomes the digit of its place from 0: index "C1234" belongs to data table
        // "21234".
        const QString dataTitle = QChar(u'0' + (first.unicode() - u'A')) + title.mid(1);
        QString dataPath = QDir(m_sFolder).filePath(dataTitle + QLatin1String(".") + QFileInfo(path).suffix());
        // The data table found case-blind beside its index.
        const QStringList match = QDir(m_sFolder).entryList(QStringList() << QFileInfo(dataPath).fileName(), QDir::Files);
        if (!match.isEmpty())
            dataPath = QDir(m_sFolder).filePath(match.first());
        // Reads into the same members, so the index's records, columns and number texts are
        // replaced by those of the data table.
        if (!ReadTable(dataPath, m_records, &m_columns, m_numberTexts)) {
            Close();
            return false;
        }
        // Both limits guard against an index that promises more than the table holds. First entry
        // 3 and two groups start at record 54 and ask for 36; with 80 records only 26 are left to
        // deliver.
        m_nNext = qMin(18 * firstEntry, int(m_records.size()));
        m_nRecords = qMin(18 * count, int(m_records.size()) - m_nNext);
    }
    return true;
}

// --- delimited and fixed text -----------------------------------------------------------------------

bool CJetTextImportFilter::Open(const QString& title, const QString& path)
{
    Close();
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    BeginRead();
    QStringList names;
    QString why;
    if (!CTextTable::Read(path, DriverOptions(), names, m_records, why, &m_numberTexts, ReaderPoll())) {
        // After a stop m_sError already holds ReadOn's words, which the reader's reason must not
        // replace.
        if (!m_bStopped)
            m_sError = why;
        return false;
    }
    if (m_pHelper)
        m_pHelper->Open(path, nullptr);
    m_columns.clear();
    for (const QString& n : std::as_const(names))
        m_columns.append(CFieldTranslator::NormalizeName(n));
    m_nRecords = int(m_records.size());
    m_nNext = 0;
    return true;
}

// --- spreadsheets -------------------------------------------------------------------------------------

CExcelImportFilter::CExcelImportFilter(CDbConnection* catalog, int filterID) : CTableImportFilter(catalog, filterID)
{
    // ReadRow then takes the values from m_records even if the filter names a helper.
    m_bUseHelper = false;
}

bool CExcelImportFilter::Open(const QString& title, const QString& path)
{
    Close();
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    QString sheet = GetParameter(QStringLiteral("Excel Sheet"), QString(), true);
    // Asked only when the filter names no worksheet, and ahead of BeginRead, so waiting for the
    // user is not part of the reading.
    if (sheet.isEmpty() && !GetExchangeDialogs()->ExcelSheet(sheet))
        return false;
    BeginRead();
    // "Liste$" is the worksheet Liste, as the database driver names worksheets.
    if (sheet.endsWith(QLatin1Char('$')))
        sheet.chop(1);
    CWorkbookReader book;
    // Has to precede the book's Open, which can itself be stopped by the poll.
    book.SetPoll(sheet, ReaderPoll());
    QString why;
    if (!book.Open(path, why)) {
        if (!m_bStopped)
            m_sError = FormatStr(60504, path, Excerpt(why, kReasonChars));
        return false;
    }
    const int index = book.FindSheet(sheet);
    if (index < 0) {
        m_sError = FormatStr(60505, path, Excerpt(sheet), Excerpt(book.SheetNames().join(QStringLiteral(", "))));
        return false;
    }
    CWorkbookReader::CRows rows;
    if (!book.ReadSheet(index, rows, why, &m_numberTexts)) {
        if (!m_bStopped)
            m_sError = FormatStr(60504, path, Excerpt(why, kReasonChars));
        return false;
    }
    // Only an explicit NO switches the header off; without the option the first row gives the
    // names.
    const bool header = DriverOption(QStringLiteral("HDR")).compare(QLatin1String("NO"), Qt::CaseInsensitive) != 0;
    // Rows can differ in length, so the widest one sets the number of columns.
    int width = 0;
    for (const QVector<QVariant>& r : std::as_const(rows))
        width = qMax(width, int(r.size()));
    m_columns.clear();
    for (int i = 0; i < width; ++i) {
        // A column without a heading is named by its place from 1: an empty third heading gives
        // "F3".
        QString name = header && !rows.isEmpty() ? VarToString(rows.first().value(i)).trimmed() : QString();
        m_columns.append(CFieldTranslator::NormalizeName(name.isEmpty() ? QStringLiteral("F%1").arg(i + 1) : name));
    }
    if (header && !rows.isEmpty()) {
        rows.removeFirst();
        // Must go along with removing the heading row, or each record would find the number texts
        // of the row above it.
        m_numberTexts.DropFirstRecord();
    }
    m_records = rows;
    m_nRecords = int(m_records.size());
    // Tested after the heading is gone, so a sheet with nothing but headings is refused as empty.
    if (m_nRecords <= 0) {
        m_sError = FormatStr(60506, Excerpt(book.SheetNames().value(index)));
        Close();
        return false;
    }
    m_nNext = 0;
    return true;
}

// --- filter modules -------------------------------------------------------------------------------------

CDllImportFilter::CDllImportFilter(CDbConnection* catalog, int filterID, const QString& moduleName)
    : CImportFilter(catalog, filterID)
{
    // A constructor cannot answer false, so the reason waits in m_sError for GetError.
    if (!m_dll.Load(moduleName))
        m_sError = m_dll.GetError();
}

bool CDllImportFilter::Open(const QString& title, const QString& path)
{
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    m_bOpen = m_dll.Open(path, nullptr);
    if (!m_bOpen)
        m_sError = m_dll.GetError();
    return m_bOpen;
}

int CDllImportFilter::GetRecordCount()
{
    if (!m_bOpen)
        return 0;
    const int n = m_dll.GetRecCount();
    // A module's error is reported as no records, with the reason left for GetError.
    if (n < 0) {
        m_sError = m_dll.GetError();
        return 0;
    }
    return n;
}

int CDllImportFilter::ReadRow(QString& row)
{
    row.clear();
    // A module that answered 0 is closed and freed: the rest of the import reaches nothing.
    if (!m_bOpen)
        return 0;
    // Negative is an error, 0 comes with the last row and a positive number means that more
    // follow. The row that comes with 0 still goes through the steps below before the module is
    // closed.
    const int r = m_dll.GetNextRec(row);
    if (r < 0) {
        m_sError = m_dll.GetError();
        row.clear();
        return -1;
    }
    // Changed before the key is looked up, so the lookup sees the converted code. With both
    // options set the row ends in upper case.
    if (IntValue(GetParameter(QStringLiteral("Lower Case"), QStringLiteral("0"), true)) != 0)
        row = row.toLower();
    if (IntValue(GetParameter(QStringLiteral("Upper Case"), QStringLiteral("0"), true)) != 0)
        row = row.toUpper();

    // The key pair: a name item equal to the key field, its code followed by a tab.
    const QString key = GetParameter(QStringLiteral("Key Field"), QStringLiteral("KZ"), true);
    QStringList items = row.split(QLatin1Char('\t'));
    int at = -1;
    for (int i = 0; i + 2 < items.size(); i += 2)
        if (items[i].compare(key, Qt::CaseInsensitive) == 0) {
            at = i + 1;
            break;
        }
    // Codes stand at odd places, so a position above 0 also says that the key was found. Without
    // one the row goes out as the module wrote it.
    if (at > 0 && !items[at].isEmpty()) {
        const QString code = items[at];
        long id = -1;
        try {
            id = GetCatalog().GetTeileID(code);
        } catch (...) {
            // A lookup that fails is treated like an unknown code, so one record does not end the
            // import.
            id = -1;
        }
        // With AB12 known as part 57, the items KZ, AB12, M1, 100 become KZ, 57, M1, 100. An
        // unknown code either empties the row or replaces it with a remark row, id -2, that names
        // the code.
        if (id != -1) {
            items[at] = QString::number(id);
            row = items.join(QLatin1Char('\t'));
        } else if (GetParameter(QStringLiteral("Skip Invalid"), QStringLiteral("0"), true) == QLatin1String("1"))
            row.clear();
        else
            row = QStringLiteral("%1\t-2\t%2\t%3: %4").arg(items[at - 1], _str(10007).section(QLatin1Char(';'), 0, 0), _str(1203), code);
    }
    if (r == 0)
        Close();
    return r;
}

void CDllImportFilter::Close()
{
    if (m_bOpen || m_dll.IsLoaded())
        m_dll.Close();
    m_bOpen = false;
}

// --- XML ------------------------------------------------------------------------------------------

namespace {

// One step of the small path language that ParseSteps accepts: a name, how it is reached and at
// most one attribute condition.
struct CXmlStep {
    bool descendant = false;   // reached by //
    QString name;              // an element name or *
    QString attr;              // [@attr], [@attr='value']
    // Tells [@a=''], which wants an empty value, from [@a], which only wants the attribute.
    bool hasValue = false;
    QString value;
};

// Takes the path apart from left to right and answers false for anything outside the small
// language. "//group/position[@kind='a']" is absolute and gives two steps: group at any depth,
// then its child position whose kind is a.
bool ParseSteps(const QString& path, bool& absolute, QVector<CXmlStep>& steps)
{
    QString p = path.trimmed();
    absolute = p.startsWith(QLatin1Char('/'));
    int i = 0;
    const int n = int(p.size());
    bool first = true;
    // The first round also runs for an empty path, which then fails for want of a name. A trailing
    // slash fails in the same way one round later.
    while (i < n || first) {
        CXmlStep s;
        // Only the first step may do without a slash.
        if (p.mid(i, 2) == QLatin1String("//")) {
            s.descendant = true;
            i += 2;
        } else if (i < n && p[i] == QLatin1Char('/'))
            ++i;
        else if (!first)
            return false;
        first = false;
        const int start = i;
        while (i < n && (p[i].isLetterOrNumber() || p[i] == QLatin1Char('_') || p[i] == QLatin1Char('-') || p[i] == QLatin1Char('.') ||
                         p[i] == QLatin1Char(':') || p[i] == QLatin1Char('*')))
            ++i;
        s.name = p.mid(start, i - start);
        if (s.name.isEmpty() || (s.name.contains(QLatin1Char('*')) && s.name != QLatin1String("*")) || s.name[0].isDigit() ||
            s.name.startsWith(QLatin1Char('.')) || s.name.startsWith(QLatin1Char('-')))
            return false;
        if (i < n && p[i] == QLatin1Char('[')) {
            // The first closing bracket ends the condition, so a quoted value cannot contain one.
            const int close = p.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return false;
            const QString pred = p.mid(i + 1, close - i - 1).trimmed();
            if (!pred.startsWith(QLatin1Char('@')))
                return false;
            const int eq = pred.indexOf(QLatin1Char('='));
            s.attr = (eq < 0 ? pred.mid(1) : pred.mid(1, eq - 1)).trimmed();
            if (s.attr.isEmpty() || !CXmlElement::IsValidName(s.attr))
                return false;
            if (eq >= 0) {
                const QString v = pred.mid(eq + 1).trimmed();
                // The value needs the same quote at both ends and none of that kind inside.
                if (v.size() < 2 || (v[0] != QLatin1Char('\'') && v[0] != QLatin1Char('"')) || v.back() != v[0] ||
                    v.mid(1, v.size() - 2).contains(v[0]))
                    return false;
                s.hasValue = true;
                s.value = v.mid(1, v.size() - 2);
            }
            i = close + 1;
        }
        steps.append(s);
        if (i >= n)
            break;
    }
    return !steps.isEmpty();
}

bool Matches(const CXmlNode& node, const CXmlStep& s)
{
    if (!node || node->bText)
        return false;
    if (s.name != QLatin1String("*") && node->sName != s.name)
        return false;
    if (s.attr.isEmpty())
        return true;
    // The first attribute of that name decides; without a wanted value its presence is enough.
    for (const auto& [name, value] : node->attrs)
        if (name == s.attr)
            return !s.hasValue || value == s.value;
    return false;
}

} // namespace

bool CXmlImportFilter::SelectItems(const CXmlNode& root, const QString& path, std::vector<CXmlNode>& items)
{
    items.clear();
    bool absolute = false;
    QVector<CXmlStep> steps;
    if (!root || !ParseSteps(path, absolute, steps))
        return false;
    // The context: the document (whose one child is the root element) for a path from /, else
    // the root element. Nodes are kept in document order and without repeats.
    std::vector<CXmlNode> all {root};
    const std::vector<CXmlNode> below = CXmlElement::Descendants(root);
    all.insert(all.end(), below.begin(), below.end());
    std::vector<CXmlNode> context;
    bool atDocument = absolute;
    if (!absolute)
        context.push_back(root);
    for (const CXmlStep& s : std::as_const(steps)) {
        std::vector<const CXmlNodeData*> hits;
        auto take = [&](const CXmlNode& n) {
            if (Matches(n, s))
                hits.push_back(n.get());
        };
        // From the document, "/x" can only mean the root element itself, whereas "//x" means the
        // root and all below it. A relative path starts inside the root, so "position" finds the
        // root's children of that name.
        if (atDocument) {
            if (s.descendant)
                for (const CXmlNode& n : all)
                    take(n);
            else
                take(root);
        } else
            for (const CXmlNode& c : context) {
                if (s.descendant) {
                    for (const CXmlNode& n : CXmlElement::Descendants(c))
                        take(n);
                } else
                    for (const CXmlNode& n : c->children)
                        take(n);
            }
        atDocument = false;
        // Nested context nodes can reach the same element more than once, as in "//a//b" with one
        // a inside another. Sorting by address serves only the search; walking through all then
        // restores the document's order and takes each node once.
        std::sort(hits.begin(), hits.end());
        context.clear();
        for (const CXmlNode& n : all)
            if (std::binary_search(hits.begin(), hits.end(), n.get()))
                context.push_back(n);
    }
    items = context;
    // True means that the path could be read, even when nothing matched; the caller has to look at
    // the number of items.
    return true;
}

bool CXmlImportFilter::Open(const QString& title, const QString& path)
{
    Close();
    BeginRead();
    m_sTitle = title;
    m_sFolder = QFileInfo(path).absolutePath();
    m_nRecords = 0;
    if (!m_doc.Load(path, ReaderPoll())) {
        if (m_doc.Stopped()) {
            m_bStopped = true;
            m_sError = m_doc.LastError();
            return false;
        }
        // A text that does not decode has no line and column.
        const QString file = QDir::toNativeSeparators(path);
        m_sError = m_doc.ErrorLine() > 0 ? FormatStr(60507, file, m_doc.LastError(), m_doc.ErrorLine(), m_doc.ErrorColumn())
                                         : FormatStr(60950, file, m_doc.LastError());
        return false;
    }
    // Kept in its own case, because Matches compares element and attribute names exactly.
    const QString items = GetParameter(QStringLiteral("XML Items"), QStringLiteral("position"), false);
    if (!SelectItems(m_doc.GetRootElement(), items, m_items)) {
        m_sError = FormatStr(60508, Excerpt(items));
        return false;
    }
    m_nRecords = int(m_items.size());
    if (m_nRecords <= 0) {
        m_sError = FormatStr(60509, path, Excerpt(items));
        return false;
    }
    m_childRules.clear();
    for (const QString& text : GetParameter(QStringLiteral("XML Rules"), QString(), true).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "SIZE:M1=SIZE_B" is read as tag SIZE, target M1 and value SIZE_B. The equals sign is
        // sought after the colon, and an entry lacking a tag or either sign is left out.
        const int colon = text.indexOf(QLatin1Char(':')), eq = text.indexOf(QLatin1Char('='), colon + 1);
        if (colon > 0 && eq > colon)
            m_childRules.append({text.left(colon).trimmed(), text.mid(colon + 1, eq - colon - 1).trimmed(), text.mid(eq + 1).trimmed()});
    }
    m_nNext = 0;
    return true;
}

int CXmlImportFilter::ReadRow(QString& row)
{
    row.clear();
    if (m_nNext < 0 || m_nNext >= int(m_items.size()))
        return 0;
    m_translator.Reset();
    const CXmlNode item = m_items[size_t(m_nNext)];
    // The item's own attributes go in under their plain names, those of a child with the child's
    // name in front: B of a SIZE child becomes "SIZE_B".
    for (const auto& [name, value] : item->attrs)
        m_translator.Assign(name, value);
    for (const CXmlNode& child : item->children) {
        if (child->bText)
            continue;
        const QString base = CXmlElement(child, false).GetBaseName();
        for (const auto& [name, value] : child->attrs)
            m_translator.Assign(base + QLatin1Char('_') + name, value);
        // Run straight after this child's attributes are assigned, so with several SIZE children
        // each run works with the current one's values. The target is expanded too, so an
        // attribute can name the field: for SIZE with N="M1" and B="20", "SIZE:SIZE_N=SIZE_B" sets
        // M1 to 20.
        for (const CChildRule& r : std::as_const(m_childRules))
            if (r.tag.compare(base, Qt::CaseInsensitive) == 0) {
                // A target that is no value of its own names itself ("SIZE:M1=SIZE_B").
                const QString target = Expand(r.target);
                m_translator.Assign(target.isEmpty() ? r.target : target, Expand(r.value));
            }
    }
    BuildRow(row);
    ++m_nNext;
    // Here m_nRecords keeps the full number and the rest is worked out, so 0 again comes with the
    // last item's row.
    return m_nRecords - m_nNext;
}

void CXmlImportFilter::Close()
{
    m_items.clear();
    m_nNext = -1;
}
