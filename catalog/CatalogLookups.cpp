// Small catalogue lookups, the part drawing hand-over and currency formatting.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "platform/Settings.h"
#include <QLocale>
#include <cmath>

namespace {
// Answers single questions about the catalogue, such as a constant, a default id, a part's text or
// a column's caption, and also draws a part and formats money. Part lookups place the shared
// m_parts on a record and then read its fields, so a call can change the current part for later
// code. Constants and defaults are cached while CachesValid() holds; remark text, currency symbol
// and currency format come through GetConstant. A failed lookup answers with a neutral value such
// as -1, an empty text or "?". DrawView2D needs a factory from SetDraw2DFactory and draws nothing
// without one.
Draw2DFactory& Factory()
{
    // Created on the first call, so it exists even when another file's static initialisation sets
    // the factory early.
    static Draw2DFactory f;
    return f;
}

// A format character: a digit, or a letter from A (10) up.
int FormatDigit(QChar c)
{
    if (c.isDigit())
        return c.digitValue();
    if (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('Z'))
        return c.toUpper().unicode() - 'A' + 10;
    // Callers must test for -1 before using the result as a count or a switch value.
    return -1;
}
} // namespace

void SetDraw2DFactory(Draw2DFactory factory)
{
    Factory() = std::move(factory);
}

QString CCatalog::GetConstant(const QString& name)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return QString();
    // Asked for every row a sheet takes in (the remark text, units): kept while the file is unchanged.
    const bool cache = CachesValid();
    // The language is part of the key because LangColumn picks the value column by language. The
    // line break keeps the language and the name apart.
    const QString key = g_sCatalogLang + QLatin1Char('\n') + name;
    if (cache) {
        const auto hit = m_constantCache.constFind(key);
        if (hit != m_constantCache.constEnd())
            return hit.value();
    }
    const QString c = LangColumn("Konstanten", "Wert", QString());
    // No usable column is answered with an empty text and is not cached.
    if (c.isEmpty())
        return QString();
    // A column name cannot be bound as a parameter, so it goes into the SQL text, while the
    // constant's name is bound. The order by rowid makes the first stored row win among
    // duplicates.
    const QVariant v = m_db->SelectValue(QStringLiteral("SELECT %1 FROM Konstanten WHERE Konstante = ? ORDER BY rowid").arg(c), {name});
    const QString value = v.isNull() ? QString() : v.toString();
    // A constant that does not exist is cached too, as an empty text, so it is not queried again
    // for the next row.
    if (cache)
        m_constantCache.insert(key, value);
    return value;
} CATALOG_FAILED(return QString())

QString CCatalog::GetCatalogAttr(const QString& attribute)
try {
    CATALOG_CALL;
    try {
        // Declared outside the if, because db may point to it and is used after that block ends.
        CDbConnection own;
        CDbConnection* db = m_db.get();
        if (!IsOpen()) {
            own.Open(GetCatalogDatabaseName(), true, QStringLiteral(";PWD=") + GetCatalogPassword());
            db = &own;
        }
        const QVariant v = db->SelectValue(QStringLiteral("SELECT Value FROM CatalogInfo WHERE Attribute = ? ORDER BY rowid"), {attribute});
        return v.isNull() ? QString() : v.toString();
    } catch (const CDbException&) {
        // A database error gives "?", while a missing attribute gives an empty text, so the caller
        // can tell the two apart.
        return QStringLiteral("?");
    }
} CATALOG_FAILED(return QString())

long CCatalog::GetDefaultID(const QString& property)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return -1;
    const bool cache = CachesValid();
    if (cache) {
        const auto hit = m_defaultCache.constFind(property);
        if (hit != m_defaultCache.constEnd())
            return hit.value();
    }
    long id = -1;
    try {
        const QVariant v = m_db->SelectValue(QStringLiteral("SELECT ID FROM Defaults WHERE Property = ? ORDER BY rowid"), {property});
        id = v.isNull() ? -1 : long(v.toLongLong());
    } catch (const CDbException&) {
        // Leaves before the insert below, so a failed query is tried again next time, whereas a
        // property without a row is cached as -1.
        return -1;
    }
    if (cache)
        m_defaultCache.insert(property, id);
    return id;
} CATALOG_FAILED(return -1)

QString CCatalog::GetRemarkString()
try {
    CATALOG_CALL;
    const QString s = GetConstant(QStringLiteral("Text Remarks"));
    // The fallback keeps a usable remark text for GetTeileID to compare with when the constant is
    // missing or empty.
    return s.isEmpty() ? QStringLiteral("$") : s;
} CATALOG_FAILED(return QString())

QString CCatalog::GetAliasID(long teileID, bool withText)
try {
    CATALOG_CALL;
    // -2 is the id GetTeileID gives a remark row. It has no part record, so it is answered before
    // the part lookup.
    if (teileID == -2)
        return withText ? GetConstant(QStringLiteral("Text Remarks")) : QStringLiteral("-2");
    if (!m_parts || !FindPartCached(teileID))
        return QStringLiteral("?");
    return withText ? m_parts->m_AliasID + QLatin1Char(' ') + m_parts->m_Kurz : m_parts->m_AliasID;
} CATALOG_FAILED(return QString())

long CCatalog::GetTeileID(const QString& text)
try {
    CATALOG_CALL;
    if (!IsOpen() || text.isEmpty() || !m_parts)
        return -1;
    // Checked before the part search, so while remarks are allowed the remark text wins over a
    // part with the same alias. The setting counts as on when it is absent.
    if (GetMachineInt("Config", "Allow Remarks", 1) != 0 && text.compare(GetRemarkString(), Qt::CaseInsensitive) == 0)
        return -2;
    try {
        if (m_parts->FindAliasID(text))
            return m_parts->m_TeileID;
    } catch (const CDbException&) {
        // A lookup: an unknown part (-1) is its answer; the sheet marks the row's part unknown.
    }
    return -1;
} CATALOG_FAILED(return -1)

long CCatalog::GetClassID(long teileID)
try {
    CATALOG_CALL;
    if (!m_parts || !m_parts->FindPart(teileID))
        return -1;
    return m_parts->m_Type;
} CATALOG_FAILED(return -1)

QString CCatalog::GetPartFields(long teileID)
try {
    CATALOG_CALL;
    // The negative ids -1 (unknown) and -2 (remark) are answered without a search.
    if (teileID < 0 || !m_parts || !m_parts->FindPart(teileID))
        return QString();
    return m_parts->m_Felder;
} CATALOG_FAILED(return QString())

QString CCatalog::GetPartDescription(long teileID)
try {
    CATALOG_CALL;
    if (!m_parts || !m_parts->FindPart(teileID))
        return QString();
    return m_parts->m_Bez;
} CATALOG_FAILED(return QString())

int CCatalog::GetPartFieldsID(long teileID)
try {
    CATALOG_CALL;
    // Without a part the answer is field set 1, not an error value.
    if (!m_parts || !m_parts->FindPart(teileID))
        return 1;
    return m_parts->m_FieldsID;
} CATALOG_FAILED(return 1)

bool CCatalog::GetColumnInfo(int column, QString& name, QString& alias, QString& caption, bool& used)
try {
    CATALOG_CALL;
    name.clear();
    alias.clear();
    caption.clear();
    used = false;
    if (!m_captions || !m_captions->IsOpen())
        return false;
    // Columns count from 0 and Position from 1, so column 0 looks for Position 1.
    if (!m_captions->FindFirst(QStringLiteral("Position = ?"), {column + 1}))
        return false;
    name = m_captions->m_FieldName;
    caption = m_captions->m_Descr;
    used = true;
    // Position, name and caption are copied first, because MoveNext replaces the recordset's
    // fields with those of the next record.
    const int position = m_captions->m_Position;
    m_captions->MoveNext();
    if (m_captions->IsEOF()) {
        // Steps back from the end so that the recordset is left on a record.
        m_captions->MoveLast();
        return true;
    }
    // A second field name for the same column is expected in the very next record. With captions
    // "Width" and "Diameter" the result is "Width; Diameter"; equal captions are not doubled.
    if (m_captions->m_Position == position && m_captions->m_FieldName != name) {
        alias = m_captions->m_FieldName;
        if (m_captions->m_Descr != caption)
            caption += QStringLiteral("; ") + m_captions->m_Descr;
    }
    return true;
} CATALOG_FAILED(name.clear(); alias.clear(); caption.clear(); used = false; return false)

bool CCatalog::GetInsulation(long isolierID, double& thickness)
try {
    CATALOG_CALL;
    thickness = 0;
    if (!IsOpen() || !m_isolier)
        return false;
    if (m_isolier->FindInsulation(int(isolierID)))
        thickness = m_isolier->m_Dicke;
    // True says that the lookup could be made, not that the insulation exists: an unknown id gives
    // true with thickness 0.
    return true;
} CATALOG_FAILED(thickness = 0; return false)

QString CCatalog::GetProperty(const QString& name, int id)
try {
    CATALOG_CALL;
    try {
        // The names below are written in lower case, so the request is lowered once to match
        // regardless of case.
        const QString n = name.toLower();
        if (n == QLatin1String("isolierdicke")) {
            if (m_isolier && m_isolier->FindInsulation(id))
                return QString::number(m_isolier->m_Dicke);
            return QString();
        }
        // The index in this list is the case number in the switch below, so both must be changed
        // together. The last entry, "kurz", is served by the default branch.
        static const QStringList frameProps = {QStringLiteral("mingeradelänge"), QStringLiteral("abzugvonlänge"),
                                               QStringLiteral("rahmenzugabegross"), QStringLiteral("rahmenzugabeklein"),
                                               QStringLiteral("bez"), QStringLiteral("kurz")};
        const int which = frameProps.indexOf(n);
        if (which < 0 || !m_frames || !m_frames->FindFrame(id))
            return QString();
        switch (which) {
        case 0: return QString::number(m_frames->m_MinGeradeLaenge);
        case 1: return QString::number(m_frames->m_AbzugVonLaenge);
        case 2: return QString::number(m_frames->m_RahmenZugabeA);
        case 3: return QString::number(m_frames->m_RahmenZugabeB);
        case 4: return m_frames->m_Bez;
        default: return m_frames->m_Kurz;
        }
    } catch (const CDbException&) {
        return QString();
    }
} CATALOG_FAILED(return QString())

void CCatalog::DrawView2D(QPainter* dc, QRect rect, long teileID, long rowID)
try {
    CATALOG_CALL;
    if (!m_parts || !m_parts->FindPart(teileID))
        return;
    if (!Factory())
        return;
    std::unique_ptr<CDraw2DEngine> engine = Factory()();
    if (!engine)
        return;
    engine->SetMonochrome(true);
    engine->SetBackColor(0xF5F5F5);
    engine->SetSizeFactor(1.3);
    // Copied now, because m_parts may stand on another record by the time the engine draws.
    const QString symbols = m_parts->m_Felder;
    const QString script = m_parts->m_Drawing2D;
    QString values;
    if (rowID > 0) {
        CDbConnection jobs;
        jobs.Open(GetJobsDatabaseName(), true);
        CDbRecordset row(&jobs);
        row.m_strFilter = QStringLiteral("RowID = ?");
        row.m_params = {qlonglong(rowID)};
        row.Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("Sheet_Data"));
        if (!row.IsEOF())
            values = MakeValueString(row, false);
        row.Close();
        // m_Defaults is read below from the current record, so the part is looked up again after
        // the row's values are built.
        m_parts->FindPart(teileID);
    }
    // Reached without a row id, with a row that was not found or with a row that gave no values:
    // the part's own defaults are drawn.
    if (values.isEmpty())
        values = m_parts->m_Defaults;
    engine->Draw(dc, rect, script, symbols, values);
} CATALOG_FAILED(return)

QString CCatalog::GetCurrencySym()
try {
    CATALOG_CALL;
    const QString s = GetConstant(QStringLiteral("Currency Symbol"));
    return s.isEmpty() ? QLocale().currencySymbol() : s;
} CATALOG_FAILED(return QString())

QString CCatalog::FormatCurrency(double amount)
try {
    CATALOG_CALL;
    try {
        const QString fmt = GetConstant(QStringLiteral("Currency Format"));
        // The seven characters are decimals, leading zero, grouping, decimal separator, thousands
        // separator, negative order and positive order. With "213.,10" and the symbol "$", -1234.5
        // becomes "-$1,234.50".
        if (fmt.size() < 7)
            return QLocale().toCurrencyString(amount);
        const int decimals = FormatDigit(fmt[0]);
        const int leadingZero = FormatDigit(fmt[1]);
        const int grouping = FormatDigit(fmt[2]);
        const QChar decSep = fmt[3], thouSep = fmt[4];
        const int negOrder = FormatDigit(fmt[5]);
        const int posOrder = FormatDigit(fmt[6]);
        // Letters let one character reach the negative orders 10 to 15 (A to F). A format outside
        // these ranges shows "?" instead of a wrongly laid out amount.
        if (decimals < 0 || decimals > 9 || leadingZero < 0 || grouping < 0 || negOrder < 0 || negOrder > 15
            || posOrder < 0 || posOrder > 3)
            return QStringLiteral("?");
        const QString sym = GetCurrencySym();

        // Rounded half away from zero to the decimals, then split into whole and fraction digits.
        const double scale = std::pow(10.0, decimals);
        const double scaled = std::round(std::fabs(amount) * scale + 1e-9 * scale * 0);
        const QString digits = QString::number(scaled, 'f', 0);
        // With 2 decimals, digits "123450" split into "1234" and "50". Digits "5" are too short to
        // split: whole stays empty and the fraction is padded to "05".
        QString whole = digits.size() > decimals ? digits.left(digits.size() - decimals) : QString();
        QString frac = digits.size() > decimals ? digits.mid(digits.size() - decimals)
                                                : QString(decimals - digits.size(), QLatin1Char('0')) + digits;
        if (whole.isEmpty() || whole == QLatin1String("0"))
            whole = leadingZero ? QStringLiteral("0") : QString();
        if (grouping > 0 && whole.size() > grouping) {
            QString g;
            int count = 0;
            // Runs from the right, since groups are counted from the decimal separator. The test i
            // > 0 prevents a leading separator: "123456" gives "123,456".
            for (int i = whole.size() - 1; i >= 0; --i) {
                g.prepend(whole[i]);
                if (++count % grouping == 0 && i > 0)
                    g.prepend(thouSep);
            }
            whole = g;
        }
        const QString n = decimals > 0 ? whole + decSep + frac : whole;
        // Uses the rounded value, so -0.004 with 2 decimals is shown as a plain zero without a
        // minus or brackets.
        const bool negative = amount < 0 && scaled != 0;
        if (!negative) {
            switch (posOrder) {
            case 0: return sym + n;
            case 1: return n + sym;
            case 2: return sym + QLatin1Char(' ') + n;
            default: return n + QLatin1Char(' ') + sym;
            }
        }
        // The numbers follow the negative currency orders of Windows (LOCALE_INEGCURR), so the
        // cases must not be renumbered.
        switch (negOrder) {
        case 0: return QLatin1Char('(') + sym + n + QLatin1Char(')');
        case 1: return QLatin1Char('-') + sym + n;
        case 2: return sym + QLatin1Char('-') + n;
        case 3: return sym + n + QLatin1Char('-');
        case 4: return QLatin1Char('(') + n + sym + QLatin1Char(')');
        case 5: return QLatin1Char('-') + n + sym;
        case 6: return n + QLatin1Char('-') + sym;
        case 7: return n + sym + QLatin1Char('-');
        case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + sym;
        case 9: return QLatin1Char('-') + sym + QLatin1Char(' ') + n;
        case 10: return n + QLatin1Char(' ') + sym + QLatin1Char('-');
        case 11: return sym + QLatin1Char(' ') + n + QLatin1Char('-');
        case 12: return sym + QLatin1Char(' ') + QLatin1Char('-') + n;
        case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + sym;
        case 14: return QStringLiteral("(") + sym + QLatin1Char(' ') + n + QLatin1Char(')');
        default: return QLatin1Char('(') + n + QLatin1Char(' ') + sym + QLatin1Char(')');
        }
    } catch (...) {
        return QStringLiteral("?");
    }
} CATALOG_FAILED(return QStringLiteral("?"))
