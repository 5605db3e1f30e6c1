// Value checks: a part's tests against one new value or the whole value list, the site's
// check hooks, and the check of the frame chosen for a connection end.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "catalog/VerifyHookRecord.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include <charconv>
#include <cstring>
#include <functional>

namespace {

// Fires a check hook with the record; true with its text when the hook took the check over.
bool RunVerifyHook(CCatalogCaches& caches, const char* event, long teileID, const QString& text, double value,
                   QString& result)
{
    // Every row is checked: the hook setting is read once per opening, not for each value.
    const QString name = QLatin1String(event);
    auto known = caches.hookConfigured.constFind(name);
    if (known == caches.hookConfigured.constEnd())
        known = caches.hookConfigured.insert(name, !GetMachineString(QStringLiteral("Hooks"), name, QString()).trimmed().isEmpty());
    if (!known.value())
        return false;
    // The record only points into this buffer, so the buffer must outlive the hook call. It
    // carries the text to the hook and the hook's answer back.
    QByteArray buffer(KVERIFY_TEXT_CAPACITY, '\0');
    KVerifyRecord record;
    record.text.capacity = KVERIFY_TEXT_CAPACITY;
    record.text.text = buffer.data();
    record.value = value;
    KCopyText(&record.text, text.toUtf8().constData());
    // Zero means the hook declined, and the caller goes on with its own tests. After any other
    // result the hook's text is final; if it is empty, the callers hand it on as a pass.
    if (CatalogHookFn()(QLatin1String(event), intptr_t(teileID), &record) == 0)
        return false;
    // Whatever the module wrote, no more than capacity - 1 bytes are read back.
    buffer[KVERIFY_TEXT_CAPACITY - 1] = '\0';
    result = QString::fromUtf8(buffer.constData(), int(strnlen(buffer.constData(), KVERIFY_TEXT_CAPACITY - 1)));
    return true;
}

} // namespace

namespace {
// Reads a part's tests once and keeps them under its TeileID. A part without tests is stored as an
// empty list, so it is not queried again. The reference points into the cache, not to a copy. The
// column comes as a callback because its lookup is needed only on a miss.
const QVector<SCatTest>& TestsOf(CCatalogCaches& c, CDbConnection& db, const std::function<QString()>& column, long teileID)
{
    auto it = c.tests.find(qint32(teileID));
    if (it != c.tests.end())
        return it.value();
    const QString messageColumn = column();
    QVector<SCatTest> list;
    // Without a message column for the language, NULL is selected in its place: the tests still
    // run, only their message is empty. Default is quoted because it is an SQL keyword. The sort
    // order decides which failing test is met first.
    const CDbRows rows = db.Select(QStringLiteral("SELECT Field, Expression, %1, \"Default\" FROM Tests WHERE TeileID = ? "
                                                  "ORDER BY Field, rowid")
                                       .arg(messageColumn.isEmpty() ? QStringLiteral("NULL") : messageColumn),
                                   {qlonglong(teileID)});
    for (int i = 0; i < rows.Count(); ++i)
        list.append({rows.Value(i, 0).toString().trimmed(), rows.Value(i, 1).toString(), rows.Value(i, 2).toString(),
                     rows.Value(i, 3).toString().trimmed()});
    return c.tests.insert(qint32(teileID), list).value();
}
} // namespace

// Tests one new value of a field within the current row. An empty answer is a pass, otherwise it
// is the text of the first failing test. value is also an output: if that test has a default
// expression, its result replaces the rejected value.
QString CCatalog::VerifyValue(long teileID, const QString& field, double& value)
try {
    CATALOG_CALL;
    if (teileID <= 0 || !IsOpen() || !m_parts || !FindPartCached(teileID))
        return QString();
    QString hooked;
    if (RunVerifyHook(Caches(), "OnVerifyValue", teileID, field, value, hooked))
        return hooked;

    const QVector<SCatTest>& all = TestsOf(Caches(), *m_db, [this] { return LangColumn("Tests", "Message", QString()); }, teileID);
    QVector<SCatTest> tests;
    for (const SCatTest& t : all)
        if (t.field.compare(field.trimmed(), Qt::CaseInsensitive) == 0)
            tests.append(t);
    if (tests.isEmpty())
        return QString();

    QString current;
    try {
        CRowEval lease(*this);
        CEval& eval = *lease;
        FillContext(eval, m_parts.get(), m_values, false);
        // Must follow FillContext, which is given the stored row; the new value has to replace the
        // stored one before any test runs.
        eval.SetVar(field.trimmed(), value);
        for (const SCatTest& t : tests) {
            current = t.field;
            // An expression describes the failure, so non-zero means failed. With B=80, a test
            // B<100 fails and gives "B=80.00 -> message, da B<100"; later tests are not evaluated.
            int failed = 0;
            eval.EvaluateInt(t.expression, failed);
            if (failed == 0)
                continue;
            const QString message = QStringLiteral("%1=%2 -> %3, da %4")
                                        .arg(t.field, QString::number(value, 'f', 2), eval.FormatValues(t.message), t.expression);
            // The message is built before this, so it shows the rejected value. The correction is
            // evaluated while the variable still holds that value.
            if (!t.defaultExpr.isEmpty()) {
                double corrected = 0;
                eval.Evaluate(t.defaultExpr, corrected);
                value = corrected;
            }
            return message;
        }
        return QString();
    } catch (CScriptError& e) {
        // Caught by reference and rethrown with a bare throw, so the caller receives the same
        // exception object, now naming the part and the field. VerifyValues handles script errors
        // itself instead.
        e.m_sError = FormatStr(10125, GetAliasID(teileID, false), current.isEmpty() ? field : current);
        e.m_nSource = 184;
        throw;
    } catch (const CDbException&) {
        throw;   // damage of the file: the call's guard reports it
    } catch (const std::exception&) {
        throw CScriptError(_str(10126));
    }
} CATALOG_FAILED(return m_sDamage)

QString CCatalog::VerifyValues(long teileID, QString& firstField, bool collect, bool partOnly)
try {
    // Runs the part's tests over the whole row and returns one line per failing test. partOnly
    // keeps to the tests marked *. With collect, a gap in the list or a script error is only
    // returned as text; without it, the error is reported as well.
    CATALOG_CALL;
    firstField.clear();
    if (teileID <= 0 || !IsOpen() || !m_parts || !FindPartCached(teileID))
        return QString();
    QString result;
    if (RunVerifyHook(Caches(), "OnVerifyValues", teileID, QString(), 0, result))
        return result;

    const QString alias = m_parts->m_AliasID;
    QString current;
    try {
        CRowEval lease(*this);
        CEval& eval = *lease;
        // Every symbol but the last must have a value followed by a ','. The row's list is read
        // once; what follows sets the same variables in the same order for every check.
        const SCatRowValues& row = CheckValues(m_parts.get(), m_values);
        const QStringList& symbols = row.checkSymbols;
        const int n = int(symbols.size());
        for (int i = 0; i + 1 < n; ++i) {
            // A gap ends the check before any test has run, because an expression would otherwise
            // work with a value that was not given.
            if (i == row.checkFirstEmpty) {
                if (collect)
                    return FormatStr(10127, symbols[i], _str(1373));
                // A list that cannot be checked is never taken for a pass.
                const QString message = FormatStr(10125, alias, symbols[i]);
                ReportError(message);
                return message;
            }
            eval.SetVar(symbols[i], row.checkNumbers[i]);
        }
        if (row.checkHasLast)
            eval.SetVar(symbols.last(), row.checkNumbers[n - 1]);
        ApplyGlobals(eval);

        const QVector<SCatTest>& tests = TestsOf(Caches(), *m_db, [this] { return LangColumn("Tests", "Message", QString()); }, teileID);
        for (const SCatTest& t : tests) {
            const bool star = t.field == QLatin1String("*");
            if (partOnly && !star)
                continue;
            current = t.field;
            int failed = 0;
            eval.EvaluateInt(t.expression, failed);
            if (failed == 0)
                continue;
            const QString message = eval.FormatValues(t.message);
            if (star) {
                result += QStringLiteral("%1 [%2]\n").arg(message, t.expression);
            } else {
                // Failures of * tests leave firstField alone. The tests come sorted by Field, so
                // this is the first failing field in that order, not in the order of the row's
                // symbols.
                if (firstField.isEmpty())
                    firstField = t.field;
                double v = 0;
                eval.GetVar(t.field, v);
                result += QStringLiteral("%1=%2 -> %3 [%4]\n").arg(t.field, QString::number(v, 'f', 2), message, t.expression);
            }
        }
    } catch (const CScriptError& e) {
        // Lines gathered before the error are kept and the remaining tests are skipped. Both
        // branches add text, so a test that could not be evaluated does not read as a pass.
        if (collect) {
            result += FormatStr(10127, current, e.GetErrorText());
        } else {
            const QString message = FormatStr(10125, alias, current);
            ReportError(message);
            result += message;
        }
    } catch (const CDbException&) {
        throw;   // damage of the file: the call's guard reports it
    } catch (const std::exception&) {
        ReportError(_str(10126));
        result += _str(10126);
    }
    return result;
} CATALOG_FAILED(return m_sDamage)

QString CCatalog::VerifyFrame(long teileID, int end, double& verbindID)
try {
    // end counts from 0 and picks the letter in m_Verbindungen that the chosen frame must carry.
    // If the frame fits, verbindID stays as it is; if not, the frame from the part's rules
    // replaces it.
    CATALOG_CALL;
    if (teileID <= 0 || !IsOpen() || !m_parts || !FindPartCached(teileID))
        return QString();
    const QString letters = m_parts->m_Verbindungen;
    const int id = ToWholeInt(verbindID);
    // The order matters: FindFrameCached runs only when m_frames exists, and it selects the frame
    // whose m_Letter is compared next.
    bool wrong = end < 0 || end >= letters.size() || !m_frames || !FindFrameCached(id);
    if (!wrong)
        wrong = m_frames->m_Letter.trimmed().compare(QString(letters[end]), Qt::CaseInsensitive) != 0;
    if (!wrong)
        return QString();
    const QString message = FormatStr(10128, id);
    double thickness = 0;
    QString frames;
    FindPartCached(teileID);
    CalcRules(m_parts.get(), m_values, thickness, frames);
    CTokenizer tok(frames);
    tok.Tokenize();
    // Zero remains when the rules give no token for this end or the token is no number. With the
    // tokens 3 and 5, end 1 gives 5.
    verbindID = 0;
    if (end >= 0 && end < tok.GetCount()) {
        bool ok = false;
        const double v = tok.GetToken(end).toDouble(&ok);
        if (ok)
            verbindID = v;
    }
    return message;
} CATALOG_FAILED(return m_sDamage)

const SCatRowValues& CCatalog::CheckValues(CPartInfo* part, const QString& values)
{
    // As the check has always read the lists: split at ',', each entry trimmed and read by
    // QString::toDouble (0 when it is no number).
    SCatRowValues& row = const_cast<SCatRowValues&>(RowValues(part, values));
    // The split lists live in the row that RowValues returns, hence the const_cast: the first
    // check fills them and later ones reuse them.
    if (row.checksRead)
        return row;
    const QStringList symbols = row.symbols.split(QLatin1Char(','));
    const QStringList entries = row.values.split(QLatin1Char(','));
    row.checkSymbols.clear();
    row.checkNumbers.clear();
    row.checkFirstEmpty = -1;
    for (const QString& symbol : symbols)
        row.checkSymbols << symbol.trimmed();
    const int n = int(symbols.size());
    for (int i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        // An entry before the last counts only if a ',' follows it. Symbols pid,B,mat with values
        // 12,500: pid is present, B is not because nothing follows 500, so checkFirstEmpty becomes
        // 1. mat is absent too, which leaves checkHasLast false.
        const bool present = last ? n <= entries.size() : i + 1 < entries.size();
        const QString entry = present ? entries[i].trimmed() : QString();
        if (!last && entry.isEmpty() && row.checkFirstEmpty < 0)
            row.checkFirstEmpty = i;
        bool ok = false;
        const double v = CheckEntryNumber(entry, &ok);
        row.checkNumbers << (ok ? v : 0.0);
    }
    row.checkHasLast = n > 0 && n <= entries.size();
    row.checksRead = true;
    return row;
}

double CheckEntryNumber(const QString& entry, bool* ok)
{
    // Plain decimals: an optional '-', digits, and a '.' with digits after it. They read the same
    // through from_chars (correctly rounded, like the conversion QString uses).
    const int n = int(entry.size());
    // The limit of 40 characters keeps the copy inside buf. Empty and longer entries skip this
    // path, so p[0] is read only when there is a character.
    if (n > 0 && n <= 40) {
        char buf[48];
        int i = 0, digits = 0;
        bool point = false, plain = true;
        const QChar* p = entry.constData();
        if (p[0] == u'-') {
            buf[0] = '-';
            i = 1;
        }
        int pointAt = -1;
        for (; i < n && plain; ++i) {
            const char16_t c = p[i].unicode();
            if (c >= '0' && c <= '9') {
                ++digits;
            } else if (c == '.' && !point && digits > 0) {
                point = true;
                pointAt = i;
            } else {
                plain = false;
            }
            buf[i] = char(c);
        }
        if (plain && digits > 0 && (pointAt < 0 || pointAt + 1 < n)) {
            double v = 0;
            if (std::from_chars(buf, buf + n, v).ec == std::errc()) {
                *ok = true;
                return v;
            }
        }
    }
    return entry.toDouble(ok);
}
