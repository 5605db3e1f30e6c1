/*
 * Turns one foreign record into a row text by applying a filter's rules to the values a source has
 * assigned to the translator. The constructor sorts the rules once into translations, key
 * replacements and parameters. For each record the source then assigns its values and calls
 * BuildRow, which runs the matching rules through Expand and joins the results as tab-separated
 * pairs with the key in front. Errors are left as text for GetError. CForeignJobFilter takes the
 * same path for job data records, but writes the pairs into a data set; it registers itself at
 * program start.
 */
#include "exchange/ImportFilter.h"
#include "exchange/FilterModules.h"
#include "exchange/FileValues.h"

#include "host/DatabaseNames.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobsSets.h"
#include "platform/Codec1252.h"
#include "platform/Codec850.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/PathHelpers.h"
#include "platform/ProgramState.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

// The reading's poll is asked no more often than this: often enough that the progress moves and
// Cancel is taken at once, seldom enough that it costs nothing beside the reading.
constexpr qint64 kReadPollMs = 40;

// Nested braces and chained operators are bounded so a hostile rule cannot exhaust the stack.
constexpr int kMaxExpandDepth = 64;
// Steps of one expansion: a value that names itself in several places would otherwise branch
// without end within the depth.
constexpr int kMaxExpandSteps = 4096;

// What stands before the first of these is an operand. The brace is among them so that an unclosed
// one reaches the default branch of Expand and gives empty text.
const QString kOperators = QStringLiteral("{?&@");

int FirstOf(const QString& text, const QString& chars)
{
    for (int i = 0; i < text.size(); ++i)
        if (chars.contains(text[i]))
            return i;
    return -1;
}

// Text that was read as the ANSI code page but holds OEM (code page 850) bytes.
QString OemToAnsi(const QString& text)
{
    // Encoding brings the file's bytes back, and decoding reads them as OEM: byte 0x84, first
    // taken for a low quotation mark, becomes "ä".
    return CCodec850::Decode(CCodec1252::Encode(text));
}

} // namespace

QStringList SplitRowText(const QString& row)
{
    QStringList parts;
    QString cur;
    bool quoted = false;
    // A quote only switches the state and is copied like other characters. An unclosed quote
    // therefore keeps the rest of the row in one part, and an empty row gives one empty part, not
    // an empty list.
    for (const QChar c : row) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char('\t') && !quoted) {
            parts.append(cur);
            cur.clear();
        } else
            cur += c;
    }
    parts.append(cur);
    return parts;
}

CImportFilter::CImportFilter(CDbConnection* catalog, int filterID) : m_pDatabase(catalog)
{
    if (!m_pDatabase)
        return;
    // A failed read leaves m_rules empty and its text in m_sError. The construction goes on with
    // the defaults, so a caller learns of the failure only through GetError.
    try {
        m_rules = ReadFilterRules(*m_pDatabase, filterID, true);
    } catch (const CDbException& e) {
        m_sError = e.Text();
    }
    for (const CRule& r : std::as_const(m_rules)) {
        if (r.key == QLatin1String("="))
            m_translator.AddTranslation(r.assignment, r.internalField);
        else
            TakeFilterOption(r.key, r.internalField, r.assignment, m_keyMap, m_params, m_translator);
    }
    // What every record's row asks of the rules, taken once.
    for (const CRule& r : std::as_const(m_rules))
        m_ruleNames.append(CFieldTranslator::NormalizeName(r.internalField));
    // These reads need m_params, so they have to follow the loop that sorts the rules. Asking for
    // upper case lets the comparisons below ignore how the table spells "oem" or "ansi".
    m_sKeyField = CFieldTranslator::NormalizeName(GetParameter(QStringLiteral("Key Field"), QStringLiteral("KZ"), true));
    m_bUsePartIDs = IntValue(GetParameter(QStringLiteral("Use Part IDs"), QStringLiteral("0"), true)) != 0;
    m_bSkipInvalid = GetParameter(QStringLiteral("Skip Invalid"), QStringLiteral("0"), true) != QLatin1String("0");
    m_bSkipEmpty = GetParameter(QStringLiteral("Skip Empty"), QStringLiteral("0"), true) != QLatin1String("0");
    m_bOem = GetParameter(QStringLiteral("CharacterSet"), QStringLiteral("ANSI"), true) == QLatin1String("OEM");
    m_dScale = NumberValue(GetParameter(QStringLiteral("Scale"), QStringLiteral("1.0"), true));
    const QString helper = GetParameter(QStringLiteral("Helper DLL"), QString(), true);
    if (!helper.isEmpty()) {
        m_pHelper = std::make_unique<CHelperDll>();
        m_pHelper->Load(helper);
    }
}

CImportFilter::~CImportFilter()
{
    if (m_pHelper)
        m_pHelper->Close();
}

void CImportFilter::BeginRead()
{
    m_bStopped = false;
    // With an invalid clock the first ReadOn asks the poll at once instead of waiting for the
    // interval.
    m_pollClock.invalidate();
}

// A stop is final until the next BeginRead: later calls answer false without asking the poll
// again. A requested program end is checked on each call, outside the poll's time limit.
bool CImportFilter::ReadOn(double share)
{
    if (!m_bStopped && ProgramEndRequested())
        m_bStopped = true;
    if (!m_bStopped && m_readPoll && (!m_pollClock.isValid() || m_pollClock.elapsed() >= kReadPollMs)) {
        // Restarted before the poll runs, so the time the poll itself takes counts towards the
        // next interval.
        m_pollClock.start();
        m_bStopped = m_readPoll(qBound(0.0, share, 1.0));
    }
    if (m_bStopped)
        m_sError = _str(61181);
    return !m_bStopped;
}

std::function<bool(qint64, qint64)> CImportFilter::ReaderPoll()
{
    // The meaning is turned round here: ReadOn says true to go on, a reader's poll says true to
    // stop. The function holds this filter's address and must not outlive it.
    return [this](qint64 done, qint64 total) { return !ReadOn(total > 0 ? double(done) / double(total) : 0.0); };
}

bool CImportFilter::GetError(QString& error) const
{
    error = m_sError;
    return !error.isEmpty();
}

QString CImportFilter::GetParameter(const QString& name, const QString& def, bool upper) const
{
    // The lookup is made in lower case, so the names in m_params have to be stored that way. With
    // upper set, the default is converted as well.
    const QString v = m_params.value(name.toLower(), def);
    return upper ? v.toUpper() : v;
}

QString CImportFilter::VariantToText(const QVariant& value) const
{
    // As the host writes values, but yes as "1" and floating point scaled, in "%f".
    switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Float:
    case QMetaType::Double:
        // Only floating point is scaled: 2.5 at scale 10 becomes "25.000000", while a whole number
        // typed as int goes to the default branch unscaled.
        return QString::asprintf("%f", value.toDouble() * m_dScale);
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return value.toDate().toString(QStringLiteral("dd.MM.yy"));
    default:
        return VarToString(value);
    }
}

QString CImportFilter::ResolvedOrEmpty(const QString& operand)
{
    QString v = operand;
    return m_translator.ResolveValue(v) ? v : QString();
}

bool CImportFilter::Condition(const QString& head)
{
    // Comparisons are tested first, so a head that holds both "=" and "$" is evaluated as a
    // comparison and counts as true when its result is not 0.
    if (FirstOf(head, QStringLiteral("=><")) >= 0) {
        QString v = head;
        return m_translator.ResolveValue(v) && NumberValue(v) != 0;
    }
    const int dollar = head.indexOf(QLatin1Char('$'));
    if (dollar >= 0) {
        QString a = head.left(dollar), b = head.mid(dollar + 1);
        // Whether a side resolves is not asked here: both are compared as they stand afterwards,
        // which lets a plain word serve as one side of "$".
        m_translator.ResolveValue(a);
        m_translator.ResolveValue(b);
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    QString v = head;
    return m_translator.ResolveValue(v);
}

QString CImportFilter::Expand(const QString& expression)
{
    // Only this entry point refills the step budget. The recursion has to use the overload with a
    // depth, or the limit on steps would never be reached.
    m_nExpandSteps = kMaxExpandSteps;
    return Expand(expression, 0);
}

QString CImportFilter::Expand(const QString& expression, int depth)
{
    // Past either limit only this branch becomes empty text; what the callers have already put
    // together is kept.
    if (depth > kMaxExpandDepth || --m_nExpandSteps < 0)
        return QString();
    QString expr = expression;
    const int open = expr.indexOf(QLatin1Char('{'));
    if (open >= 0) {
        // From the first opening to the last closing brace, so nested braces go into the recursion
        // whole. The result is put back before operators are sought and can thus be an operand or
        // a list name.
        const int close = expr.lastIndexOf(QLatin1Char('}'));
        if (close > open)
            expr = expr.left(open) + Expand(expr.mid(open + 1, close - open - 1), depth + 1) + expr.mid(close + 1);
    }
    // The leftmost operator splits the expression and there is no precedence: in "A&B?C:D" the
    // condition is B alone, and A is put in front of either result.
    const int at = FirstOf(expr, kOperators);
    if (at < 0)
        return ResolvedOrEmpty(expr);
    const QString head = expr.left(at);
    const QString rest = expr.mid(at + 1);
    switch (expr[at].unicode()) {
    case '&':
        return ResolvedOrEmpty(head) + Expand(rest, depth + 1);
    case '?': {
        QString thenPart = rest, elsePart, after;
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            thenPart = rest.left(colon);
            const QString tail = rest.mid(colon + 1);
            // The else part ends at the next operator, and what follows is added in both cases:
            // "C?A:B&X" gives A and X, or B and X. Without a colon the whole rest is the then part
            // and the else part is empty.
            const int next = FirstOf(tail, kOperators);
            elsePart = next < 0 ? tail : tail.left(next);
            after = next < 0 ? QString() : tail.mid(next + 1);
        }
        const QString chosen = Condition(head) ? thenPart : elsePart;
        return Expand(chosen, depth + 1) + Expand(after, depth + 1);
    }
    case '@': {
        const int next = FirstOf(rest, kOperators);
        const QString list = next < 0 ? rest : rest.left(next);
        const QString after = next < 0 ? QString() : rest.mid(next + 1);
        QString value = head;
        // A head that does not resolve is looked up in the list literally, so it is restored in
        // case the attempt changed it.
        if (!m_translator.ResolveValue(value))
            value = head;
        QString lines;
        try {
            // A dot marks a file name. Otherwise the catalogue's choices come first, and the
            // filter's own rules with that key are used only when the catalogue has no such list.
            if (!list.contains(QLatin1Char('.'))) {
                if (!GetCatalog().GetChoices(list, lines))
                    lines = GetRules(list);
            } else
                lines = GetRulesFromFile(list);
        } catch (...) {
            return value;
        }
        if (!lines.isEmpty()) {
            // The added line breaks let the first and last lines match like the others. For the
            // lines "1⇥red" and "2⇥blue" (⇥ a tab), the value "blue" is found as tab, blue, line
            // end, and the text before the tab, "2", replaces it. The first match wins, case
            // counts, and without a match the value stays.
            const QString framed = QLatin1Char('\n') + lines + QLatin1Char('\n');
            const int hit = framed.indexOf(QLatin1Char('\t') + value + QLatin1Char('\n'));
            if (hit >= 0) {
                const int lineStart = framed.lastIndexOf(QLatin1Char('\n'), hit) + 1;
                value = framed.mid(lineStart, hit - lineStart);
            }
        }
        return value + Expand(after, depth + 1);
    }
    default:
        return QString();
    }
}

QString CImportFilter::GetRules(const QString& key)
{
    // The cache is shared with GetRulesFromFile. Expand keeps the two apart, as it passes only
    // names with a dot to the file reader.
    const auto cached = m_ruleCache.constFind(key);
    if (cached != m_ruleCache.constEnd())
        return *cached;
    QString lines;
    // Text from a semicolon on is a remark and is dropped on both sides of the pair.
    auto cut = [](const QString& s) { return s.section(QLatin1Char(';'), 0, 0).trimmed(); };
    for (const CRule& r : std::as_const(m_rules))
        if (r.key.compare(key, Qt::CaseInsensitive) == 0)
            lines += cut(r.internalField) + QLatin1Char('\t') + cut(r.assignment) + QLatin1Char('\n');
    m_ruleCache.insert(key, lines);
    return lines;
}

QString CImportFilter::GetRulesFromFile(const QString& name)
{
    const auto cached = m_ruleCache.constFind(name);
    if (cached != m_ruleCache.constEnd())
        return *cached;
    QStringList lines;
    // Only a file of the catalogue's own folder: no path, no parent folder.
    const bool plainName = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':')) && name != QLatin1String("..") && !name.startsWith(QLatin1String(".."));
    if (plainName) {
        QString folder = GetDirectoryPart(GetCatalogDatabaseName());
        QFile f(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly)) {
            const QString text = CCodec1252::DecodeText(f.readAll());
            for (QString line : text.split(QLatin1Char('\n'))) {
                line = line.section(QLatin1Char(';'), 0, 0).trimmed();
                if (line.isEmpty())
                    continue;
                // A file's "1,red" takes the tab form that GetRules delivers, so Expand searches
                // both alike.
                line.replace(QLatin1Char(','), QLatin1Char('\t'));
                lines.append(line);
            }
        }
    }
    const QString result = lines.join(QLatin1Char('\n'));
    // An empty result is kept too: a refused name or a file that does not open is not tried again
    // by this filter.
    m_ruleCache.insert(name, result);
    return result;
}

long CImportFilter::PartOf(const QString& value)
{
    const auto known = m_partIDs.constFind(value);
    if (known != m_partIDs.constEnd())
        return *known;
    const long id = GetCatalog().GetTeileID(value);
    // An unknown value's -1 is kept as well, so a repeated wrong code costs one lookup.
    m_partIDs.insert(value, id);
    return id;
}

bool CImportFilter::BuildRow(QString& row)
{
    row.clear();
    bool allEmpty = true;
    QString key = QStringLiteral("*");
    // The first pass runs the "*" rules. If the key field is among them, its value becomes the key
    // of the second pass, which adds the rules kept for just that value.
    for (int pass = 0; pass < 2; ++pass) {
        // Held for the whole pass, because key changes as soon as the key field is met and the
        // remaining "*" rules must still match.
        const QString passKey = key;
        for (int k = 0; k < m_rules.size(); ++k) {
            const CRule& r = m_rules[k];
            if (r.key.compare(passKey, Qt::CaseInsensitive) != 0)
                continue;
            // m_ruleNames runs parallel to m_rules, so neither may be reordered or cut without the
            // other.
            const QString& name = m_ruleNames[k];
            QString value = Expand(r.assignment);
            if (!m_translator.IsEmptyOrZero(value))
                allEmpty = false;
            // A value that would split the row text becomes blanks.
            for (QChar& c : value)
                if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                    c = QLatin1Char(' ');
            if (name != m_sKeyField) {
                if (!row.isEmpty())
                    row += QLatin1Char('\t');
                row += name + QLatin1Char('\t') + (value.isEmpty() ? QStringLiteral("''") : value);
                continue;
            }
            // Taken before the replacement below: rules for a single key are matched by the
            // foreign value, not by the catalogue's.
            key = value;
            // "0" and "-2" stay as they are, whereas "0815" and "AB12" first pass through the key
            // replacements and are then looked up, or read as a part id if the filter says so.
            long id = IntValue(value);
            // A part code in letters is looked up too: only numbers of 0 or less are taken as they are.
            if (id > 0 || (!value.isEmpty() && !CEval::IsNumber(value))) {
                value = m_keyMap.value(value, value);
                id = m_bUsePartIDs ? IntValue(value) : PartOf(value);
            }
            // An unknown part ends the row early. It is skipped or turned into a remark row with
            // id -2, and pairs collected so far are discarded in both cases.
            if (id == -1) {
                if (m_bSkipInvalid) {
                    row.clear();
                    return false;
                }
                const QString remarks = _str(10007).section(QLatin1Char(';'), 0, 0);
                const QString message = GetParameter(QStringLiteral("Error Message"), QString(), true);
                // The arguments are given in one call, so a "%1" inside a value is not taken for a
                // place to fill.
                if (!message.isEmpty())
                    row = QStringLiteral("%1\t-2\t%2\t%3").arg(name, remarks, Expand(message));
                else
                    row = QStringLiteral("%1\t-2\t%2\t%3: %4").arg(name, remarks, _str(1203), value);
                return true;
            }
            const QString pair = name + QLatin1Char('\t') + QString::number(id);
            // The key's rule may stand anywhere among the rules, but its pair has to open the row.
            row = row.isEmpty() ? pair : pair + QLatin1Char('\t') + row;
        }
    }
    // The key's value counts too: a record with a part code is not empty even if all its other
    // fields are.
    if (allEmpty && m_bSkipEmpty) {
        row.clear();
        return false;
    }
    // Converted as one text at the end. The tabs are ASCII, which both code pages share, so the
    // pairs stay divided as they were.
    if (m_bOem)
        row = OemToAnsi(row);
    return true;
}

// --- rows of another catalogue's job data file --------------------------------------------------

CForeignJobFilter::CForeignJobFilter(CDbConnection* catalog, int filterID) : CImportFilter(catalog, filterID)
{
    const QString symbols = GetParameter(QStringLiteral("Foreign Symbols"), QString(), true);
    if (!symbols.isEmpty())
        m_symbols = symbols.split(QLatin1Char(',')).mid(0, 32);
    const QStringList lines = GetCatalog().GetEnumerations(CP_FIELDS).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed().toLower();
        // One line can hold several names for the same column; all of them lead to the line's
        // position.
        for (const QString& n : line.split(QLatin1Char(',')))
            m_columnMap.insert(n, i);
    }
}

void CForeignJobFilter::SetSymbolValue(int position, const QString& value)
{
    // Positions count from 1, the list from 0. A position without a symbol is ignored.
    if (position >= 1 && position <= 31 && position <= m_symbols.size())
        m_translator.Assign(m_symbols[position - 1], value);
}

void CForeignJobFilter::WriteRowTo(CSheetDataSet& record)
{
    const auto set = [&](const QString& column, const QString& value) {
        // A number the row's record cannot hold ends the import; the database's own refusals
        // leave the value out.
        const int index = record.GetFieldIndex(column);
        const CDbFieldInfo info = index < 0 ? CDbFieldInfo() : record.GetFieldInfo(index);
        QVariant number;
        QString why;
        const ENumberRead read = ReadColumnNumber(value, record.NumberKind(column, info.kind), ENumberForm::Cell, number, &why);
        // Thrown outside the try below, so it leaves WriteRowTo and reaches the caller, unlike a
        // refusal by the record itself.
        if (read == ENumberRead::Refused)
            throw CDbException(0, FormatStr(60551, QStringLiteral("Sheet_Data.") + column, info.declaredType, why));
        // A measurement's number stays the text it is.
        const bool typed = read == ENumberRead::Fits && info.kind != EDbFieldKind::Text;
        try {
            record.SetFieldValue(column, typed ? number : QVariant(value));
        } catch (const CDbException&) {
            // A column the row's set does not take is left out; the import writes the columns it has.
        }
    };
    // These columns are filled before the rules run, so those that no rule writes keep the "x".
    for (const char* c : {"V1ID", "V2ID", "V3ID"})
        set(QString::fromLatin1(c), QStringLiteral("x"));
    for (int i = 1; i <= 14; ++i)
        set(QStringLiteral("M%1").arg(i), QStringLiteral("x"));
    QString row;
    // The result is not needed: a skipped record leaves the row empty, which splits into a single
    // part, and the loop below finds no pair.
    BuildRow(row);
    const QStringList parts = SplitRowText(row);
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const auto it = m_columnMap.constFind(parts[i].toLower());
        if (it == m_columnMap.constEnd())
            continue;
        // The record has one field ahead of the enumerated columns, so the name on the first line,
        // position 0, belongs to field 1.
        const int field = *it + 1;
        if (field < record.GetFieldCount())
            set(record.GetFieldInfo(field).name, parts[i + 1]);
    }
    // Values given through SetSymbolValue serve one record only and have to be set again before
    // the next call.
    m_translator.ClearValues();
}

namespace {
// The job data import translates other catalogues' rows through this filter.
const bool g_registered = [] {
    SetJobDataTranslatorFactory([](CDbConnection& catalog, int filterID) -> std::unique_ptr<CJobDataTranslator> {
        return std::make_unique<CForeignJobFilter>(&catalog, filterID);
    });
    return true;
}();
} // namespace
