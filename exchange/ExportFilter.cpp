/*
 * Writes sheet rows to a dBASE table, a text file with its schema.ini section, an Excel workbook
 * or a filter module. OpenExportFilter picks the class, whose constructor reads the filter's rules
 * and columns; then come Open, one WriteRow per row, and Close, which puts a finished file in
 * place. The base class computes column values from a row by the rules and hands them to the
 * derived StoreRecord, or to a helper module if one is named. m_bOpen and m_bFailed tell Close
 * whether to keep the result, and m_sError carries a failure's reason to GetError.
 */
#include "exchange/ExportFilter.h"

#include "catalog/Catalog.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/KTypes.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "host/HostHelpers.h"
#include "catalog/CatalogSets.h"
#include "exchange/DbfFile.h"
#include "exchange/FilterModules.h"
#include "exchange/TextTable.h"
#include "exchange/WorkbookWriter.h"
#include "platform/Codec1252.h"
#include "platform/Codec850.h"
#include "platform/FileOpen.h"
#include "platform/SafeFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

// Looks the type text up without regard to case or outer blanks; text types carry their width
// behind the word. "text50" gives kFieldText with size 50, and a width of 0 or less is refused
// with the outputs untouched.
bool ExportColumnType(const QString& typeText, short& type, int& size)
{
    const QString t = typeText.trimmed().toLower();
    static const QHash<QString, QPair<short, int>> fixed = {
        {QStringLiteral("boolean"), {kFieldBoolean, 1}}, {QStringLiteral("byte"), {kFieldByte, 1}},
        {QStringLiteral("integer"), {kFieldInteger, 2}}, {QStringLiteral("long"), {kFieldLong, 4}},
        {QStringLiteral("currency"), {kFieldCurrency, 8}}, {QStringLiteral("single"), {kFieldSingle, 4}},
        {QStringLiteral("float"), {kFieldSingle, 4}}, {QStringLiteral("double"), {kFieldDouble, 8}},
        {QStringLiteral("date"), {kFieldDate, 8}},
    };
    const auto it = fixed.constFind(t);
    if (it != fixed.constEnd()) {
        type = it->first;
        size = it->second;
        return true;
    }
    if (!t.startsWith(QLatin1String("text")))
        return false;
    const int n = IntValue(t.mid(4));
    if (n <= 0)
        return false;
    type = kFieldText;
    size = n;
    return true;
}

// Widths in characters for the text file, with room for the sign: -32768 takes 6, -2147483648
// takes 11 and 31.12.2024 takes 10. Text columns keep their own size.
int ExportColumnWidth(const CExportColumn& column)
{
    switch (column.type) {
    case kFieldBoolean: return 2;
    case kFieldByte: return 4;
    case kFieldInteger: return 6;
    case kFieldLong: return 11;
    case kFieldCurrency: return 21;
    case kFieldSingle: return 15;
    case kFieldDouble: return 24;
    case kFieldDate: return 10;
    default: return column.size;
    }
}

// Without a database the filter stays without rules and columns. A failed read does not throw but
// is kept in m_sError, so the caller has to ask GetError after construction.
CExportFilter::CExportFilter(CDbConnection* catalog, int filterID) : m_pDatabase(catalog), m_nFilterID(filterID)
{
    if (!m_pDatabase)
        return;
    try {
        m_rules = ReadFilterRules(*m_pDatabase, filterID, false);
    } catch (const CDbException& e) {
        m_sError = e.Text();
    }
    int index = 0;
    for (const CRule& r : std::as_const(m_rules)) {
        const QString key = r.key.toLower();
        // A row taken here is an option, not a column, and may fill the key map, the parameters or
        // the translator.
        if (TakeFilterOption(key, r.internalField, r.assignment, m_keyMap, m_params, m_translator))
            continue;
        if (key == QLatin1String("field")) {
            // "NAME:index"; without an index the previous row's plus one.
            const int colon = r.internalField.indexOf(QLatin1Char(':'));
            // "PRICE:5" gets index 5 and a following "NAME" gets 6. The index moves on even when
            // the column is then refused, so the later ones keep their places.
            index = colon >= 0 ? IntValue(r.internalField.mid(colon + 1)) : index + 1;
            CExportColumn c;
            c.name = (colon >= 0 ? r.internalField.left(colon) : r.internalField).trimmed();
            if (ExportColumnType(r.assignment, c.type, c.size) && !c.name.isEmpty())
                m_columns.insert(index, c);
        }
    }
    // Read after the loop, because the loop fills the parameters.
    const QString helper = GetParameter(QStringLiteral("Helper DLL"), QString()).trimmed();
    if (!helper.isEmpty()) {
        m_pHelper = std::make_unique<CHelperDll>();
        m_pHelper->Load(helper);   // a module that does not load answers nothing (1253 said so)
    }
}

// Covers a filter destroyed without a call to Close.
CExportFilter::~CExportFilter()
{
    if (m_pHelper)
        m_pHelper->Close();
}

bool CExportFilter::GetError(QString& error) const
{
    error = m_sError;
    return !error.isEmpty();
}

// Looked up in lower case, so callers may write the name in mixed case.
QString CExportFilter::GetParameter(const QString& name, const QString& def) const
{
    return m_params.value(name.toLower(), def);
}

// Resets the counters and the failure mark of an earlier run and opens the helper. m_bOpen is left
// alone: the derived Open sets it once its target is ready, and until then WriteRow refuses rows.
bool CExportFilter::Open(const QString& title, const QString& path, int sheetID)
{
    m_sTitle = title;
    m_sPath = path;
    m_nSheetID = sheetID;
    m_bFailed = false;
    m_nRuleErrors = 0;
    m_sFirstRuleError.clear();
    if (m_pHelper) {
        // Lives for this call only, which is as long as a module may use the record's texts.
        const CModuleRecord record = CModuleRecord::ForSheet(sheetID);
        m_pHelper->Open(path, &record);
    }
    return true;
}

namespace {

// The column of this name, case-blind.
template<class Columns>
bool FindColumn(const Columns& columns, const QString& name, CExportColumn& info)
{
    for (const CExportColumn& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0) {
            info = c;
            return true;
        }
    return false;
}

} // namespace

bool CExportFilter::FieldInfo(const QString& column, CExportColumn& info) const
{
    return FindColumn(m_columns, column, info);
}

// The base has no target, so a row that reaches this version fails; the table, text and workbook
// filters override it.
bool CExportFilter::StoreRecord(const QVector<QPair<QString, QVariant>>&)
{
    return false;
}

// Counts each failure but keeps the first column's name alone, so that one message at the end can
// stand for them all.
void CExportFilter::RuleError(const QString& column)
{
    if (m_nRuleErrors++ == 0)
        m_sFirstRuleError = column;
}

void CExportFilter::ReportRuleErrors()
{
    if (m_nRuleErrors > 0)
        Ask(FormatStr(60510, m_nRuleErrors, m_sFirstRuleError), 10109, MB_OK | MB_ICONWARNING);
}

namespace {

// "3.Bez": an id operand, a dot and a property name; "M1*2.5" is an operand.
bool IsPropertyForm(const QString& value, QString& left, QString& right)
{
    // The first dot decides, and one at the start makes no property form because the id would be
    // missing.
    const int dot = value.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    // The name must begin with a letter. In "M1*2.5" the part after the dot is "5", so the whole
    // text stays an operand.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z\\x{C0}-\\x{24F}][A-Za-z0-9_\\x{C0}-\\x{24F}]*$"));
    left = value.left(dot);
    right = value.mid(dot + 1);
    return name.match(right).hasMatch();
}

bool ToWhole(const QString& value, qint64 lo, qint64 hi, QVariant& out)
{
    double d = 0;
    // The range is checked after rounding: for a byte 255.4 is stored as 255, while 255.5 rounds
    // to 256 and is refused.
    if (!ParseNumber(value, &d) || std::round(d) < double(lo) || std::round(d) > double(hi))
        return false;
    out = qint64(std::llround(d));
    return true;
}

} // namespace

// Converts a rule's text to the type of its target column; false means the value cannot be stored
// there, which WriteRow counts as a rule error. Whole types refuse values out of range instead of
// cutting them.
bool CExportFilter::ConvertValue(const QString& value, const CExportColumn& column, QVariant& out)
{
    double d = 0;
    switch (column.type) {
    case kFieldSingle:
    case kFieldDouble:
        out = NumberValue(value);
        return true;
    case kFieldText:
        // A size of 0 means that no width is known, and the text stays whole.
        out = column.size > 0 ? value.left(column.size) : value;
        return true;
    case kFieldByte:
        return ToWhole(value, 0, 255, out);
    case kFieldInteger:
        return ToWhole(value, -32768, 32767, out);
    case kFieldLong:
        return ToWhole(value, -2147483648LL, 2147483647LL, out);
    case kFieldCurrency:
        if (!ParseNumber(value, &d))
            return false;
        out = d;
        return true;
    case kFieldBoolean: {
        const QString v = value.trimmed().toLower();
        // The words are tried first; other text must be a number, where 0 is no and anything else
        // yes.
        if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("ja"))
            out = true;
        else if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("nein"))
            out = false;
        else if (ParseNumber(v, &d))
            out = d != 0;
        else
            return false;
        return true;
    }
    case kFieldDate: {
        // The sheet's forms: dd.mm.yy, dd.mm.yyyy and the ISO form.
        const QString v = value.trimmed();
        // The first form that yields a valid date wins. Those with a four-digit year come before
        // the short ones.
        for (const char* form : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd.MM.yy", "d.M.yy"}) {
            QDate date = QDate::fromString(v, QLatin1String(form));
            if (!date.isValid())
                continue;
            // Qt reads a two-digit year as 19yy. Years before 1930 move up a century, so 29
            // becomes 2029 and 30 stays 1930.
            if (QLatin1String(form).endsWith(QLatin1String(".yy")) && date.year() < 1930)
                date = date.addYears(100);
            out = date;
            return true;
        }
        return false;
    }
    // Type 0 ends here too: a column the helper did not describe gets the text unchanged.
    default:
        out = value;
        return true;
    }
}

// Splits the row into field and value pairs, runs the matching rules over them and passes on one
// record. A value that cannot be computed or stored costs only its column; the row fails when
// StoreRecord does.
bool CExportFilter::WriteRow(const QString& row)
{
    if (!m_bOpen) {
        m_bFailed = true;
        return false;
    }
    const QStringList tokens = row.split(QLatin1Char('\t'));
    // Without this a field absent from the row would keep the value of the row before.
    m_translator.ClearValues();
    // Tokens go in pairs, so a lone last one is ignored: the empty token after a closing tab does
    // no harm.
    for (int i = 0; i + 1 < tokens.size(); i += 2)
        m_translator.Assign(tokens[i].trimmed(), tokens[i + 1].trimmed());

    const QString keyField = GetParameter(QStringLiteral("Key Field"), QStringLiteral("KZ"));
    QVector<QPair<QString, QVariant>> values;
    // A later value replaces an earlier one of the same column, which lets a rule for the key
    // override a general one.
    auto put = [&values](const QString& column, const QVariant& v) {
        for (auto& p : values)
            if (p.first.compare(column, Qt::CaseInsensitive) == 0) {
                p.second = v;
                return;
            }
        values.append({column, v});
    };
    QString key = QStringLiteral("*");
    QSet<QString> failed;   // a column counts once per row, though both passes may compute it
    auto ruleError = [&](const QString& column) {
        if (!failed.contains(column)) {
            failed.insert(column);
            RuleError(column);
        }
    };
    // The first pass runs the rules marked "*", which may also find the row's key; the second runs
    // the rules for that key. If none was found, key is still "*" and the general rules simply run
    // again with the same result.
    for (int pass = 0; pass < 2; ++pass) {
        // A copy, so a rule that sets key during a pass does not change which rules that pass
        // selects.
        const QString passKey = pass == 0 ? QStringLiteral("*") : key;
        for (const CRule& r : std::as_const(m_rules)) {
            if (r.key.compare(passKey, Qt::CaseInsensitive) != 0)
                continue;
            const QString column = CFieldTranslator::NormalizeName(r.internalField);
            QString value = r.assignment;
            QString left, right;
            // For "3.Bez" the part before the dot is resolved to an id and the catalogue is asked
            // for property Bez of that item; anything else is resolved as an operand.
            if (IsPropertyForm(value, left, right)) {
                if (!m_translator.ResolveValue(left))
                    left.clear();
                value = GetCatalog().GetProperty(right, IntValue(left));
            } else {
                if (!m_translator.ResolveValue(value))
                    value.clear();
                if (column.compare(keyField, Qt::CaseInsensitive) == 0) {
                    // The second pass selects by the value before the key map; the map changes
                    // only what is written. A key without an entry is written as it is.
                    key = value;
                    value = m_keyMap.value(value, value);
                }
            }
            // An empty result writes nothing, so a value from the first pass survives an empty
            // rule in the second.
            if (value.isEmpty())
                continue;
            CExportColumn info{column, 0, 0};
            QVariant v;
            if (m_pHelper) {
                // The helper describes and takes the values; what it does not answer stays text.
                int type = 0, size = 0;
                // Asked before the conversion, since the type and size it gives decide how the
                // text is converted.
                if (m_pHelper->GetFieldInfo(column, type, size)) {
                    info.type = short(type);
                    info.size = size;
                }
                if (!ConvertValue(value, info, v)) {
                    ruleError(column);
                    continue;
                }
                // The value goes straight to the helper and not into the collected values, so a
                // column set in both passes is sent twice, the later one last.
                m_pHelper->SetFieldValue(column, v);
                continue;
            }
            // FieldInfo is virtual: the dBASE filter answers from the table, the text filter from
            // its text columns and the workbook filter from the header row.
            if (!FieldInfo(column, info) || !ConvertValue(value, info, v)) {
                ruleError(column);
                continue;
            }
            // Stored under the target's own spelling of the name, which the workbook filter later
            // searches for exactly.
            put(info.name, v);
        }
    }
    // With a helper the row ends here and StoreRecord is not called.
    if (m_pHelper) {
        m_pHelper->Update();
        return true;
    }
    if (!StoreRecord(values)) {
        // Remembered so that Close gives up the whole file instead of committing one with a row
        // missing.
        m_bFailed = true;
        return false;
    }
    return true;
}

// The derived Close saves m_bOpen before calling this, because it is cleared here.
bool CExportFilter::Close()
{
    if (m_bOpen && m_pHelper)
        m_pHelper->Close();
    m_bOpen = false;
    return true;
}

// The error text of a file the export could not write: its path and the reason.
static QString FileError(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// The common end of the three file targets. A failure is stored for GetError; on success the user
// hears once about replaced characters and once about rule errors, which do not make the export
// fail.
bool CExportFilter::Finished(bool ok, const QString& error, int replaced, const QString& charset)
{
    if (!ok) {
        m_sError = FileError(m_sPath, error);
        return false;
    }
    if (replaced > 0)
        Ask(FormatStr(60513, replaced, charset), 10109, MB_OK | MB_ICONWARNING);
    ReportRuleErrors();
    return true;
}

// --- dBASE table ---------------------------------------------------------------------------------

namespace {

// The dBASE field of an export column: yes/no L(1), byte N(4,0), integer N(6,0), long N(11,0),
// currency N(20,4), single and double N(20,6), date D(8), text C(N).
CDbfField DbfFieldOf(const CExportColumn& c)
{
    // The whole types get enough digits for their range and sign: N(6,0) holds -32768 and N(11,0)
    // holds -2147483648.
    CDbfField f;
    f.name = c.name;
    switch (c.type) {
    case kFieldBoolean: f.type = 'L'; f.length = 1; break;
    case kFieldByte: f.type = 'N'; f.length = 4; break;
    case kFieldInteger: f.type = 'N'; f.length = 6; break;
    case kFieldLong: f.type = 'N'; f.length = 11; break;
    case kFieldCurrency: f.type = 'N'; f.length = 20; f.decimals = 4; break;
    case kFieldSingle:
    case kFieldDouble: f.type = 'N'; f.length = 20; f.decimals = 6; break;
    case kFieldDate: f.type = 'D'; f.length = 8; break;
    default: f.type = 'C'; f.length = c.size; break;
    }
    return f;
}

} // namespace

CDbaseExportFilter::CDbaseExportFilter(CDbConnection* catalog, int filterID) : CExportFilter(catalog, filterID) {}
CDbaseExportFilter::~CDbaseExportFilter() = default;

// Works on the staged path throughout; the chosen file is replaced in Close. An existing table
// gets the rows appended and must have all the filter's columns, while a missing one is created
// from them. On failure m_bOpen stays false.
bool CDbaseExportFilter::Open(const QString& title, const QString& path, int sheetID)
{
    CExportFilter::Open(title, path, sheetID);
    m_nReplaced = 0;
    m_pStaged = std::make_unique<CSafeFile>(path);
    m_pTable = std::make_unique<CDbfFile>();
    QString error;
    // Asked before staging begins, since it decides between opening the copy as a table and
    // creating a new one.
    const bool exists = QFileInfo::exists(path);
    if (!m_pStaged->OpenCopy(error)) {
        m_sError = FormatStr(60500, path, error);
        return false;
    }
    if (exists) {
        if (!m_pTable->Open(m_pStaged->TempPath(), true, error)) {
            m_sError = FormatStr(60503, path, error);
            return false;
        }
        for (const CExportColumn& c : m_columns)
            if (m_pTable->FieldIndex(c.name) < 0) {
                m_sError = FormatStr(60512, path, c.name);
                return false;
            }
    } else {
        QVector<CDbfField> fields;
        for (const CExportColumn& c : std::as_const(m_columns)) {
            // A dBASE text field holds at most 254 characters, so a wider column is refused here
            // with its name and size.
            if (c.type == kFieldText && c.size > 254) {
                m_sError = FormatStr(60540, c.name, c.size);
                return false;
            }
            fields.append(DbfFieldOf(c));
        }
        if (!m_pTable->Create(m_pStaged->TempPath(), fields, error)) {
            m_sError = FileError(path, error);
            return false;
        }
    }
    m_bOpen = true;
    return true;
}

// Describes the field as the table has it, not as the filter declares it, since an existing table
// may use other types or widths.
bool CDbaseExportFilter::FieldInfo(const QString& column, CExportColumn& info) const
{
    const int i = m_pTable ? m_pTable->FieldIndex(column) : -1;
    if (i < 0)
        return false;
    const CDbfField& f = m_pTable->Fields()[i];
    info.name = f.name;
    info.size = f.length;
    switch (f.type) {
    case 'C': info.type = kFieldText; break;
    case 'N':
    case 'F': info.type = f.decimals == 0 ? kFieldLong : kFieldDouble; break;
    case 'D': info.type = kFieldDate; break;
    case 'L': info.type = kFieldBoolean; break;
    default: return false;   // memo fields are not written
    }
    // N(11,0) stays a long, but N(15,0) may hold numbers beyond 32 bits, which a long conversion
    // would refuse.
    if (info.type == kFieldLong && f.length > 11)
        info.type = kFieldDouble;   // wider than a long: stored whole as a double
    return true;
}

// Places the values by field index; fields without a value stay null and are written blank.
bool CDbaseExportFilter::StoreRecord(const QVector<QPair<QString, QVariant>>& values)
{
    QVector<QVariant> record(m_pTable->Fields().size());
    for (const auto& [name, value] : values) {
        const int i = m_pTable->FieldIndex(name);
        // A trial run of the formatting: 1000000 passes as a long but does not fit N(6,0). No
        // counter is passed, so replaced characters are counted once, in AppendRecord.
        QByteArray bytes;
        if (i >= 0 && CDbfFile::FormatValue(m_pTable->Fields()[i], value, bytes))
            record[i] = value;
        else
            RuleError(name);   // wider than its field: the record is stored without it
    }
    QString error;
    if (!m_pTable->AppendRecord(record, error, &m_nReplaced)) {
        m_sError = FileError(m_sPath, error);
        return false;
    }
    return true;
}

// Returns true for a target that never opened or whose row failed, since that error was reported
// earlier; the staged file is then dropped without a commit.
bool CDbaseExportFilter::Close()
{
    const bool wasOpen = m_bOpen;
    CExportFilter::Close();
    if (!m_pTable)
        return true;
    QString error;
    // Closing the table writes its record count and end mark, so it has to come before the commit.
    bool ok = m_pTable->Close(error);
    m_pTable.reset();
    if (ok && wasOpen && !m_bFailed)
        ok = m_pStaged->Commit(error);
    else if (wasOpen && !m_bFailed)
        ok = false;
    m_pStaged.reset();
    if (!wasOpen || m_bFailed)
        return true;
    return Finished(ok, error, m_nReplaced, QStringLiteral("ANSI"));
}

// --- text file with schema.ini ---------------------------------------------------------------------

namespace {

// UTF-8 holds every character, so it leaves the counter alone; the two code pages count what they
// had to replace. A name other than UTF-8 and OEM means Windows-1252.
QByteArray EncodeIn(const QString& text, const QString& charset, int* replaced)
{
    if (charset == QLatin1String("UTF-8"))
        return text.toUtf8();
    if (charset == QLatin1String("OEM"))
        return CCodec850::Encode(text, replaced);
    return CCodec1252::Encode(text, replaced);
}

} // namespace

CTextExportFilter::CTextExportFilter(CDbConnection* catalog, int filterID) : CExportFilter(catalog, filterID) {}
CTextExportFilter::~CTextExportFilter() = default;

// Puts the section in place of the one with this name, compared case-blind, or at the end when
// there is none. The old section runs from its header to the next header, blank lines included.
QByteArray CTextExportFilter::ReplaceSchemaSection(const QByteArray& schema, const QString& name, const QByteArray& section)
{
    // Lines with their own ends, so every byte outside the section survives.
    QList<QByteArray> lines;
    for (int start = 0; start < schema.size();) {
        const int nl = schema.indexOf('\n', start);
        const int end = nl < 0 ? schema.size() : nl + 1;
        lines.append(schema.mid(start, end - start));
        start = end;
    }
    // The name between the brackets, or an empty text for a line that is no header.
    auto header = [](const QByteArray& line) -> QString {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[') && t.endsWith(']'))
            return CCodec1252::Decode(t.mid(1, t.size() - 2)).trimmed();
        return QString();
    };
    QByteArray out;
    bool replaced = false, skipping = false;
    for (const QByteArray& line : std::as_const(lines)) {
        const QString h = header(line);
        if (!h.isEmpty())
            skipping = false;
        if (!h.isEmpty() && h.compare(name, Qt::CaseInsensitive) == 0) {
            // The new text goes in at the first match; further sections of the same name are
            // dropped.
            if (!replaced)
                out += section;
            replaced = true;
            skipping = true;
            continue;
        }
        if (!skipping)
            out += line;
    }
    if (!replaced) {
        // A last line without an end would otherwise run into the new section's header.
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += "\r\n";
        out += section;
    }
    return out;
}

// Prepares the schema.ini section first and then derives the file's layout from it, so the two
// agree. Both files are only staged here and go in place in Close.
bool CTextExportFilter::Open(const QString& title, const QString& path, int sheetID)
{
    CExportFilter::Open(title, path, sheetID);
    m_nReplaced = 0;
    const QFileInfo info(path);
    const QString name = info.fileName();

    const QString format = GetParameter(QStringLiteral("Format"), QStringLiteral("FixedLength")).trimmed();
    // schema.ini must describe the file as it is written: a format the driver would not know is
    // refused before anything is written.
    if (!CTextTable::IsKnownFormat(format)) {
        m_sError = FormatStr(60807, Excerpt(format));
        return false;
    }
    const QString charset = GetParameter(QStringLiteral("CharacterSet"), QStringLiteral("ANSI"));
    const QString cs = charset.trimmed().toUpper();
    // Folds the spellings of a character set to the three names EncodeIn knows; an unknown one
    // becomes ANSI. The section itself keeps the parameter as the filter gives it.
    m_sCharset = (cs == QLatin1String("OEM") || cs == QLatin1String("850")) ? QStringLiteral("OEM")
                 : (cs == QLatin1String("65001") || cs == QLatin1String("UTF-8") || cs == QLatin1String("UTF8")) ? QStringLiteral("UTF-8")
                                                                                                             : QStringLiteral("ANSI");
    // The parameter counts by its presence: with any text that is not empty the header line is
    // left out.
    const bool header = GetParameter(QStringLiteral("No Headers"), QString()).isEmpty();

    // The section: every column as text of its type's character width.
    m_fileColumns.clear();
    QByteArray section = "[" + CCodec1252::Encode(name) + "]\r\n";
    section += header ? "ColNameHeader=True\r\n" : "ColNameHeader=False\r\n";
    section += "Format=" + CCodec1252::Encode(format) + "\r\n";
    section += "CharacterSet=" + CCodec1252::Encode(charset) + "\r\n";
    int n = 0;
    for (const CExportColumn& c : std::as_const(m_columns)) {
        CExportColumn t{c.name, kFieldText, ExportColumnWidth(c)};
        m_fileColumns.append(t);
        // A name with a blank needs quotes, or the reader would take its second word for the type.
        const QString quoted = c.name.contains(QLatin1Char(' ')) ? QLatin1Char('"') + c.name + QLatin1Char('"') : c.name;
        section += CCodec1252::Encode(QStringLiteral("Col%1=%2 Text Width %3\r\n").arg(++n).arg(quoted).arg(t.size));
    }
    // The file is written as a reader of the section reads it.
    const CTextTableFormat written = CTextTable::ParseSchema(CCodec1252::Decode(section), name);
    // A null delimiter marks the fixed-length layout for Line.
    m_cDelimiter = written.fixedLength ? QChar() : written.delimiter;

    QString error;
    const QString schemaPath = info.absoluteDir().filePath(QStringLiteral("schema.ini"));
    // An earlier export here that was killed while it put its pair in place is finished first.
    CSafeFile::RemoveStale(info.absolutePath());
    // schema.ini is read here to refuse one that cannot be read before any row is written, and
    // again when the section goes in (Close).
    QByteArray schema;
    if (!ReadSchema(schemaPath, schema))
        return false;
    m_pSchema = std::make_unique<CSafeFile>(schemaPath);
    m_pStaged = std::make_unique<CSafeFile>(path);
    // Both are opened before the first row, so a folder that cannot be written to is noticed now
    // and not after the whole export.
    if (!m_pSchema->Open(error)) {
        m_sError = FileError(schemaPath, error);
        return false;
    }
    if (!m_pStaged->Open(error)) {
        m_sError = FileError(path, error);
        return false;
    }
    m_Section = section;
    if (header && !m_fileColumns.isEmpty()) {
        QStringList names;
        for (const CExportColumn& c : std::as_const(m_fileColumns))
            names << c.name;
        if (!m_pStaged->Write(Line(names), error)) {
            m_sError = FileError(path, error);
            return false;
        }
    }
    m_bOpen = true;
    return true;
}

// Builds one encoded line with its line end. In the fixed layout value i takes its width from
// column i, so there may not be more values than file columns.
QByteArray CTextExportFilter::Line(const QStringList& values)
{
    QString line;
    for (int i = 0; i < values.size(); ++i) {
        QString v = values[i];
        if (m_cDelimiter.isNull()) {
            const int width = m_fileColumns[i].size;
            // Cut or padded to the exact width, because one character too many would shift all the
            // columns after it.
            line += v.left(width).leftJustified(width, QLatin1Char(' '));
            continue;
        }
        if (i > 0)
            line += m_cDelimiter;
        // Quoted only where a reader would split or trim it otherwise; inner quotes doubled.
        if (v.contains(m_cDelimiter) || v.contains(QLatin1Char('"')) || v.contains(QLatin1Char('\r')) ||
            v.contains(QLatin1Char('\n')) || v != v.trimmed())
            v = QLatin1Char('"') + v.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        line += v;
    }
    return EncodeIn(line, m_sCharset, &m_nReplaced) + "\r\n";
}

// The file's columns are all text, so values are cut to the column width but not checked as
// numbers or dates.
bool CTextExportFilter::FieldInfo(const QString& column, CExportColumn& info) const
{
    return FindColumn(m_fileColumns, column, info);
}

// Walks the file's columns rather than the values, so the cells keep the order of the section and
// a column without a value becomes an empty cell.
bool CTextExportFilter::StoreRecord(const QVector<QPair<QString, QVariant>>& values)
{
    QStringList cells;
    for (const CExportColumn& c : std::as_const(m_fileColumns)) {
        QString v;
        for (const auto& p : values)
            if (p.first.compare(c.name, Qt::CaseInsensitive) == 0)
                v = p.second.toString();
        cells << v;
    }
    QString error;
    if (!m_pStaged->Write(Line(cells), error)) {
        m_sError = FileError(m_sPath, error);
        return false;
    }
    return true;
}

// A missing schema.ini is no error and reads as empty; one that exists but cannot be read gives
// false with the reason in m_sError.
bool CTextExportFilter::ReadSchema(const QString& schemaPath, QByteArray& schema)
{
    schema.clear();
    if (!QFileInfo::exists(schemaPath))
        return true;
    QFile f;
    QString why;
    if (!OpenRegularFile(f, schemaPath, &why)) {
        m_sError = why;
        return false;
    }
    schema = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        m_sError = FormatStr(60500, schemaPath, f.errorString());
        return false;
    }
    return true;
}

bool CTextExportFilter::Close()
{
    const bool wasOpen = m_bOpen;
    CExportFilter::Close();
    QString error;
    bool ok = true;
    // The file and its section of schema.ini go in place together. schema.ini is read, changed
    // and put in place under its lock: an export into the same folder that ends meanwhile keeps
    // its section, and this one keeps every section that export wrote.
    if (wasOpen && !m_bFailed) {
        const QString schemaPath = m_pSchema->Target();
        // Held to the end of this block and so past the commit. Released earlier, it would let
        // another export change schema.ini between the read and the replacement.
        CChangeLock lock;
        QByteArray schema;
        ok = lock.Take(schemaPath, error);
        if (ok && !ReadSchema(schemaPath, schema)) {
            m_pStaged.reset();
            m_pSchema.reset();
            return false;   // m_sError names schema.ini
        }
        // The staged schema.ini is written from the text just read under the lock, not from the
        // one Open saw, which may be out of date.
        ok = ok && m_pSchema->Write(ReplaceSchemaSection(schema, QFileInfo(m_sPath).fileName(), m_Section), error)
             && CSafeFile::CommitTogether({m_pStaged.get(), m_pSchema.get()}, error);
    }
    m_pStaged.reset();
    m_pSchema.reset();
    if (!wasOpen || m_bFailed)
        return true;
    return Finished(ok, error, m_nReplaced, m_sCharset);
}

// --- Excel workbook ----------------------------------------------------------------------------------

CExcelExportFilter::CExcelExportFilter(CDbConnection* catalog, int filterID) : CExportFilter(catalog, filterID) {}
CExcelExportFilter::~CExcelExportFilter() = default;

// The writer produces the newer format, so "list.xls" becomes "list.xlsx"; other names stay as
// chosen.
QString CExcelExportFilter::WorkbookPath(const QString& chosen)
{
    return chosen.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ? chosen + QLatin1Char('x') : chosen;
}

// Reads an existing workbook, copies all its sheets into a new stream and leaves the sheet Liste
// open for more rows. m_pStream and m_bOpen are set last, so a failure on the way leaves no
// half-open target.
bool CExcelExportFilter::Open(const QString& title, const QString& path, int sheetID)
{
    CExportFilter::Open(title, WorkbookPath(path), sheetID);
    m_pStream.reset();
    m_header.clear();
    CWorkbookData workbook;
    // Judged as every file written is before its rows are read: a pipe or a device is no workbook.
    QString refused;
    if (!CSafeFile::CanReplace(m_sPath, refused)) {
        m_sError = FileError(m_sPath, refused);
        return false;
    }
    if (QFileInfo::exists(m_sPath)) {
        QString error;
        bool lossy = false;
        if (!CWorkbookWriter::ReadForRewrite(m_sPath, workbook, error, &lossy)) {
            m_sError = lossy ? FormatStr(60511, m_sPath, error) : FormatStr(60504, m_sPath, error);
            return false;
        }
    }
    CWorksheetData* sheet = workbook.Sheet(QStringLiteral("Liste"));
    if (!sheet) {
        CWorksheetData added;
        added.name = QStringLiteral("Liste");
        workbook.sheets.append(added);
        // Taken again from the list after the append, since added is only a copy.
        sheet = &workbook.sheets.last();
    }
    m_nNextRow = sheet->UsedRows();
    // Drops the rows after the last used one, so the export continues directly below the data.
    sheet->rows.resize(m_nNextRow);
    // An empty sheet gets the filter's column names as row 0, and the data starts at row 1.
    if (m_nNextRow == 0) {
        QVector<CWorkbookCell> names;
        for (const CExportColumn& c : std::as_const(m_columns))
            names.append({c.name, QString()});
        sheet->AppendRow(names);
        m_nNextRow = 1;
    }
    // The first row decides which columns can be written and where, in an existing workbook too.
    for (const CWorkbookCell& c : std::as_const(sheet->rows[0]))
        m_header << c.value.toString().trimmed();
    // Every sheet as it was, Liste's rows up to its last one that holds a value; the export's rows
    // follow one at a time.
    QString error;
    auto stream = std::make_unique<CWorkbookStream>(m_sPath);
    bool ok = stream->Open(error);
    for (int i = 0; ok && i < workbook.sheets.size(); ++i) {
        const int index = stream->AddSheet(workbook.sheets[i], error);
        ok = index >= 0;
        // Found by address, because the stream gives its own index and rows are later written by
        // that.
        if (&workbook.sheets[i] == sheet)
            m_nSheet = index;
    }
    if (!ok) {
        m_sError = FileError(m_sPath, error);
        return false;
    }
    m_pStream = std::move(stream);
    m_bOpen = true;
    return true;
}

// A column must be in the header row. Its type comes from the filter if described there, else it
// is text of up to 255 characters; the name is returned as the header spells it.
bool CExcelExportFilter::FieldInfo(const QString& column, CExportColumn& info) const
{
    for (const QString& h : m_header)
        if (!h.isEmpty() && h.compare(column, Qt::CaseInsensitive) == 0) {
            if (!CExportFilter::FieldInfo(column, info))
                info = CExportColumn{h, kFieldText, 255};   // a column of the workbook the filter does not describe
            info.name = h;
            return true;
        }
    return false;
}

bool CExcelExportFilter::StoreRecord(const QVector<QPair<QString, QVariant>>& values)
{
    QVector<CWorkbookCell> row(m_header.size());
    for (const auto& [name, value] : values) {
        // An exact search is enough, as FieldInfo already replaced the name with the header's
        // spelling.
        const int i = m_header.indexOf(name);
        if (i < 0)
            continue;
        CExportColumn info;
        FieldInfo(name, info);
        switch (info.type) {
        case kFieldText: row[i].value = value.toString(); break;
        case kFieldBoolean: row[i].value = value.toBool(); break;
        case kFieldDate: row[i].value = value.toDate(); break;
        // The number types all go into the cell as a double, which holds 32-bit whole numbers
        // exactly.
        default: row[i].value = value.toDouble(); break;
        }
    }
    // Rows count from 0 and a worksheet holds 1048576, so 1048575 is the last index allowed.
    if (m_nNextRow >= 1048576) {
        m_sError = FileError(m_sPath, QStringLiteral("more rows than a worksheet holds"));
        return false;
    }
    QString error;
    if (!m_pStream || !m_pStream->WriteRow(m_nSheet, m_nNextRow, row, error)) {
        m_sError = FileError(m_sPath, error);
        return false;
    }
    ++m_nNextRow;
    return true;
}

// Finishes the stream if all rows went in. No character set is involved, so the count of replaced
// characters is 0.
bool CExcelExportFilter::Close()
{
    const bool wasOpen = m_bOpen;
    CExportFilter::Close();
    std::unique_ptr<CWorkbookStream> stream = std::move(m_pStream);
    if (!wasOpen || m_bFailed || !stream)
        return true;   // a stream dropped unfinished leaves the old file as it was
    QString error;
    const bool ok = stream->Finish(error);
    return Finished(ok, error, 0, QString());
}

// --- filter module --------------------------------------------------------------------------------------

CDllExportFilter::CDllExportFilter(CDbConnection* catalog, int filterID)
    : CExportFilter(catalog, filterID), m_pFilter(std::make_unique<CFilterDll>())
{
    QString dll;
    try {
        CFiltersSet filter(catalog);
        if (catalog && filter.OpenFilter(filterID))
            dll = filter.m_DLL.trimmed();
    } catch (const CDbException& e) {
        m_sError = e.Text();
    }
    // A module that does not load is reported through m_sError, so the caller should ask GetError
    // before Open.
    if (!m_pFilter->Load(dll))
        m_sError = m_pFilter->GetError();
}

CDllExportFilter::~CDllExportFilter() = default;

// Does not call the base Open: the module gets whole rows, so the rules and their error count are
// not used.
bool CDllExportFilter::Open(const QString& title, const QString& path, int sheetID)
{
    m_sTitle = title;
    m_sPath = path;
    m_nSheetID = sheetID;
    const CModuleRecord record = CModuleRecord::ForSheet(sheetID);
    if (!m_pFilter->Open(path, &record)) {
        m_sError = m_pFilter->GetError();
        return false;
    }
    m_bOpen = true;
    return true;
}

// Passes the row on unsplit. A change of case covers the field names as well as the values, and
// with both parameters set the result is lower case.
bool CDllExportFilter::WriteRow(const QString& row)
{
    QString copy = row;
    if (IntValue(GetParameter(QStringLiteral("Upper Case"), QStringLiteral("0"))) != 0)
        copy = copy.toUpper();
    if (IntValue(GetParameter(QStringLiteral("Lower Case"), QStringLiteral("0"))) != 0)
        copy = copy.toLower();
    if (!m_pFilter->PutNextRec(copy)) {
        m_sError = m_pFilter->GetError();
        return false;
    }
    return true;
}

bool CDllExportFilter::Close()
{
    // The module's Close ends every exchange, one whose Open failed too; the module is freed.
    m_pFilter->Close();
    m_bOpen = false;
    return true;
}

// --- the choice of the target --------------------------------------------------------------------------

std::unique_ptr<CExportFilter> OpenExportFilter(const QString& extension, int filterID)
{
    CDbConnection* db = GetCatalog().GetDatabase();
    if (!db)
        return nullptr;
    CFiltersSet filter(db);
    try {
        if (!filter.OpenFilter(filterID))
            return nullptr;
    } catch (const CDbException&) {
        return nullptr;
    }
    // A module named by the filter wins over the extension, so it can write any kind of file.
    if (!filter.m_DLL.trimmed().isEmpty())
        return std::make_unique<CDllExportFilter>(db, filterID);
    const QString ext = extension.toLower();
    // The extension comes without a dot and in any case; one that is not listed gives null, as
    // does a missing filter.
    if (ext == QLatin1String("dbf"))
        return std::make_unique<CDbaseExportFilter>(db, filterID);
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx"))
        return std::make_unique<CExcelExportFilter>(db, filterID);
    if (ext == QLatin1String("txt") || ext == QLatin1String("csv") || ext == QLatin1String("asc") || ext == QLatin1String("tab"))
        return std::make_unique<CTextExportFilter>(db, filterID);
    return nullptr;
}
