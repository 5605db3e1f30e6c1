// The text-macro language: the scanner, the built-in macros and the context they read.
#include "script/TextMacros.h"
#include "host/DatabaseNames.h"
#include "host/CatalogView.h"
#include "host/HostHelpers.h"
#include "host/PrintRun.h"
#include "host/ProgressDlg.h"
#include "host/StartUp.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "platform/FormatSafe.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <memory>

// Turns the "&" macros of a text into values in one pass from left to right. ExpandMacroTextEx
// starts a CMacroExpander, whose Expand finds each macro, expands its arguments with a nested
// expander and lets ValueOf fetch the value from the callback, the built-in table or ResolveID, in
// that order. The built-ins read the running program through the context in g_pContext, or
// g_defaultContext while that is null. Expressions run in the caller's evaluator or in one
// temporary evaluator shared by the nested expanders. A CScriptError that leaves the expansion
// replaces the whole text with its message, so built-ins report ordinary failures as a value such
// as "?".
const char* const KESTRIN_VERSION_TEXT = "Kestrin-3D 1.109";

// ---------------------------------------------------------------------------------------------
// The context

CMacroContext::~CMacroContext() = default;

// Without a value here "&job" shows "JJJ" and "&sheet" shows "SSS"; the placeholders are chosen in
// Builtin, not in the context.
std::optional<QString> CMacroContext::JobTitle() const { return std::nullopt; }
std::optional<QString> CMacroContext::SheetTitle() const { return std::nullopt; }
int CMacroContext::CurrentRow() const { return -1; }
std::optional<QString> CMacroContext::CurrentComment() const { return std::nullopt; }
int CMacroContext::ReportType() const { return 0; }

int CMacroContext::ShopNo() const
{
    const CDuctFactory* factory = GetFactory();
    return factory ? factory->GetShopNo() : 0;
}

std::optional<QString> CMacroContext::CatalogLabel() const
{
    const CCatalogView* bar = GetCatalogView();
    if (!bar)
        return std::nullopt;
    return bar->GetLabel();
}

QDateTime CMacroContext::Now() const { return QDateTime::currentDateTime(); }

namespace {

// g_pContext is a borrowed pointer without a lock: whoever installs a context must take it out
// before destroying it. Null means the default, so GetMacroContext has an object to return from
// the start.
CMacroContext g_defaultContext;
CMacroContext* g_pContext = nullptr;

// Arguments nest this deep at most; deeper nesting is a definition fault, not a text.
const int kMaxNesting = 64;

// This decides where a macro name ends. An underscore is no name character, so "&job_1" is the
// macro "job" followed by "_1". A letter, digit or '+' straight after a name would join it, which
// is what the closing ';' or '.' prevents: "&job;1".
bool IsNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '+')
        return true;
    switch (u) {
    case 0xE4: case 0xF6: case 0xFC: case 0xC4: case 0xD6: case 0xDC: case 0xDF:   // ä ö ü Ä Ö Ü ß
        return true;
    default:
        return false;
    }
}

// Splits macro arguments; "~" never joins lines here (the arguments are data).
QStringList Split(const QString& text, const QString& separators, bool quotes, bool brackets)
{
    return CTokenizer::SplitData(text, separators, true, quotes, brackets);
}

const QString kComma = QStringLiteral(",");
const QString kDefaultSeparators = QStringLiteral(",;\t\n");

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and clamps to the int range, because
// converting a double outside it is undefined. The comparisons are negated on purpose: NaN fails
// the first one and gives the smallest int, which "switch" then treats as out of range.
int RoundToInt(double v)
{
    const double r = std::round(v);
    if (!(r > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (!(r < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

// ---------------------------------------------------------------------------------------------
// Dates: "$" codes turned into text by our own code, with the names of the profile's language.

QLocale MacroLocale()
{
    return LocaleOfId(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Language"), 1031));
}

// Pads with a zero to two digits, 7 to "07"; a longer number is not cut.
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// The codes work like those of strftime with '$' in place of '%'. Other characters are copied, and
// so is a '$' that ends the format, since no code follows it.
QString FormatDateTime(const QDateTime& dt, const QString& format, const QLocale& loc)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int yday = d.dayOfYear() - 1;        // 0-based
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the other days
    // as they are, which the week formulas below rely on.
    const int wday = d.dayOfWeek() % 7;         // Sunday 0
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'$' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar code = format[++i];
        switch (code.unicode()) {
        case 'a': out += loc.dayName(d.dayOfWeek(), QLocale::ShortFormat); break;
        case 'A': out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat); break;
        case 'b': out += loc.monthName(d.month(), QLocale::ShortFormat); break;
        case 'B': out += loc.monthName(d.month(), QLocale::LongFormat); break;
        case 'c': out += loc.toString(dt, QLocale::ShortFormat); break;
        case 'd': out += Two(d.day()); break;
        case 'H': out += Two(t.hour()); break;
        // Twelve-hour clock: hours 0 and 12 both read "12", and 13 reads "01".
        case 'I': out += Two(t.hour() % 12 == 0 ? 12 : t.hour() % 12); break;
        case 'j': out += QStringLiteral("%1").arg(yday + 1, 3, 10, QLatin1Char('0')); break;
        case 'm': out += Two(d.month()); break;
        case 'M': out += Two(t.minute()); break;
        case 'p': out += t.hour() < 12 ? loc.amText() : loc.pmText(); break;
        case 'S': out += Two(t.second()); break;
        // Week of the year with Sunday as first day; the days before the first Sunday are week 00.
        // If 1 January is a Wednesday, it gives (0 + 7 - 3) / 7 = 0, and Sunday the 5th gives (4 +
        // 7 - 0) / 7 = 1.
        case 'U': out += Two((yday + 7 - wday) / 7); break;
        case 'w': out += QString::number(wday); break;
        // The same with Monday as first day: (wday + 6) % 7 makes Monday 0 and Sunday 6. In a year
        // starting on a Wednesday, Sunday the 5th gives (4 + 7 - 6) / 7 = 0 and Monday the 6th
        // gives (5 + 7 - 0) / 7 = 1.
        case 'W': out += Two((yday + 7 - (wday + 6) % 7) / 7); break;
        case 'x': out += loc.toString(d, QLocale::ShortFormat); break;
        case 'X': out += loc.toString(t, QLocale::ShortFormat); break;
        case 'y': out += Two(d.year() % 100); break;
        case 'Y': out += QString::number(d.year()); break;
        case 'Z': out += dt.timeZoneAbbreviation(); break;
        case '$': out += u'$'; break;
        // An unknown code stays in the text together with its '$', so a mistyped format shows up
        // in the result.
        default:
            out += c;
            out += code;
            break;
        }
    }
    return out;
}

// A date the locale read with a two-digit year (which it puts in the 1900s): the year of that
// ending nearest to this one, as the typed-date rule takes it.
QDate WithNearestYear(const QDate& d, bool twoDigits, const QDate& today)
{
    // A year written with four digits is kept as it is, however far from today. An invalid date is
    // passed on for the caller's check.
    if (!twoDigits || !d.isValid())
        return d;
    return QDate(NearestYear(d.year() % 100, today.year()), d.month(), d.day());
}

// A date text: ISO 8601, day.month.year with a time of day (the form the database values take as
// text), a date as the typed-date rule reads it in the profile's language (ParseTypedDate), or the
// language's short or long date and time. A year of two digits is the one nearest to today's, in
// every form. An invalid result when none fits.
QDateTime ParseDateText(const QString& input, const QLocale& loc, const QDate& today)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QDateTime();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    if (dt.isValid())
        return dt;
    // Groups 1 to 3 are day, month and year, groups 4 to 6 the optional hour, minute and second.
    // Missing time parts are captured as empty text and count as 0 below, so "1.5.2024 7:30" is
    // half past seven and zero seconds.
    static const QRegularExpression dotted(QStringLiteral(
        "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = dotted.match(text);
    if (m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (m.captured(3).size() == 2)
            year = NearestYear(year, today.year());
        const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
        const QTime t(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                      m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        // A text of this shape is decided here: an impossible date such as 31.02.2024 gives an
        // invalid result at once and is not offered to the later forms.
        return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
    }
    QDate typed;
    QString why;
    // The reason for a refusal is dropped, because the language's own formats still get their
    // turn. A date without a time of day means midnight.
    if (ParseTypedDate(text, loc, today, &typed, &why))
        return QDateTime(typed, QTime(0, 0));
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QString dtFormat = loc.dateTimeFormat(type);
        dt = loc.toDateTime(text, dtFormat);
        // The format tells how many digits the year had: without "yyyy" the locale read two, and
        // the century it chose has to be corrected. The time of day is carried over unchanged.
        if (dt.isValid())
            return QDateTime(WithNearestYear(dt.date(), !dtFormat.contains(QStringLiteral("yyyy")), today), dt.time());
        const QString dFormat = loc.dateFormat(type);
        const QDate d = loc.toDate(text, dFormat);
        if (d.isValid())
            return QDateTime(WithNearestYear(d, !dFormat.contains(QStringLiteral("yyyy")), today), QTime(0, 0));
    }
    const QDate iso = QDate::fromString(text, Qt::ISODate);
    return iso.isValid() ? QDateTime(iso, QTime(0, 0)) : QDateTime();
}

// ---------------------------------------------------------------------------------------------
// "jobs" and "prod": one column of the first row of a table, on a read-only connection. The
// condition is outside input: the query runs confined to the file, under the progress window
// with Cancel once it takes longer than half a second, and keeps no row but the first.

QString QueryDatabase(const QString& macro, const QString& path, const QString& arguments)
{
    // The tokens are table, column and condition. Missing ones read as empty text, so a call
    // without a condition simply gets no WHERE below.
    const QStringList tokens = Split(arguments, kComma, false, false);
    const QString table = tokens.value(0), column = tokens.value(1), filter = tokens.value(2);
    if (CWaitProgress::Stopping())
        return FormatStr(60964, QLatin1Char('&') + macro);   // what the program did was stopped
    try {
        CDbConnection db;
        db.Open(path, true);
        if (table.isEmpty() || !db.TableExists(table))
            return QStringLiteral("Table '%1' not found.").arg(table);
        QString realColumn;
        if (!db.CheckColumn(table, column, &realColumn))
            return QStringLiteral("Column '%1' not found.").arg(column);
        // Table and column have been found in the database by now and go in as quoted identifiers.
        // The condition is an expression that cannot be quoted and goes in as written, which is
        // why the query runs through the confinement below.
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(QuoteIdentifier(realColumn), QuoteIdentifier(table));
        if (!filter.isEmpty())
            sql += QStringLiteral(" WHERE ") + filter;
        QVariantList row;
        bool found = false;
        {
            // The order of these two objects matters: the watch set on the confinement refers to
            // the progress window, so the window must be created first and destroyed last. The
            // block ends both before the row is read out.
            CWaitProgress wait(FormatStr(60966, macro));
            CDbFileConfinement confined(db);
            confined.SetWatch([&wait] { return wait.Poll(); });
            // Within the memory a report's query may take, as a definition's query.
            const qint64 limitMB = ReportMemoryMB();
            // The limit is set in bytes, 256 MB being 268435456. The factor limitMB is a qint64,
            // so the product is not computed in int.
            confined.SetRowLimit(limitMB * 1024 * 1024);
            try {
                found = confined.SelectFirst(db, sql, row);
            } catch (const CDbException&) {
                // The confinement knows why the query ended, and it is gone once this block is
                // left, so its state must be asked here. A refusal is reported ahead of a stop or
                // a reached limit; an exception with none of these reasons goes to the outer
                // handler, which shows the database's own text.
                if (!confined.Refused().isEmpty())
                    return FormatStr(60967, macro, Excerpt(sql), confined.Refused());
                if (confined.Stopped())
                    return FormatStr(60964, QLatin1Char('&') + macro);
                if (confined.LimitReached())
                    return FormatStr(60965, QLatin1Char('&') + macro, limitMB, confined.RowsRead());
                throw;
            }
        }
        if (!found)
            return QStringLiteral("No current record.");
        return VarToString(row.value(0));
    } catch (const CDbException& e) {
        return e.Text();
    }
}

// ---------------------------------------------------------------------------------------------
// The built-in macros

enum BUILTIN {
    M_LEFT, M_RIGHT, M_MID, M_SAME, M_EMPTY, M_LGT, M_UPPER, M_LOWER, M_GLOBAL, M_JOB, M_SHEET, M_SHOP,
    M_LABEL, M_ROW, M_COMMENT, M_REPORTTYPE, M_PAGE, M_PAGES, M_LETTER, M_WRAP, M_DEC, M_NUM, M_CURRENCY,
    M_IF, M_SWITCH, M_XLAT, M_CATALOG, M_VERSION, M_TODAY, M_DATE, M_JOBS, M_PROD
};

// The lookup is case-sensitive and the keys are lower case, so "&Job" is not found here and goes
// on to ResolveID. "comment" and "comments" share one macro, as do "dec" and "eval".
const QHash<QString, int>& Builtins()
{
    static const QHash<QString, int> table = {
        {QStringLiteral("left"), M_LEFT}, {QStringLiteral("right"), M_RIGHT}, {QStringLiteral("mid"), M_MID},
        {QStringLiteral("same"), M_SAME}, {QStringLiteral("empty"), M_EMPTY}, {QStringLiteral("lgt"), M_LGT},
        {QStringLiteral("upper"), M_UPPER}, {QStringLiteral("lower"), M_LOWER}, {QStringLiteral("global"), M_GLOBAL},
        {QStringLiteral("job"), M_JOB}, {QStringLiteral("sheet"), M_SHEET}, {QStringLiteral("shop"), M_SHOP},
        {QStringLiteral("label"), M_LABEL}, {QStringLiteral("row"), M_ROW}, {QStringLiteral("comments"), M_COMMENT},
        {QStringLiteral("comment"), M_COMMENT}, {QStringLiteral("reporttype"), M_REPORTTYPE},
        {QStringLiteral("page"), M_PAGE}, {QStringLiteral("pages"), M_PAGES}, {QStringLiteral("letter"), M_LETTER},
        {QStringLiteral("wrap"), M_WRAP}, {QStringLiteral("dec"), M_DEC}, {QStringLiteral("eval"), M_DEC},
        {QStringLiteral("num"), M_NUM}, {QStringLiteral("currency"), M_CURRENCY}, {QStringLiteral("if"), M_IF},
        {QStringLiteral("switch"), M_SWITCH}, {QStringLiteral("xlat"), M_XLAT}, {QStringLiteral("catalog"), M_CATALOG},
        {QStringLiteral("version"), M_VERSION}, {QStringLiteral("today"), M_TODAY}, {QStringLiteral("date"), M_DATE},
        {QStringLiteral("jobs"), M_JOBS}, {QStringLiteral("prod"), M_PROD},
    };
    return table;
}

// "left" and "right": a count, a comma, the text; "?" without a comma after the first character.
QString LeftRight(const QString& args, bool left)
{
    // The search starts at 1, so the count has at least one character. Only this first comma
    // separates: "3,a,bcd" takes three characters of "a,bcd", which gives "a,b" for "left".
    const int comma = args.indexOf(u',', 1);
    if (comma < 0)
        return QStringLiteral("?");
    // A negative count becomes 0, because QString::left and right return the whole text for a
    // negative length.
    const int n = std::max(0, IntValue(args.left(comma)));
    const QString text = args.mid(comma + 1);
    return left ? text.left(n) : text.right(n);
}

// "wrap": words of the first token joined by blanks into lines shorter than the width, lines
// joined by '^'. A word that does not fit an empty line goes onto it, cut to the width.
QString Wrap(const QString& args)
{
    const QStringList tokens = Split(args, kComma, true, false);
    if (tokens.size() < 2)
        return QString();
    const int width = std::max(0, IntValue(tokens[1]));
    // The third token limits the number of lines; 0, a negative number or no token means no limit.
    const int maxLines = tokens.size() > 2 ? IntValue(tokens[2]) : 0;
    const QStringList words = Split(tokens[0], QStringLiteral(", \r"), true, false);
    QString value;
    int lineLength = 0, lines = 1;
    for (const QString& whole : words) {
        const QString word = whole.left(width);
        const int len = int(word.size());
        // The blank that joins two words is not part of this test, so a line can come out exactly
        // as long as the width. With width 6, "aa bb cc" becomes "aa bb^cc": "bb" passes with 2 +
        // 2, then "cc" fails with 2 + 5.
        if (len + lineLength < width) {
            if (!value.isEmpty()) {
                value += u' ';
                ++lineLength;
            }
            value += word;
            lineLength += len;
        } else if (lineLength == 0) {
            value += word;
            lineLength = len;
        } else {
            // Once the permitted lines are used up, the remaining words are dropped without a
            // mark.
            if (maxLines > 0 && lines + 1 > maxLines)
                break;
            ++lines;
            value += u'^';
            value += word;
            lineLength = len;
        }
    }
    return value;
}

// The precision of "dec" and "eval": up to two width digits, optionally '.' and one or two digits.
bool IsPrecision(const QString& p)
{
    // An empty stretch passes, which is what lets ".2" through without a width.
    auto digits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (p[i] < u'0' || p[i] > u'9')
                return false;
        return true;
    };
    // "10", "8.2" and ".2" pass; "123", "8." and "8.125" do not. The accepted text is pasted into
    // a "%...f" format by Builtin, so nothing but digits and one point may get through here.
    const int dot = p.indexOf(u'.');
    if (dot < 0)
        return !p.isEmpty() && p.size() <= 2 && digits(0, p.size());
    const int decimals = p.size() - dot - 1;
    return dot <= 2 && decimals >= 1 && decimals <= 2 && digits(0, dot) && digits(dot + 1, p.size());
}

// Looks up the first token among the following "from\to" pairs, ignoring case; the first match
// wins and the value is the rest after the first backslash. "b,a\1,B\2" gives "2". A pair with
// nothing before its backslash is passed over, and no match gives an empty text.
QString Xlat(const QString& args)
{
    const QStringList tokens = Split(args, kDefaultSeparators, false, false);
    const QString key = tokens.value(0);
    if (key.isEmpty())
        return QString();
    for (int i = 1; i < tokens.size(); ++i) {
        const int slash = tokens[i].indexOf(u'\\');
        if (slash >= 1 && tokens[i].left(slash).compare(key, Qt::CaseInsensitive) == 0)
            return tokens[i].mid(slash + 1);
    }
    return QString();
}

// One expansion: the callback, the caller's evaluator or a temporary one made when first needed
// and shared by the arguments' expansions.
class CMacroExpander {
public:
    CMacroExpander(MACRO_CALLBACK callback, CEval* eval, int depth, std::unique_ptr<CEval>* temp = nullptr)
        : m_callback(callback), m_pEval(eval), m_pTemp(temp ? temp : &m_ownTemp), m_nDepth(depth)
    {
    }

    QString Expand(const QString& text);

private:
    QString ValueOf(const QString& name, const QString& args);
    QString Builtin(int which, const QString& args);
    // The caller's evaluator has priority. Otherwise the temporary one is created in the slot of
    // the outermost expander, so macros at different nesting depths work with the same object.
    CEval& Eval()
    {
        if (m_pEval)
            return *m_pEval;
        if (!*m_pTemp)
            *m_pTemp = std::make_unique<CEval>();
        return **m_pTemp;
    }
    // Catching the error here keeps a bad expression local: the macro picks its own fallback,
    // while an escaping CScriptError would replace the whole text.
    bool Evaluate(const QString& expression, double& value)
    {
        try {
            return Eval().Evaluate(expression, value);
        } catch (const CScriptError&) {
            return false;
        }
    }

    MACRO_CALLBACK m_callback;
    CEval* m_pEval;
    std::unique_ptr<CEval> m_ownTemp;
    // Points to the outer expander's slot or to this object's own m_ownTemp. An expander must
    // therefore stay where it was built, and a nested one must not outlive its parent.
    std::unique_ptr<CEval>* m_pTemp;
    int m_nDepth;
};

QString CMacroExpander::Expand(const QString& text)
{
    // The outermost text has depth 0 and each pair of argument brackets adds one, so depth 64
    // still works and 65 throws. This bounds the recursion for texts nested without limit.
    if (m_nDepth > kMaxNesting)
        throw CScriptError(QStringLiteral("Text macros nested too deeply."));
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        // Only "\n" and "\r" are converted; another backslash is copied. A backslash does not
        // protect an '&' either: "\&job" gives the backslash followed by the job title.
        if (c == u'\\' && i + 1 < n && (text[i + 1] == u'n' || text[i + 1] == u'r')) {
            out += text[i + 1] == u'n' ? u'\n' : u'\r';
            i += 2;
            continue;
        }
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // The name: the character after the '&' always belongs to it, then name characters.
        int j = i + 1;
        // Because this character is taken unchecked, the '(' in "&(" is the name and opens no
        // arguments. An '&' at the very end gives an empty name.
        if (j < n)
            ++j;
        while (j < n && IsNameChar(text[j]))
            ++j;
        const QString name = text.mid(i + 1, j - i - 1);
        QString args;
        int end = j;   // first character after the replaced stretch
        if (j < n && text[j] == u'(') {
            // Brackets are counted in the unexpanded text without regard to quotes, so a bracket
            // inside quotes counts too. In "&left(2,&upper(abc))" the depth goes 1, 2, 1, 0 and
            // the arguments are "2,&upper(abc)".
            int depth = 0, k = j;
            for (; k < n; ++k) {
                if (text[k] == u'(')
                    ++depth;
                else if (text[k] == u')' && --depth == 0)
                    break;
            }
            if (k < n) {
                // The arguments are expanded as one piece before a built-in splits them:
                // "2,&upper(abc)" becomes "2,ABC" and "left" returns "AB". A comma coming from an
                // inner value therefore separates arguments just like a written one.
                CMacroExpander inner(m_callback, m_pEval, m_nDepth + 1, m_pTemp);
                args = inner.Expand(text.mid(j + 1, k - j - 1));
                end = k + 1;
            } else {
                end = n;   // no matching ')': the rest of the text is swallowed, arguments empty
            }
        } else if (j < n && (text[j] == u'.' || text[j] == u';')) {
            // The closing character is consumed: "Page &page." ends without a full stop, "&page.."
            // keeps one. After a closing bracket it is ordinary text and stays.
            end = j + 1;
        }
        // Scanning goes on behind the macro in the source text, never in the output, which is what
        // keeps inserted values from being expanded again.
        out += ValueOf(name, args);
        i = end;
    }
    return out;
}

// The callback comes first and can so override a built-in of the same name. If it declines,
// whatever it left in the value is overwritten by one of the two branches below.
QString CMacroExpander::ValueOf(const QString& name, const QString& args)
{
    QString value = QStringLiteral("?");
    bool set = m_callback && m_callback(name, args, value);
    if (!set) {
        const auto it = Builtins().constFind(name);
        if (it != Builtins().constEnd()) {
            value = Builtin(it.value(), args);
        } else {
            const QStringList tokens = Split(args, kComma, false, false);
            // A name that is no built-in is resolved with the number in the first argument; a
            // second argument is appended to the name after a colon. "&abc(3,x)" asks for "abc:x"
            // with 3.
            value = ResolveID(tokens.value(1).isEmpty() ? name : name + u':' + tokens.value(1), IntValue(tokens.value(0)));
        }
    }
    // This applies to values from every source: outer blanks go first, then one pair of enclosing
    // quotes. Quotes are thus the way to keep blanks at the edges. A value that is a single quote
    // both starts and ends with it, hence the size check.
    value = value.trimmed();
    if (!value.isEmpty() && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
    return value;
}

QString CMacroExpander::Builtin(int which, const QString& args)
{
    const CMacroContext& context = GetMacroContext();
    switch (which) {
    case M_LEFT:
        return LeftRight(args, true);
    case M_RIGHT:
        return LeftRight(args, false);
    case M_MID: {
        const QStringList t = Split(args, kComma, false, false);
        // The start counts from 0 and a count of 0 means up to the end: "1,2,abcd" gives "bc" and
        // "1,0,abcd" gives "bcd". Unlike "left" and "right", the text is one token and ends at the
        // next comma.
        const int start = std::max(0, IntValue(t.value(0))), count = std::max(0, IntValue(t.value(1)));
        return t.value(2).mid(start, count == 0 ? -1 : count);
    }
    case M_SAME: {
        const int comma = args.indexOf(u',', 1);
        if (comma < 0)
            return QStringLiteral("?");
        // Equal texts give 0, which "if" takes as false: "&if(&same(a,A),x,y)" yields "y". Only
        // the sign of the comparison means anything, so it is reduced to -1, 0 or 1.
        const int cmp = args.left(comma).compare(args.mid(comma + 1), Qt::CaseInsensitive);
        return QString::number(cmp < 0 ? -1 : cmp > 0 ? 1 : 0);
    }
    case M_EMPTY: {
        const QStringList t = Split(args, kComma, false, false);
        return t.value(0).isEmpty() ? t.value(1) : t.value(0);
    }
    case M_LGT:
        return QString::number(args.size());
    case M_UPPER:
        return args.toUpper();
    case M_LOWER:
        return args.toLower();
    case M_GLOBAL: {
        // The catalogue is handed the evaluator before the expression runs. That may be the
        // caller's own object, and a temporary one is used again by later macros of the same text.
        GetCatalog().SetGlobalVars(Eval());
        double v = 0;
        return Evaluate(args, v) ? QString::number(RoundToInt(v)) : QStringLiteral("?");
    }
    case M_JOB:
        return context.JobTitle().value_or(QStringLiteral("JJJ"));
    case M_SHEET:
        return context.SheetTitle().value_or(QStringLiteral("SSS"));
    case M_SHOP: {
        const int shop = context.ShopNo();
        return shop > 0 ? QString::number(shop) : QStringLiteral("PPP");
    }
    case M_LABEL:
        return context.CatalogLabel().value_or(QStringLiteral("?"));
    case M_ROW:
        return QString::number(context.CurrentRow());
    case M_COMMENT:
        return context.CurrentComment().value_or(QStringLiteral("?"));
    case M_REPORTTYPE:
        return QString::number(context.ReportType());
    case M_PAGE:
        return QString::number(g_nPrintPage);
    case M_PAGES:
        return QString::number(g_nPrintPages);
    case M_LETTER: {
        const int n = IntValue(args);
        // '@' stands directly before 'A', so 1 gives "A" and 26 gives "Z".
        return n >= 1 && n <= 26 ? QString(QChar(u'@' + n)) : QStringLiteral("?");
    }
    case M_WRAP:
        return Wrap(args);
    case M_DEC: {
        // Brackets are respected here so that a comma inside a function call stays part of the
        // expression and does not start the precision.
        const QStringList t = Split(args, kComma, true, true);
        double v = 0;
        if (!Evaluate(t.value(0), v))
            return QString();
        const QString precision = t.value(1);
        if (precision.isEmpty())
            return NumberToText(v, 0);
        if (!IsPrecision(precision))
            return QStringLiteral("?");
        QString out;
        // "8.2" becomes the format "%8.2f". Leading blanks from the width are removed again when
        // ValueOf trims the value; a zero width such as "08.2" keeps its padding.
        FormatSafe(QStringLiteral("%") + precision + u'f', QStringLiteral("f"), {v}, out);
        return out;
    }
    case M_NUM: {
        double v = 0;
        // A test rather than a conversion: the argument comes back as written when it can be
        // evaluated, otherwise the result is empty.
        return Evaluate(args, v) ? args : QString();
    }
    case M_CURRENCY: {
        if (args.isEmpty())
            return GetCatalog().GetCurrencySym();
        double v = 0;
        return Evaluate(args, v) ? GetCatalog().FormatCurrency(v) : QStringLiteral("?");
    }
    case M_IF: {
        const QStringList t = Split(args, kDefaultSeparators, true, false);
        double v = 0;
        // The third token is used for an empty condition or one that evaluates to zero. A
        // condition that cannot be evaluated, such as plain text, counts as true and selects the
        // second.
        if (t.value(0).isEmpty() || (Evaluate(t.value(0), v) && v == 0))
            return t.value(2);
        return t.value(1);
    }
    case M_SWITCH: {
        const QStringList t = Split(args, kDefaultSeparators, true, false);
        double v = 0;
        if (t.value(0).isEmpty() || !Evaluate(t.value(0), v))
            return QString();
        const int index = RoundToInt(v);
        // Token 0 is the selector itself, so the choices count from 1: "2,a,b" gives "b". A number
        // outside the choices gives an empty text.
        return index >= 1 && index < t.size() ? t[index] : QString();
    }
    case M_XLAT:
        return Xlat(args);
    case M_CATALOG:
        return GetCatalog().GetCatalogAttr(args);
    case M_VERSION:
        return QString::fromLatin1(KESTRIN_VERSION_TEXT);
    case M_TODAY: {
        const QLocale loc = MacroLocale();
        const QDateTime now = context.Now();
        // The whole argument is the format, commas included, whereas "date" takes its format from
        // the second token.
        return args.isEmpty() ? loc.toString(now, QLocale::ShortFormat) : FormatDateTime(now, args, loc);
    }
    case M_DATE: {
        const QStringList t = Split(args, kComma, false, false);
        const QLocale loc = MacroLocale();
        // Two-digit years are judged against the context's clock, so a context with a fixed time
        // gives repeatable results.
        const QDateTime dt = ParseDateText(t.value(0), loc, context.Now().date());
        if (!dt.isValid())
            return QStringLiteral("?");
        return t.value(1).isEmpty() ? loc.toString(dt, QLocale::ShortFormat) : FormatDateTime(dt, t.value(1), loc);
    }
    case M_JOBS:
        return QueryDatabase(QStringLiteral("jobs"), GetJobsDatabaseName(), args);
    case M_PROD:
        return QueryDatabase(QStringLiteral("prod"), GetProdDatabaseName(), args);
    default:
        return QStringLiteral("?");
    }
}

// Adapts the in-place expansion to a function that returns its result, as SetTextMacroExpander is
// given it. No evaluator is passed, so expressions in these texts use a temporary one.
QString ExpandForScripts(const QString& text, MACRO_CALLBACK callback)
{
    QString out = text;
    ExpandMacroText(out, callback);
    return out;
}

} // namespace

void SetMacroContext(CMacroContext* context)
{
    g_pContext = context;
}

CMacroContext& GetMacroContext()
{
    return g_pContext ? *g_pContext : g_defaultContext;
}

CMacroContext* InstalledMacroContext()
{
    return g_pContext;
}

CMacroContextScope::CMacroContextScope(CMacroContext* context) : m_pContext(context), m_pPrevious(g_pContext)
{
    g_pContext = context;
}

CMacroContextScope::~CMacroContextScope()
{
    // Only a scope still in force hands back; one set over it keeps its place.
    if (g_pContext == m_pContext)
        g_pContext = m_pPrevious;
}

void ExpandMacroTextEx(QString& text, MACRO_CALLBACK callback, CEval* eval)
{
    // Only '&' and the backslash have a meaning to the scanner, so a text without both would come
    // out unchanged and needs no expander.
    if (!text.contains(u'&') && !text.contains(u'\\'))
        return;
    try {
        CMacroExpander expander(callback, eval, 0);
        // The text is assigned only after the expansion has finished, so a failure leaves no
        // half-expanded text behind; the handlers below then replace it as a whole.
        text = expander.Expand(text);
    } catch (const CScriptError& e) {
        text = e.GetErrorText();
    } catch (...) {
        text = QStringLiteral("?");
    }
}

void ExpandMacroText(QString& text, MACRO_CALLBACK callback)
{
    ExpandMacroTextEx(text, callback, nullptr);
}

void InstallTextMacros()
{
    SetTextMacroExpander(&ExpandForScripts);
}
