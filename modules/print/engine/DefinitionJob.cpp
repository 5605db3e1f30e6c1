// The shared engine: definition set-up, field texts, evaluation and keywords.
#include "modules/print/engine/DefinitionJob.h"
#include "modules/print/engine/DataText.h"

#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/PrintRun.h"
#include "host/PrinterSettings.h"
#include "host/ProgressDlg.h"
#include "host/StartUp.h"
#include "catalog/Catalog.h"
#include "platform/Codec1252.h"
#include "platform/Excerpt.h"
#include "platform/FormatSafe.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbException.h"
#include "platform/db/DbRecordset.h"
#include "script/Eval.h"
#include "platform/PathHelpers.h"
#include "script/ScriptError.h"
#include "script/TextMacros.h"

#include <QFileInfo>
#include <cmath>
#include <QLocale>
#include <QSet>

namespace kprint {

namespace {

// Takes off one enclosing pair of quotes and leaves inner quotes alone: "a"b" gives a"b, and a
// text quoted at one end only comes back unchanged.
QString StripQuotes(QString text)
{
    // The size test keeps a lone quote character, which both starts and ends with a quote and
    // would otherwise vanish.
    if (text.size() > 1 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

// The macros of the host that read the job, the sheet, the catalogue or the databases: their
// values are data.
const QSet<QString>& HostDataMacros()
{
    static const QSet<QString> names = {
        QStringLiteral("job"),     QStringLiteral("sheet"),    QStringLiteral("comment"), QStringLiteral("comments"),
        QStringLiteral("label"),   QStringLiteral("catalog"),  QStringLiteral("jobs"),    QStringLiteral("prod"),
        QStringLiteral("date"),
    };
    return names;
}

// The macros of the host that compute from their arguments: they see the data as it is.
const QSet<QString>& HostComputingMacros()
{
    // Their results go back into the text unguarded, unlike those of the data macros, so a
    // computed value can still take part in the evaluation. Keyword answers them itself only when
    // the arguments hold data characters; otherwise the host does.
    static const QSet<QString> names = {
        QStringLiteral("dec"), QStringLiteral("eval"), QStringLiteral("num"), QStringLiteral("global"),
        QStringLiteral("currency"),
    };
    return names;
}

// Every other macro name the host knows itself; a name outside all three lists is a choice list.
const QSet<QString>& HostOtherMacros()
{
    // A new host macro has to be entered in one of the three lists, or Keyword takes its name for
    // a choice list and returns its result as data. "row", "upper" and "lower" stand here too,
    // although Keyword answers them before it asks this list.
    static const QSet<QString> names = {
        QStringLiteral("left"),  QStringLiteral("right"),      QStringLiteral("mid"),     QStringLiteral("same"),
        QStringLiteral("empty"), QStringLiteral("lgt"),        QStringLiteral("upper"),   QStringLiteral("lower"),
        QStringLiteral("shop"),  QStringLiteral("row"),        QStringLiteral("reporttype"), QStringLiteral("page"),
        QStringLiteral("pages"), QStringLiteral("letter"),     QStringLiteral("wrap"),    QStringLiteral("if"),
        QStringLiteral("switch"), QStringLiteral("xlat"),      QStringLiteral("version"), QStringLiteral("today"),
    };
    return names;
}

// The arguments handed to one of the host's macros, inserted as a value (never read again).
thread_local const QString* t_pHostArguments = nullptr;

bool HostArgumentCallback(const QString& name, const QString&, QString& value)
{
    // Only the one-character name that HostMacro writes is answered here. Any other name gets
    // false, also while no arguments are set.
    if (name != QStringLiteral("\x01") || !t_pHostArguments)
        return false;
    value = *t_pHostArguments;
    return true;
}

// The host's own value of a macro for arguments as they are.
QString HostMacro(const QString& name, const QString& args, bool withArguments)
{
    // Builds "&name" or "&name(&\x01)". The arguments are never spliced into the text; they arrive
    // through HostArgumentCallback when the expansion reaches the inner name.
    QString text = u'&' + name;
    if (withArguments)
        text += QStringLiteral("(&\x01)");
    // The previous pointer is put back after the expansion, so that a nested call leaves the outer
    // call's arguments in place. The pointer refers to the caller's string and is meant only for
    // the time of this expansion.
    const QString* saved = t_pHostArguments;
    t_pHostArguments = &args;
    ExpandMacroText(text, &HostArgumentCallback);
    t_pHostArguments = saved;
    return text;
}

// Plain functions because MapDataText takes a function pointer. It hands them one character at a
// time, and the answer may be longer than that: an upper-cased "ß" is "SS".
QString Upper(const QString& s) { return s.toUpper(); }
QString Lower(const QString& s) { return s.toLower(); }

} // namespace

CDefinitionJob::CDefinitionJob(KEngineRules rules)
    : m_rules(std::move(rules))
{
}

// Defined here, where CDbConnection is a complete type: the header only declares it, and the
// unique_ptr to it needs the full type to delete the connection.
CDefinitionJob::~CDefinitionJob() = default;

// Asks the current job, not necessarily the one whose text is being expanded. The cast is
// unchecked, so this callback may be used only while the current job is a CDefinitionJob or there
// is none; without a job it returns false.
bool EngineMacroCallback(const QString& name, const QString& args, QString& value)
{
    auto* job = static_cast<CDefinitionJob*>(CurrentJob());
    return job && job->Keyword(name, args, value);
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CDefinitionJob::ReadDefinition(const QString& params, QString& error)
{
    // No text of the layout may grow beyond what one value of the rows may take.
    m_nTextLimit = qsizetype(std::max<qint64>(1, ReportMemoryMB()) * 1024 * 1024 / 8);
    m_options = kprint::CTokenizer(params);
    m_options.GetOption(u'&', m_sTitle, QString());
    m_sTitle = StripQuotes(m_sTitle.trimmed());
    m_sSwitchToken.clear();

    // The first token: the text before the first option (a file name may hold "/").
    QString first = params.trimmed();
    // A "/" begins an option only at the start of the text or after a blank: "forms/list.rpt /x"
    // gives "forms/list.rpt", while "/x" alone leaves nothing and ends in the error below.
    for (int i = 0; i < first.size(); ++i)
        if (first[i] == u'/' && (i == 0 || first[i - 1].isSpace())) {
            first = first.left(i).trimmed();
            break;
        }
    if (first.isEmpty()) {
        error = QStringLiteral("Missing RPT file!");
        return false;
    }
    m_sDefinition = first;
    CDbConnection* catalog = GetCatalog().GetDatabase();
    // "#12" reads the report with ReportID 12 from the catalogue. A number that does not parse, a
    // closed catalogue, a failed query and an unknown ID all leave rows empty and so end in the
    // same message.
    if (first.startsWith(u'#')) {
        bool ok = false;
        const int id = first.mid(1).trimmed().toInt(&ok);
        CDbRows rows;
        try {
            if (ok && catalog && catalog->IsOpen())
                rows = catalog->Select(QStringLiteral("SELECT ReportName, Body FROM Reports WHERE ReportID = ?"), {id});
        } catch (const CDbException&) {
            rows = CDbRows();
        }
        if (rows.IsEmpty()) {
            error = QStringLiteral("No such report: %1").arg(first);
            return false;
        }
        if (!m_def.ParseText(rows.Value(0, 1).toString())) {
            error = QStringLiteral("Error reading report: %1").arg(rows.Value(0, 0).toString())
                    + (m_def.WideTextBits() ? u'\n' + CCodec1252::WideTextWords(m_def.WideTextBits()) : QString());
            return false;
        }
    } else {
        QString name = first;
        // Any dot in the name counts as an extension: "list" becomes "list.RPT", but "list.v2"
        // stays as it is.
        if (!name.contains(u'.'))
            name += QStringLiteral(".RPT");
        // Names are matched without regard to case, as the files were written for.
        const bool bare = !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QStringLiteral(".."));
        const QString found = bare ? FindFileCaseBlind(g_sWorkingDir, name) : QString();
        // A bare name found in the working directory is handed on in the spelling it has on disk,
        // without its directory. A name with a path or "..", or one that was not found, goes to
        // ReadFile as it was given.
        if (!m_def.ReadFile(found.isEmpty() ? name : QFileInfo(found).fileName())) {
            // The wide-text bits tell the two failures apart: when they are set the file was read
            // but its text could not be taken, otherwise it is reported as not found.
            error = m_def.WideTextBits() ? QStringLiteral("Error reading report: %1").arg(name) + u'\n' + CCodec1252::WideTextWords(m_def.WideTextBits())
                                     : QStringLiteral("File not found: %1").arg(name);
            return false;
        }
    }

    // Libraries, in the map order of the Include keys; the first value of a key wins, so the
    // definition's own keys stay and an earlier library wins over a later one.
    const CIniSection* include = m_def.GetSection(QStringLiteral("Include"));
    // The key list is taken before the loop, so Include keys that a library itself merges in are
    // not followed in turn.
    const QStringList keys = include ? include->Keys() : QStringList();
    for (const QString& key : keys) {
        QString library;
        include->Lookup(key, library);
        if (library.isEmpty()) {
            error = QStringLiteral("Library not found: %1").arg(key);
            return false;
        }
        // Without an open catalogue the libraries are skipped and the set-up goes on, as it does
        // for a library that Scripts does not have. Only an empty library name or a database error
        // makes the set-up fail.
        if (!catalog || !catalog->IsOpen())
            continue;
        try {
            const CDbRows body = catalog->Select(QStringLiteral("SELECT Body FROM Scripts WHERE Library = ?"), {library});
            if (!body.IsEmpty() && !body.Value(0, 0).isNull())
                m_def.ParseText(body.Value(0, 0).toString(), true);
        } catch (const CDbException& e) {
            error = e.Text();
            return false;
        }
    }
    return true;
}

// Starts from Init's Default, or "Init" itself when there is none, and lets the first matching
// switch entry replace it. With the option K given, an entry with the tokens K and Short makes
// "Short" the main section.
QString CDefinitionJob::ChooseMainSection(bool evaluateChoice)
{
    QString main;
    m_def.GetString(QStringLiteral("Init"), QStringLiteral("Default"), main, QStringLiteral("Init"));
    const CIniSection* init = m_def.GetSection(QStringLiteral("Init"));
    const QStringList keys = init ? init->Keys() : QStringList();
    for (const QString& key : keys) {
        if (!key.startsWith(QStringLiteral("switch")))
            continue;
        if (!m_def.GetList(QStringLiteral("Init"), key, true))
            continue;
        const QString letter = m_def.GetListToken(0);
        // Only the first character of the token is compared with the options, though the whole
        // token is kept as the switch token.
        if (letter.isEmpty() || !m_options.HasOption(letter[0]))
            continue;
        m_sSwitchToken = letter;
        // Token 1 is copied out before it is evaluated: Evaluate looks for formats through
        // m_def.GetList, which replaces the list these tokens come from.
        main = m_def.GetListToken(1);
        if (evaluateChoice)
            main = Evaluate(main);
        break;
    }
    return main;
}

void CDefinitionJob::MapFields(CDbRecordset* rs, QString& error)
{
    // A missing or closed record set adds nothing and is no error; the caller's error text stays
    // as it was.
    if (!rs || !rs->IsOpen())
        return;
    try {
        // The map keeps bare pointers and does not own the record sets, so they must live as long
        // as their entries are used. If reading a field fails, the fields entered before it stay
        // mapped.
        for (int i = 0; i < rs->GetFieldCount(); ++i)
            m_fieldMap.insert(rs->GetFieldInfo(i).name.toLower(), rs);
    } catch (const CDbException& e) {
        error = e.Text();
    }
}

CDefinitionJob::KQueryKeys CDefinitionJob::ReadQueryKeys(const QString& section)
{
    KQueryKeys keys;
    const std::pair<const char*, QString*> parts[] = {
        {"SQL", &keys.sql}, {"Select", &keys.select}, {"Filter", &keys.filter}, {"Sort", &keys.sort}, {"Group", &keys.group},
    };
    const CIniSection* keysOf = m_def.GetSection(section);
    for (const auto& [key, value] : parts) {
        // A key the section lacks leaves raw empty, which evaluates to an empty text. Only a
        // present SQL or Select key sets named, so a section with just a Filter counts as having
        // no query of its own.
        QString raw;
        if (keysOf && keysOf->Lookup(QString::fromLatin1(key), raw) && (value == &keys.sql || value == &keys.select))
            keys.named = true;
        *value = Evaluate(raw);
    }
    return keys;
}

int CDefinitionJob::Tenths(const QString& section, const QString& key, double defaultMillimetres) const
{
    double mm = defaultMillimetres;
    m_def.GetDouble(section, key, mm, defaultMillimetres);
    // Written as a negated comparison because every comparison with NaN is false. The limit is
    // 10000 mm, so 20000 becomes 10000 and gives 100000 tenths; without it the conversion to int
    // could be undefined.
    if (!(std::abs(mm) <= kMaxUnits / 10.0))   // NaN too
        mm = std::isnan(mm) ? 0.0 : std::copysign(kMaxUnits / 10.0, mm);
    // 12.59 mm gives 125 and -12.59 mm gives -125.
    return int(std::trunc(mm * 10.0));
}

void CDefinitionJob::ApplyPrinterMode(const QString& section)
{
    if (!m_def.GetList(section, QStringLiteral("Printer Mode"), true))
        return;
    // The word is compared without regard to case; any other word leaves the printer as it is.
    const QString mode = m_def.GetListToken(0);
    if (mode.compare(QStringLiteral("Landscape"), Qt::CaseInsensitive) == 0)
        SetPrinterMode(2);
    else if (mode.compare(QStringLiteral("Portrait"), Qt::CaseInsensitive) == 0)
        SetPrinterMode(1);
}

QString CDefinitionJob::SelectQuery(CDbRecordset& rs, const QString& select, const QString& filter,
                                    const QString& sort, const QString& group) const
{
    if (select.isEmpty())
        return QString();
    // WHERE has to stand before GROUP BY, so a grouped query carries all its clauses in its own
    // text. The record set's filter and sort are cleared so that they are not applied a second
    // time.
    if (!group.isEmpty()) {
        rs.m_strFilter.clear();
        rs.m_strSort.clear();
        // The arg call with several strings fills all places in one pass, so a "%2" inside the
        // select or filter text is not taken for a place.
        QString query = filter.isEmpty() ? QStringLiteral("SELECT %1 GROUP BY %2").arg(select, group)
                                         : QStringLiteral("SELECT %1 WHERE %2 GROUP BY %3").arg(select, filter, group);
        if (!sort.isEmpty())
            query += QStringLiteral(" ORDER BY ") + sort;
        return query;
    }
    // Without a group the query text ends after the Select, and the filter and sort travel in the
    // record set. OpenConfined relies on this when it names a refused statement.
    rs.m_strFilter = filter;
    rs.m_strSort = sort;
    return QStringLiteral("SELECT ") + select;
}

QString CDefinitionJob::JobName() const
{
    return m_sTitle.isEmpty() ? m_sDefinition : m_sTitle;
}

bool CDefinitionJob::OpenConfined(CDbRecordset& rs, const QString& query, QString& error)
{
    // Once a run has been stopped its remaining queries are not begun; each returns the stop
    // message at once.
    if (CWaitProgress::Stopping()) {
        error = FormatStr(60964, JobName());   // the run this query belongs to was stopped
        return false;
    }
    try {
        // Closed before the confinement begins: closing may let the session detach a file.
        if (rs.IsOpen())
            rs.Close();
        CDbConnection* db = rs.GetConnection();
        if (!db || !db->IsOpen()) {
            rs.Open(CDbRecordset::dbOpenSnapshot, query);   // says why it cannot
            return true;
        }
        // The rows are read under the progress window, which can stop the query, and within
        // the memory the machine allows a report.
        CWaitProgress wait(FormatStr(60963, JobName()));
        // Declared after wait and therefore destroyed before it, so the watch, which holds a
        // reference to wait, does not outlive it.
        CDbFileConfinement confined(*db);
        confined.SetWatch([&wait] { return wait.Poll(); });
        const qint64 limitMB = ReportMemoryMB();
        confined.SetRowLimit(limitMB * 1024 * 1024);
        try {
            confined.Open(rs, CDbRecordset::dbOpenSnapshot, query);
        } catch (const CDbException&) {
            // The confinement knows why the query ended. A stop is asked for first, then the row
            // limit, then a refused statement; each has its own message.
            if (confined.Stopped()) {
                error = FormatStr(60964, JobName());
                return false;
            }
            if (confined.LimitReached()) {
                error = FormatStr(60965, JobName(), limitMB, confined.RowsRead());
                return false;
            }
            // None of the three reasons applies, so it is an ordinary database error: rethrown
            // here, it reaches the outer handler, which passes on its text.
            if (confined.Refused().isEmpty())
                throw;
            // Adds the filter that SelectQuery left in the record set, so the message shows the
            // condition as well; the sort is not shown.
            const QString statement = rs.m_strFilter.isEmpty() ? query : query + QStringLiteral(" WHERE ") + rs.m_strFilter;
            error = FormatStr(60888, Excerpt(statement), confined.Refused());
            return false;
        }
    } catch (const CDbException& e) {
        error = e.Text();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Field texts and evaluation

bool CDefinitionJob::GetFieldText(const QString& name, QString& out) const
{
    out.clear();
    if (name.isEmpty())
        return true;
    CDbRecordset* rs = m_fieldMap.value(name.toLower(), nullptr);
    if (!rs)
        return false;
    try {
        if (!rs->IsOpen() || rs->IsEOF() || rs->IsBOF())
            return false;
        const int index = rs->GetFieldIndex(name);
        if (index < 0)
            return false;
        const QVariant v = rs->GetFieldValue(index);
        // A null value is a field that was read: empty text and true, unlike the false of a record
        // that cannot be read.
        if (v.isNull())
            return true;
        switch (rs->GetFieldInfo(index).kind) {
        case EDbFieldKind::Boolean:
            if (!m_rules.yesNoEmpty)
                out = v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
            break;
        case EDbFieldKind::Short:
        case EDbFieldKind::Long:
            out = QString::number(v.toLongLong());
            break;
        case EDbFieldKind::Single:
        case EDbFieldKind::Double:
            // Six decimals in every case: 2.5 becomes "2.500000". A definition that wants fewer
            // has to say so in its format.
            out = QString::number(v.toDouble(), 'f', 6);
            break;
        case EDbFieldKind::DateTime: {
            const QLocale locale = LocaleOfId(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Language"), 1031));
            // Only the date is printed, in the short form of the language set in the profile; the
            // time of day is dropped.
            out = locale.toString(v.toDateTime().date(), QLocale::ShortFormat);
            break;
        }
        case EDbFieldKind::Text:
            out = v.toString();
            break;
        case EDbFieldKind::Unknown:
            // A computed column has no declared type: its value's own.
            if (v.typeId() == QMetaType::Double)
                out = QString::number(v.toDouble(), 'f', 6);
            else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                out = QString::number(v.toLongLong());
            else if (v.typeId() == QMetaType::QString)
                out = v.toString();
            break;
        default:   // currency, byte, binary
            break;
        }
        return true;
    } catch (const CDbException&) {
        out.clear();
        return false;
    }
}

QString CDefinitionJob::Format(const QString& format, const QStringList& fields) const
{
    // The format and the values are data of the definition and the rows: the one formatter's
    // conversions, each taking the next value; a conversion without a value gives nothing.
    QString out;
    // Counts the conversions that take a value, not the values found: it moves on even when the
    // fields have run out, and such a conversion then prints nothing.
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        CFormatConversion c;
        // What cannot be read as a conversion ends the formatting: the rest of the format is
        // copied as it stands.
        if (!ReadFormatConversion(format, i, c)) {
            out += format.mid(i);
            break;
        }
        if (c.usable && QStringLiteral("sdifFeEgG").contains(c.letter)) {
            if (next < fields.size()) {
                QString value;
                // The entries of fields are field names, not values. A name that cannot be read
                // leaves value empty, and the empty text still goes through the conversion.
                GetFieldText(fields[next], value);
                value = FormatConversion(c, value);
                CheckTextSize(out.size() + value.size());
                // Only the value is turned into data characters. The format's own text stays
                // definition, so macros written in it are expanded afterwards in
                // EvaluateKeepingData.
                out += DataText(value);
            }
            ++next;
        } else {
            // Other conversions are copied as written and use up no value.
            out += format.mid(i, c.length);
        }
        // Less one because the loop adds one: "%5.2f" at position 0 has length 5, so i becomes 4
        // and the loop goes on at 5.
        i += c.length - 1;
    }
    return out;
}

// On success the entry found is the current list of m_def. The caller has to read its items before
// anything else calls GetList.
bool CDefinitionJob::FormatOf(const QString& name)
{
    // A format is kept once per language as the catalogue keeps its texts ("Total_DEU",
    // "Total_ENU"): the catalogue's language first, then the one without a language, then
    // English and German, as a message missing in one language file takes the other's.
    const QString formats = QStringLiteral("Formats");
    for (const QString& key : {MakeLangField(name), name, MakeLangField(name, QStringLiteral("ENU")),
                               MakeLangField(name, QStringLiteral("DEU"))})
        if (m_def.GetList(formats, key, true))
            return true;
    return false;
}

QString CDefinitionJob::EvaluateKeepingData(const QString& input)
{
    QString text = input;
    // With "Total" as a format "Sum %d" on a field Qty of 12, round one gives "Sum 12"; round two
    // changes nothing and returns it. The bound ends texts that keep turning into each other or
    // growing.
    for (int round = 0; round < MAX_EVALUATION_ROUNDS; ++round) {
        if (text.isEmpty())
            return text;
        const QString before = text;
        QString value;
        // The quotes keep the text from being looked up in this round only: with repeatEvaluation
        // the bare text is tried as a format or field name in the next one, unless a leading "!"
        // ends the evaluation first.
        if (text.startsWith(u'"')) {
            text = StripQuotes(text.trimmed());
        } else if (FormatOf(text)) {
            QStringList fields;
            // Item 0 is the format, and at most nine field names after it are used.
            for (int i = 1; i <= 9 && i < m_def.GetListCount(); ++i)
                fields << m_def.GetListString(i, true);
            text = Format(m_def.GetListString(0, true), fields);
        } else if (m_fieldMap.contains(text.toLower())) {
            // The result is not checked: a field that cannot be read makes the text empty, and
            // evaluation goes on with that.
            GetFieldText(text, value);
            text = DataText(value);
        } else if (text.contains(u'%')) {
            const QStringList tokens = ::CTokenizer::SplitData(text, QStringLiteral(",;\t\n"), false, false, true);
            // The format is the first token: a '%' only further on (a query's printf('%…', …))
            // makes no format of the text, which would lose all after its first comma.
            if (tokens.size() > 1 && tokens[0].contains(u'%')) {
                // "%d pcs, Qty" is a format with one field, while "50%" alone is a single token
                // and stays as it is.
                QStringList fields;
                for (int i = 1; i <= 9 && i < tokens.size(); ++i)
                    fields << tokens[i].trimmed();
                text = Format(tokens[0].trimmed(), fields);
            }
        }
        // Runs in every round whichever branch was taken, so macros in formats and in quoted texts
        // are expanded too; field values are data characters by now and start none.
        ExpandMacroText(text, &EngineMacroCallback);
        // The limit comes from ReadDefinition: a Report Memory of 256 MB allows 33554432
        // characters.
        CheckTextSize(text.size());
        text = StripQuotes(text.trimmed());
        if (m_rules.tabsToBlanks)
            text.replace(u'\t', QStringLiteral("    "));
        if (m_rules.bangEndsEvaluation && text.startsWith(u'!'))
            return text.mid(1);
        // The comparison is with the text at the start of the round, after trimming, quotes and
        // tabs, so a round that only removed quotes still counts as a change.
        if (!m_rules.repeatEvaluation || text == before)
            return text;
    }
    return text;
}

// The data characters are turned back only here, once the evaluation is finished. A result must
// not be evaluated again, since its data could then be read as definition.
QString CDefinitionJob::Evaluate(const QString& text)
{
    return PlainText(EvaluateKeepingData(text));
}

// ---------------------------------------------------------------------------------------------
// Keywords

bool CDefinitionJob::Keyword(const QString& name, const QString& args, QString& value)
{
    // The job's own keywords come before the host's lists, which is why "row" gives this job's row
    // number. Numbers need no guarding, as digits and "-" are not turned into data characters.
    if (name == QLatin1String("shopno")) {
        value = QString::number(m_nShopNo);
    } else if (name == QLatin1String("jobid")) {
        value = QString::number(m_nJobID);
    } else if (name == QLatin1String("sheetid")) {
        value = QString::number(m_nSheetID);
    } else if (name == QLatin1String("row")) {
        value = QString::number(RowNumber());
    } else if (name == QLatin1String("title")) {
        value = DataText(m_sTitle);
    } else if (name == QLatin1String("connection")) {
        const int comma = args.indexOf(u',');
        // Both numbers are needed; without a comma the name is left to the host.
        if (comma < 0)
            return false;
        value = DataText(GetCatalog().GetConnection(IntValue(args.left(comma)), IntValue(args.mid(comma + 1))));
    } else {
        for (size_t i = 0; i < m_rules.items.size(); ++i) {
            // The names stand in the order of EItem, which is their index here; a new kind has to
            // be added at the same place in both.
            static const char* const kNames[] = {"image", "barcode", "box", "line", "part", "plate", "view2d", "compass"};
            if (name == QLatin1String(kNames[int(m_rules.items[i])])) {
                // The marker holds the position in the module's own list, not the EItem value:
                // with the items Image, Barcode and Line, "line" gives "~2:", though EItem::Line
                // is 3. The arguments are filled in last, so a "%1" in them stays.
                value = QStringLiteral("~%1:%2").arg(i).arg(args);
                return true;
            }
        }
        // The host's macros: what they read is data, what they compute sees the data as it is.
        if (HostDataMacros().contains(name)) {
            // The macro sees plain arguments, and its whole result is guarded, so nothing read
            // from the job or the databases is evaluated further.
            value = DataText(HostMacro(name, PlainText(args), !args.isEmpty()));
        } else if (HostComputingMacros().contains(name) && HasDataText(args)) {
            value = HostMacro(name, PlainText(args), true);
        } else if (name == QLatin1String("upper") || name == QLatin1String("lower")) {
            value = MapDataText(args, name == QLatin1String("upper") ? &Upper : &Lower);
        } else if (name == QLatin1String("same") && HasDataText(args)) {
            // "same" gets both texts in plain form, since a data "A" and a definition "A" are
            // different characters and would not compare equal.
            value = HostMacro(name, PlainText(args), true);
        } else if (HostComputingMacros().contains(name) || HostOtherMacros().contains(name)) {
            // The host expands these with the arguments as they are, data characters included;
            // each of those stands for one character, so counting macros such as "left" still
            // count right.
            return false;
        } else {
            // A choice list: its texts are the catalogue's data.
            value = DataText(HostMacro(name, PlainText(args), !args.isEmpty()));
        }
    }
    return true;
}

} // namespace kprint
