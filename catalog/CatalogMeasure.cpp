// Measurement types: a row's measured quantity, billing group, price, accessories and category.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "platform/Numbers.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "script/Eval.h"
#include "script/FormulaRunner.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// The runners take the globals before the part's values, so the engine must not put them in again.
class CNoGlobals : public CScriptGlobalsSource {
public:
    bool SetGlobalVars(CEval&) override { return true; }
};
// The cached runners are given its address, so it has to outlive them. It holds no state, so one
// object serves them all.
CNoGlobals g_noGlobals;

// A number as the evaluator reads it back exactly: shortest round-trip text, never an exponent.
QString ShortestNumber(double d)
{
    // Infinity and NaN have no text the evaluator could read as a number.
    if (!std::isfinite(d))
        return QStringLiteral("0");
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    if (s.contains(QLatin1Char('e')) || s.contains(QLatin1Char('E'))) {
        // Six decimals are kept: 1e-05 becomes "0.000010" and then "0.00001", while 1e-07 ends as
        // "0".
        s = QString::number(d, 'f', 6);
        while (s.contains(QLatin1Char('.')) && s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // Comes last, because a tiny negative number also turns into "-0" through the trimming above.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// The stored number of a measure column: an empty field or "x" is 0.
// A text that is a whole number written as ShortestNumber writes one: up to 15 digits, no
// leading zero, an optional '-' (not "-0").
bool IsShortestInteger(const QString& t)
{
    const int n = int(t.size());
    int i = n > 0 && t[0] == u'-' ? 1 : 0;
    // The length is tested first, so that "" and "-" never reach t[i]. "0" passes, "-0" and "007"
    // do not. Whole numbers of up to 15 digits fit a double exactly.
    if (n - i < 1 || n - i > 15 || (t[i] == u'0' && (n - i > 1 || i == 1)))
        return false;
    for (; i < n; ++i)
        if (t[i].unicode() < '0' || t[i].unicode() > '9')
            return false;
    return true;
}

// Takes the number a text begins with and drops the rest: "12.50 mm" gives "12.5" and "x" gives
// "0". The result is always a plain number text, which StoredValues relies on when it builds its
// list.
QString StoredMeasure(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("0");
    // The type check makes the cast valid, and returning here spares the common whole numbers the
    // regular expression.
    if (v.typeId() == QMetaType::QString && IsShortestInteger(*static_cast<const QString*>(v.constData())))
        return *static_cast<const QString*>(v.constData());   // what the number's shortest text is
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Int
        || v.typeId() == QMetaType::LongLong)
        return ShortestNumber(v.toDouble());
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+))"));
    const QRegularExpressionMatch m = re.match(v.toString());
    if (!m.hasMatch())
        return QStringLiteral("0");
    return ShortestNumber(m.captured(1).toDouble());
}

QString ReadConstant(CCatalog& c, CCatalogCaches& caches, const QString& name)
{
    // Asked with the same few names for every row: those are found as written first.
    for (const auto& known : caches.constantsAsked)
        if (known.first.size() == name.size() && (known.first.constData() == name.constData() || known.first == name))
            return known.second;
    // Spellings that differ only in case share one entry here, while the short list above holds
    // the names exactly as they were asked.
    const QString key = name.toLower();
    auto it = caches.constants.constFind(key);
    if (it != caches.constants.constEnd()) {
        // The limit keeps the linear search short. Further names are still answered from the map.
        if (caches.constantsAsked.size() < 16)
            caches.constantsAsked.append(qMakePair(name, it.value()));
        return it.value();
    }
    const QString v = c.GetConstant(name);
    caches.constants.insert(key, v);
    if (caches.constantsAsked.size() < 16)
        caches.constantsAsked.append(qMakePair(name, v));
    return v;
}

} // namespace

// Makes a measurement type the current one, which CurrentAufmass then hands out. The whole table
// is read on first use and searched in memory afterwards. An unknown id resets the selection to
// -1, but a closed catalogue leaves it as it was.
bool CCatalog::SelectAufmass(int aufmassID)
{
    if (!IsOpen())
        return false;
    CCatalogCaches& c = Caches();
    if (!c.aufmassRead) {
        // Without a description column for the language, NULL is selected in its place, so the
        // column numbers below stay the same.
        const QString beschr = LangColumn("Aufmass", "Beschr", QString());
        const CDbRows rows = m_db->Select(
            QStringLiteral("SELECT AufmassID, Makro, Gruppen, %1, Bedingung, Typ, Stueckpreise, PrintDLL FROM Aufmass "
                           "ORDER BY AufmassID")
                .arg(beschr.isEmpty() ? QStringLiteral("NULL") : beschr));
        for (int i = 0; i < rows.Count(); ++i) {
            SCatAufmass a;
            a.id = int(rows.Value(i, 0).toLongLong());
            // Trimmed so that a macro of blanks counts as empty; several methods treat an empty
            // macro as no calculation.
            a.makro = rows.Value(i, 1).toString().trimmed();
            a.gruppen = rows.Value(i, 2).toString();
            a.beschr = rows.Value(i, 3).toString();
            a.bedingung = rows.Value(i, 4).toString();
            a.typ = int(rows.Value(i, 5).toLongLong());
            a.stueckpreise = rows.Value(i, 6).toLongLong() != 0;
            a.printDll = rows.Value(i, 7).toString();
            c.aufmass.append(a);
        }
        // Set after the rows are in, so a query that throws leaves the table marked as unread and
        // the next call tries again.
        c.aufmassRead = true;
    }
    // as_const keeps the loop from detaching the shared Qt container, which would copy it.
    for (const SCatAufmass& a : std::as_const(c.aufmass)) {
        if (a.id == aufmassID) {
            m_curAufmass = aufmassID;
            return true;
        }
    }
    m_curAufmass = -1;
    return false;
}

// The selection is kept as an id and looked up here. The pointer leads into the cached list, so
// use it at once and do not keep it across anything that may rebuild the caches.
const SCatAufmass* CCatalog::CurrentAufmass()
{
    if (m_curAufmass < 0 || !IsOpen())
        return nullptr;
    // The caches may have been emptied since the selection was made; selecting again reads the
    // table anew.
    if (!Caches().aufmassRead && !SelectAufmass(m_curAufmass))
        return nullptr;
    for (const SCatAufmass& a : std::as_const(Caches().aufmass))
        if (a.id == m_curAufmass)
            return &a;
    return nullptr;
}

// A type without a macro counts as SUM_NONE whatever its typ says. The call also makes aufmassID
// the current type, and GetGroupLengths and CalcFormula use CurrentAufmass() right after it.
int CCatalog::GetSumType(int aufmassID)
try {
    CATALOG_CALL;
    if (!IsOpen() || aufmassID < 0 || !SelectAufmass(aufmassID))
        return SUM_NONE;
    const SCatAufmass* a = CurrentAufmass();
    return a && !a->makro.isEmpty() ? a->typ : SUM_NONE;
} CATALOG_FAILED(return SUM_NONE)

int CCatalog::GetReportType(int aufmassID)
try {
    CATALOG_CALL;
    if (!IsOpen() || aufmassID < 0 || !SelectAufmass(aufmassID))
        return 0;
    // Unlike GetSumType, this gives the typ even when the type has no macro.
    return CurrentAufmass()->typ;
} CATALOG_FAILED(return 0)

void CCatalog::GetSumLabels(int aufmassID, QString& label1, QString& label2)
try {
    CATALOG_CALL;
    label1.clear();
    label2.clear();
    // Types 1 and 7 have two labels, 2 to 5 have one, and the rest leave both empty.
    switch (GetSumType(aufmassID)) {
    case 1: case 7: label1 = _str(1135); label2 = _str(1136); break;
    case 2: label1 = _str(1137); break;
    case 3: label1 = _str(1138); break;
    case 4: label1 = _str(1140); break;
    case 5: label1 = _str(1139); break;
    default: break;
    }
} CATALOG_FAILED(label1.clear(); label2.clear(); return)

QString CCatalog::GetGroupLengths(int aufmassID)
try {
    CATALOG_CALL;
    const int st = GetSumType(aufmassID);
    if (st != 1 && st != 7)
        return QString();
    // The field holds the limits, then ';', then up to two letters that CalcGroup reads. "500;AB"
    // gives "500".
    return CurrentAufmass()->gruppen.section(QLatin1Char(';'), 0, 0);
} CATALOG_FAILED(return QString())

QString CCatalog::GetPrtDLL(int aufmassID)
try {
    CATALOG_CALL;
    if (!IsOpen() || aufmassID < 0 || !SelectAufmass(aufmassID))
        return QString();
    const SCatAufmass* a = CurrentAufmass();
    return a && !a->makro.isEmpty() ? a->printDll : QString();
} CATALOG_FAILED(return QString())

CFormulaRunner& CCatalog::RunnerFor(long teileID, bool prices)
{
    CCatalogCaches& c = Caches();
    // One key for part and script: part 7 has 14 for its formulas and 15 for its prices.
    const qint64 key = qint64(teileID) * 2 + (prices ? 1 : 0);
    auto it = c.runners.constFind(key);
    if (it != c.runners.constEnd())
        return *it.value();
    auto runner = std::make_shared<CFormulaRunner>();
    runner->m_Engine.SetGlobalsSource(&g_noGlobals);
    runner->m_Engine.m_nSourceID = prices ? 155 : 156;
    // Runs when the runner is first made and reads the current record, so the caller must already
    // have placed m_parts on teileID. Otherwise another part's script would be cached under this
    // key.
    runner->m_Engine.Load(prices ? m_parts->m_Prices : m_parts->m_Formulas);
    // Inserted after loading, so a script that fails to load with an exception leaves no
    // half-prepared runner behind.
    c.runners.insert(key, runner);
    return *runner;
}

// Readies a cached runner for the next row. The reset comes first because the runner still carries
// its previous run; the globals go in before the row's values, and symbols and numbers are paired
// by position.
void CCatalog::PrepareRunner(CFormulaRunner& runner, const QString& values)
{
    runner.ResetRun();
    ApplyGlobals(runner.m_Engine.GetEval());
    const SCatRowValues& row = RowValues(m_parts.get(), values);
    runner.m_Engine.GetEval().SetVars(row.symbols, row.numbers.constData(), int(row.numbers.size()));
}

// Tells whether the part is charged per piece under the current measurement type, so SelectAufmass
// must have run before. The type must allow piece prices and the part's alias must be in the list.
bool CCatalog::IstStueckpreis(long teileID)
{
    const SCatAufmass* a = CurrentAufmass();
    if (!a || !a->stueckpreise || !m_perPiece)
        return false;
    QString list;
    if (!m_perPiece->GetPerPieceList(list))
        return false;
    // "A1, B2/C3" gives three aliases. Since blank and hyphen also separate, a listed alias must
    // not contain them.
    static const QRegularExpression seps(QStringLiteral("[,;/ \\-]"));
    const QString alias = GetAliasID(teileID, false);
    const QStringList pieces = list.split(seps, Qt::SkipEmptyParts);
    // Compares whole entries with exact case, so "A1" does not match "A10".
    return pieces.contains(alias, Qt::CaseSensitive);
}

// Works out the quantity of a row and returns how it is summed: SUM_NONE for no quantity,
// SUM_PIECES for a piece count or a result without a unit, otherwise the type's own sum type. The
// row's values come from m_values, which must belong to this part.
int CCatalog::CalcFormula(long teileID, int aufmassID, double& value, QString& unit, int count)
try {
    CATALOG_CALL;
    value = 0;
    unit.clear();
    // A calculation that returns early must not leave the previous row's tags.
    for (QString& t : m_tags)
        t.clear();
    // Also turns away the ids -1 (unknown) and -2 (remark).
    if (!IsOpen() || teileID <= 0 || !m_parts || !FindPartCached(teileID))
        return SUM_NONE;
    const int sumType = GetSumType(aufmassID);
    if (sumType == SUM_NONE)
        return SUM_NONE;
    CCatalogCaches& caches = Caches();
    // The answer for the piece cases below: the count itself in default units, valid until a macro
    // has delivered a result.
    value = count;
    unit = ReadConstant(*this, caches, QStringLiteral("Default Units"));
    if (IstStueckpreis(teileID))
        return SUM_PIECES;
    // IstStueckpreis looks up parts itself, and the fields and script below are read from the
    // current record.
    FindPartCached(teileID);
    const SCatAufmass* a = CurrentAufmass();
    if (!m_parts->m_CalcSurface || !a || a->makro.isEmpty())
        return SUM_PIECES;
    const QString macro = a->makro;
    // Declared outside the try so that the handler can ask it for the line. It stays null if the
    // runner could not be made.
    CFormulaRunner* runner = nullptr;
    try {
        runner = &RunnerFor(teileID, false);
        PrepareRunner(*runner, m_values);
        if (!runner->Run(macro, false))
            return SUM_PIECES;
        // Copied straight after the run, because the runner is shared and the next row resets it.
        for (int i = 0; i < 4; ++i)
            m_tags[i] = runner->m_sTag[i];
        double r = 0;
        QString t;
        runner->m_Engine.GetReturnValue(r, t);
        // Multiplied before rounding, so the error does not grow with the count: 3 pieces of
        // 1.2345 give 3.7035 and then 3.70, while rounding each piece first would give 3.69.
        const double total = double(count) * r;
        // A division by zero or an overflow is no quantity.
        if (!std::isfinite(total) || std::fabs(total) >= 1e13)
            throw CScriptError(QStringLiteral("Result out of range: %1").arg(r, 0, 'g', 6));
        const double n = std::round(total * 100.0);   // half away from zero
        value = n / 100.0;
        unit = t;
        // A result without a unit keeps its calculated value but is counted in default units as
        // pieces.
        if (t.isEmpty()) {
            unit = ReadConstant(*this, caches, QStringLiteral("Default Units"));
            return SUM_PIECES;
        }
        return sumType;
    } catch (CScriptError& e) {
        e.m_nSource = 156;
        // -1 means the error carries no line yet; a line that is already set is kept.
        if (e.m_nLine == -1 && runner)
            e.m_nLine = runner->m_Engine.GetLineNumber();
        ReportError(e);
        value = 0;
        unit.clear();
        for (QString& t : m_tags)
            t.clear();
        return SUM_NONE;
    }
} CATALOG_FAILED(value = 0; unit.clear(); for (QString& t : m_tags) t.clear(); return SUM_NONE)

bool CCatalog::CalcGroup(long teileID, int aufmassID, QString& group, int& classType, int& billType, long& largestSide)
try {
    CATALOG_CALL;
    group.clear();
    classType = billType = 0;
    largestSide = 0;
    if (!IsOpen() || !m_parts || !FindPartCached(teileID))
        return false;
    // Set before the checks that follow, so the caller gets the part's class even when no group is
    // found.
    classType = m_parts->m_Type;
    if (!SelectAufmass(aufmassID))
        return false;
    if (IstStueckpreis(teileID))
        return false;
    FindPartCached(teileID);
    try {
        // eval refers to what the lease holds, so the lease has to stay in scope for as long as
        // eval is used.
        CRowEval lease(*this);
        CEval& eval = *lease;
        // The sides, "dicke" and the type's condition are all evaluated from these variables, so
        // they must be filled in first.
        FillContext(eval, m_parts.get(), m_values, true);
        long sides[3];
        const int side = CalcSidesIn(eval, m_parts.get(), sides);
        if (side < 0)
            return false;
        largestSide = side;
        const SCatAufmass* a = CurrentAufmass();
        const int sumType = a && !a->makro.isEmpty() ? a->typ : 0;
        // Groups exist for sum types 1 and 7 with a limit list, and for part classes 1 and 2. For
        // anything else billType stays 0.
        if ((sumType != 1 && sumType != 7) || a->gruppen.isEmpty() || (classType != 1 && classType != 2))
            return false;
        billType = classType;
        CCatalogCaches& caches = Caches();
        QString duct = ReadConstant(*this, caches, QStringLiteral("Letter for Ducts"));
        QString fitting = ReadConstant(*this, caches, QStringLiteral("Letter for Fittings"));
        QString gruppen = a->gruppen;
        // In "500;AB" the limit list is "500", the duct letter A and the fitting letter B.
        const int p = gruppen.indexOf(QLatin1Char(';'));
        if (p >= 0) {
            // A missing letter keeps the constant's.
            if (p + 1 < gruppen.size())
                duct = gruppen.at(p + 1);
            if (p + 2 < gruppen.size())
                fitting = gruppen.at(p + 2);
            gruppen.truncate(p);
        }
        CTokenizer tok(gruppen);
        tok.Tokenize();
        // Stays -1 when there are no limits; the group is then the letter alone.
        int index = -1;
        if (tok.GetCount() > 0) {
            double dicke = 0;
            eval.GetVar(QStringLiteral("dicke"), dicke);
            // Starts one past the last limit, for sizes above them all. With the limits 250, 500
            // and 1000, a side of 600 gives index 2 and number 3, and a side of 1200 gives number
            // 4.
            index = tok.GetCount();
            for (int i = 0; i < tok.GetCount(); ++i) {
                const double threshold = tok.GetToken(i).toDouble();
                // Type 1 compares the largest side, type 7 the thickness with a tolerance of 0.05,
                // so 0.63 still falls under a limit of 0.6. The first hit wins, so the limits must
                // be in ascending order.
                const bool hit = sumType == 1 ? ToWholeNumber(threshold) >= largestSide : threshold + 0.05 >= dicke;
                if (hit) {
                    index = i;
                    break;
                }
            }
        }
        // A duct that meets the type's condition is billed as a fitting. classType keeps the
        // part's own class, so the two may differ.
        if (billType == PT_DUCT && !a->bedingung.trimmed().isEmpty()) {
            int cond = 0;
            eval.EvaluateInt(a->bedingung, cond);
            if (cond != 0)
                billType = PT_FITTING;
        }
        group = billType == PT_DUCT ? duct : fitting;
        if (!group.isEmpty() && index >= 0)
            group += QString::number(index + 1);
        return true;
    } catch (const CScriptError& e) {
        // Only the group is cleared; the class, billing type and side worked out before the error
        // stay set.
        ReportError(e);
        group.clear();
        return false;
    }
} CATALOG_FAILED(group.clear(); classType = billType = 0; largestSide = 0; return false)

int CCatalog::FieldColumn(const QString& fieldsID, const QString& lowerName)
{
    CCatalogCaches& c = Caches();
    // The table is read once into a map with two keys per row: field "b" of set 3 is stored as
    // "3:b" and as "*:b", the latter for lookups in any set.
    if (!c.fieldColumnsRead) {
        const CDbRows rows = m_db->Select(QStringLiteral("SELECT Position, FieldName, FieldsID FROM TeileFelder ORDER BY Position, FieldsID"));
        for (int i = 0; i < rows.Count(); ++i) {
            const int pos = int(rows.Value(i, 0).toLongLong());
            const QString name = rows.Value(i, 1).toString().trimmed().toLower();
            const QString set = rows.Value(i, 2).toString();
            // The first row wins, and the query sorts by Position, so a repeated name keeps its
            // lowest position.
            if (!c.fieldColumns.contains(set + QLatin1Char(':') + name))
                c.fieldColumns.insert(set + QLatin1Char(':') + name, pos);
            if (!c.fieldColumns.contains(QStringLiteral("*:") + name))
                c.fieldColumns.insert(QStringLiteral("*:") + name, pos);
        }
        c.fieldColumnsRead = true;
    }
    // The names were stored in lower case, so lowerName must be too. -1 means not found.
    return c.fieldColumns.value(fieldsID + QLatin1Char(':') + lowerName, -1);
}

int CCatalog::GetFieldPosition(long teileID, const QString& field)
try {
    CATALOG_CALL;
    if (!IsOpen() || !m_db || !m_parts || !FindPartCached(teileID))
        return 0;
    const QString n = field.trimmed().toLower();
    // The part's own field set comes first; any other set with that name is the fallback.
    int pos = FieldColumn(QString::number(m_parts->m_FieldsID), n);
    if (pos < 0)
        pos = FieldColumn(QStringLiteral("*"), n);
    // 0 stands for no position, so anything outside 1 to 14 is reported as not found.
    return pos >= 1 && pos <= 14 ? pos : 0;
} CATALOG_FAILED(return 0)

QString CCatalog::MakeStoredValueString(const CStoredRow& row, long teileID, bool full)
{
    QStringList pieces;
    QVector<double> numbers;
    // The text and the numbers are built together; only the text is wanted here.
    if (!StoredValues(row, teileID, full, pieces, numbers))
        return QString();
    return pieces.join(QLatin1Char(','));
}

// Turns a stored row into the values of the part's symbols, as texts and as numbers. Both lists
// follow the order of the symbol list, one entry per symbol, and callers pair them with the names
// by position. The result is false only when the part is not found.
bool CCatalog::StoredValues(const CStoredRow& row, long teileID, bool full, QStringList& pieces, QVector<double>& numbers)
{
    pieces.clear();
    numbers.clear();
    if (!m_parts || !FindPartCached(teileID))
        return false;
    CCatalogCaches& c = Caches();
    // The short and the full symbol list of a part need plans of their own, hence the doubled id.
    const qint64 planKey = qint64(teileID) * 2 + (full ? 1 : 0);
    auto plan = c.valuePlans.constFind(planKey);
    if (plan == c.valuePlans.constEnd()) {
        // Which value each symbol takes, worked out once per part.
        const QString list = full ? MakeSymList(m_parts.get()) : m_parts->m_Felder;
        const QString fieldsID = QString::number(m_parts->m_FieldsID);
        QVector<SCatValueSource> sources;
        // The index here becomes src.kind and is the case number in the switch below, so the order
        // must match it.
        static const QStringList fixed = {QStringLiteral("pid"), QStringLiteral("mat"), QStringLiteral("dicke"),
                                          QStringLiteral("iso"), QStringLiteral("lbn"), QStringLiteral("dhk"),
                                          QStringLiteral("dsn"), QStringLiteral("pcs"), QStringLiteral("grp"),
                                          QStringLiteral("area")};
        for (const QString& raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString n = raw.trimmed().toLower();
            SCatValueSource src;
            src.kind = int(fixed.indexOf(n));
            if (src.kind < 0) {
                int pos = FieldColumn(fieldsID, n);
                if (pos < 0)
                    pos = FieldColumn(QStringLiteral("*"), n);
                // A field at position 3 is read from column "m3". A symbol without a position
                // takes the column of its own name with "id" added.
                src.column = pos > 0 ? QStringLiteral("m%1").arg(pos) : n + QStringLiteral("id");
            }
            sources << src;
        }
        // insert returns an iterator to the new entry, so the loop below works the same for a new
        // and a cached plan.
        plan = c.valuePlans.insert(planKey, sources);
    }
    // Each value as its text and as the number SetVars reads from that text. No text here holds
    // a list separator or a blank, so the numbers are those of the joined list.
    static const QString kTeileID = QStringLiteral("teileid"), kThickness = QStringLiteral("thickness"),
                         kIsolierID = QStringLiteral("isolierid"), kAmount = QStringLiteral("amount"),
                         kAbrechTyp = QStringLiteral("abrechtyp"), kArea = QStringLiteral("area");
    auto whole = [&](qint64 v) {
        pieces << QString::number(v);
        numbers << double(v);   // the text of a whole number reads back as it
    };
    auto text = [&](const QString& t) {
        pieces << t;
        numbers << NumberValue(t);
    };
    // 0.8 becomes "0.80". The number is read back from that text, so both lists carry the same
    // rounded value.
    auto twoOf = [&](const QString& col) { text(QString::number(row.columns.value(col).toDouble(), 'f', 2)); };
    for (const SCatValueSource& src : plan.value()) {
        switch (src.kind) {
        case 0: whole(DbWholeValue(row.columns.value(kTeileID))); break;
        case 1: whole(row.materialID); break;
        case 2: twoOf(kThickness); break;
        case 3: whole(DbWholeValue(row.columns.value(kIsolierID))); break;
        case 4: whole(row.leitblechID); break;
        case 5: whole(row.dichtheitsklassenID); break;
        case 6: whole(row.druckStufeID); break;
        case 7: whole(DbWholeValue(row.columns.value(kAmount))); break;
        case 8: whole(DbWholeValue(row.columns.value(kAbrechTyp))); break;
        case 9: twoOf(kArea); break;
        default: {
            const QString t = StoredMeasure(row.columns.value(src.column));
            // The text is already known to be a plain whole number, so it is converted directly
            // without NumberValue.
            if (IsShortestInteger(t)) {
                pieces << t;
                numbers << double(t.toLongLong());
            } else {
                text(t);
            }
            break;
        }
        }
    }
    return true;
}

// Finds the price of a stored invoice row. An insulation row takes the price of its insulation
// record; other rows run the part's price script with the row's stored values. False with a price
// of 0 means that no price could be found.
bool CCatalog::CalcPrice(int aufmassID, qint64 rowID, double& price, QString& text)
try {
    CATALOG_CALL;
    price = 0;
    text.clear();
    if (!IsOpen() || !g_bInvoiceDB || !m_storedRows)
        return false;
    CStoredRow row;
    if (!m_storedRows->GetRow(rowID, row))
        return false;
    const long teileID = long(row.Value(QStringLiteral("TeileID")).toLongLong());
    if (row.Value(QStringLiteral("SumType")).toLongLong() == SUM_INSULATION) {
        const int iso = int(row.Value(QStringLiteral("IsolierID")).toLongLong());
        if (!m_isolier || !m_isolier->FindInsulation(iso))
            return false;
        price = m_isolier->m_UnitPrice;
        return true;
    }
    // The result is not needed: without a type the macro name stays empty and the price script is
    // run with that.
    SelectAufmass(aufmassID);
    const SCatAufmass* a = CurrentAufmass();
    const QString macro = a ? a->makro : QString();
    if (!m_parts || !FindPartCached(teileID))
        return false;
    QStringList pieces;
    QVector<double> numbers;
    // The full list is asked for, because the numbers are matched by position with the part's
    // symbols in SetVars below.
    StoredValues(row, teileID, true, pieces, numbers);
    try {
        CFormulaRunner& runner = RunnerFor(teileID, true);
        // Same order as in PrepareRunner, but the values come from the stored row instead of
        // m_values.
        runner.ResetRun();
        ApplyGlobals(runner.m_Engine.GetEval());
        runner.m_Engine.GetEval().SetVars(PartSymbols(m_parts.get()).symbols, numbers.constData(), int(numbers.size()));
        // When the script does not run the type's macro, it is run with an empty name, so a part
        // can have one price for all types.
        if (!runner.Run(macro, false))
            runner.Run(QString(), false);
        QString t;
        double p = 0;
        runner.m_Engine.GetReturnValue(p, t);
        price = p;
        text = t;
        return true;
    } catch (CScriptError& e) {
        // The invoice goes on with a price of 0; the failure is shown with the part.
        e.m_nSource = 155;
        // Puts the alias in front so that the message names the part it belongs to.
        e.m_sError = GetAliasID(teileID, false) + QStringLiteral(": ") + e.m_sError;
        ReportError(e);
        price = 0;
        text.clear();
        return false;
    }
} CATALOG_FAILED(price = 0; text.clear(); return false)

bool CCatalog::CalcAccessory(CAccessorySet& row, double& amount, QString& text)
try {
    CATALOG_CALL;
    amount = 0;
    if (!m_parts || !FindPartCached(row.m_TeileID))
        return false;
    try {
        CRowEval lease(*this);
        CEval& eval = *lease;
        FillContext(eval, m_parts.get(), m_values, true);
        // An accessory without a condition applies.
        int condition = 1;
        if (!row.m_Condition.trimmed().isEmpty())
            eval.EvaluateInt(row.m_Condition, condition);
        double value = 0;
        // Evaluated before the condition is looked at, so an error in the formula reaches the
        // caller even for an accessory that does not apply.
        eval.Evaluate(row.m_Amount_Formula, value);
        if (condition != 0)
            amount = value;
        return true;
    } catch (const CScriptError& e) {
        // The error is handed back as text for the caller to show, not passed to ReportError.
        text = e.GetErrorText();
        return false;
    }
} CATALOG_FAILED(amount = 0; text = m_sDamage; return false)

void CCatalog::CalcCategory(long teileID, QString& text)
try {
    CATALOG_CALL;
    text.clear();
    if (!m_parts || !FindPartCached(teileID) || m_parts->m_Category.isEmpty())
        return;
    // text is both input and output of the next call: the template goes in and the expanded
    // category comes out.
    text = m_parts->m_Category;
    EvalMacroExpr(teileID, text);
} CATALOG_FAILED(text.clear(); return)

void CCatalog::EvalMacroExpr(long teileID, QString& text)
try {
    CATALOG_CALL;
    if (!m_parts || !FindPartCached(teileID))
        return;
    CRowEval lease(*this);
    CEval& eval = *lease;
    FillContext(eval, m_parts.get(), m_values, true);
    // The values are put in first, so the text macros are expanded on the finished text. If the
    // part is not found, text is left as it came.
    text = eval.FormatValues(text);
    text = ExpandTextMacros(text, nullptr);
} CATALOG_FAILED(return)

bool CCatalog::EvalUserSymbol(const QString& expression, long& result)
try {
    CATALOG_CALL;
    CRowEval lease(*this);
    CEval& eval = *lease;
    // No part id is given, so the expression sees the part m_parts stands on. Without a current
    // record it has the globals alone.
    if (m_parts && m_parts->IsOpen() && !m_parts->IsBOF() && !m_parts->IsEOF())
        FillContext(eval, m_parts.get(), m_values, true);
    else
        ApplyGlobals(eval);
    // EvaluateInt fills an int, so the result goes through a local before it is widened to long.
    int value = 0;
    const bool ok = eval.EvaluateInt(expression, value);
    result = value;
    return ok;
} CATALOG_FAILED(result = 0; return false)
