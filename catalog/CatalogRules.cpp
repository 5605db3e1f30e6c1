// Rules, sheet thickness and frames: the sides of a part's ends, the rule rows that apply to
// them, the sheet thicknesses of a material and the copying of an end's sizes to an end piece.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include <algorithm>
#include <cstring>
#include <cmath>

namespace {

// Works out, from a part's stored expressions and a row's values, how long the sides of its ends
// are, and from those the sheet thickness and frames that the rules prescribe. A calculation
// borrows an evaluator, fills it with global constants and row values, evaluates the sides and
// looks up the first rule row that reaches them; the thickness found is then matched to the
// material's sheets. Rules, sheets, bookmarks, symbols and parsed values are held in one cache
// object that is created on demand. SetRules has to choose the current rules before calculations
// can use them. The part record set is shared, so a lookup moves it for everyone.
QStringList SplitExpressions(const QString& text)
{
    CTokenizer t(text);
    t.Tokenize();
    return t.m_Tokens;
}

// The first rule row that reaches a side; null when none does.
const SCatRule* RuleFor(const QVector<SCatRule>* rules, long side)
{
    if (!rules)
        return nullptr;
    for (const SCatRule& r : *rules)
        if (r.bisLaenge >= side)
            return &r;
    return nullptr;
}

// The rows come in ascending order of BisLaenge, on which RuleFor depends: the first row that is
// long enough is then also the tightest. `where` goes into the SQL as text, so values belong in
// params. The result may be empty but is not null.
std::shared_ptr<QVector<SCatRule>> ReadRules(CDbConnection& db, const QString& where, const QVariantList& params)
{
    auto rows = std::make_shared<QVector<SCatRule>>();
    const CDbRows r = db.Select(QStringLiteral("SELECT BisLaenge, Dicke, VerbindID FROM Regeln WHERE ") + where
                                    + QStringLiteral(" ORDER BY BisLaenge, rowid"),
                                params);
    for (int i = 0; i < r.Count(); ++i)
        rows->append({int(r.Value(i, 0).toLongLong()), r.Value(i, 1).toDouble(), int(r.Value(i, 2).toLongLong())});
    return rows;
}

} // namespace

// Creates the caches on first use. References and pointers into them die when m_caches is
// replaced, so fetch them anew rather than storing them.
CCatalogCaches& CCatalog::Caches()
{
    if (!m_caches)
        m_caches = std::make_unique<CCatalogCaches>();
    return *m_caches;
}

namespace {

// The set on the row whose key() is `id`: where it stands, else at the bookmark kept for the id
// (kept(): the bookmarks, null while the caches are not valid), else found by find(), whose row
// is then kept.
template <class Kept, class Key, class Find>
bool FindKept(CDbRecordset& set, Kept kept, long id, Key key, Find find)
{
    // Rows are often asked for several times running, so the current position is tested before
    // anything is searched.
    if (!set.IsBOF() && !set.IsEOF() && key() == id)
        return true;
    QHash<long, qint64>* marks = kept();
    if (marks) {
        const auto hit = marks->constFind(id);
        if (hit != marks->constEnd()) {
            try {
                set.SetBookmark(hit.value());
                // The key is compared again after the jump, because a bookmark may by now lead to
                // another row. One that fails is removed, and the search below stores a new one.
                if (!set.IsBOF() && !set.IsEOF() && key() == id)
                    return true;
            } catch (const CDbException&) {
                // A stale bookmark: the search below finds the row, or reports it missing.
            }
            marks->remove(id);
        }
    }
    // A missing row is not remembered, so asking for it again searches again.
    if (!find())
        return false;
    if (marks)
        marks->insert(id, set.GetBookmark());
    return true;
}

} // namespace

// Success leaves m_parts on the part's row, and callers read its members directly afterwards.
// While the caches are not valid no bookmark is used or stored, but the search still works.
bool CCatalog::FindPartCached(long teileID)
{
    if (!m_parts || !m_parts->IsOpen())
        return false;
    CPartInfo& parts = *m_parts;
    return FindKept(parts, [this] { return CachesValid() ? &Caches().partBookmarks : nullptr; }, teileID,
                    [&parts] { return long(parts.m_TeileID); }, [&parts, teileID] { return parts.FindPart(teileID); });
}

// Does for frames what FindPartCached does for parts: on success m_frames stands on the frame's
// row.
bool CCatalog::FindFrameCached(int verbindID)
{
    if (!m_frames || !m_frames->IsOpen())
        return false;
    CFramesSet& frames = *m_frames;
    return FindKept(frames, [this] { return CachesValid() ? &Caches().frameBookmarks : nullptr; }, verbindID,
                    [&frames] { return long(frames.m_VerbindID); }, [&frames, verbindID] { return frames.FindFrame(verbindID); });
}

// Sets Version and then runs the catalogue's global statements in the evaluator. Version comes
// first so that the statements can use it; with a closed catalogue it is all that gets set.
void CCatalog::ApplyGlobals(CEval& eval)
{
    eval.SetVar(QStringLiteral("Version"), 1.109);
    if (!IsOpen())
        return;
    CCatalogCaches& c = Caches();
    // The statements are read once per cache object. The flag is set after the query, so a query
    // that throws is repeated on the next call, while a missing language column counts as read
    // with no statements.
    if (!c.globalsRead) {
        const QString col = LangColumn("Konstanten", "Wert", QString());
        if (!col.isEmpty()) {
            const CDbRows rows = m_db->Select(
                QStringLiteral("SELECT %1 FROM Konstanten WHERE Konstante = ? ORDER BY rowid").arg(col),
                {QStringLiteral("Global Script Variable")});
            for (int i = 0; i < rows.Count(); ++i)
                c.globals << rows.Value(i, 0).toString();
        }
        c.globalsRead = true;
    }
    for (const QString& statement : std::as_const(c.globals)) {
        try {
            eval.Execute(statement);
        } catch (const CScriptError&) {
            // A faulty constant does not keep the others out.
        }
    }
}

// globalsFirst decides which side is applied last. When true, the row's values are set after the
// constants; when false, the constants run after the values and can compute with them.
void CCatalog::FillContext(CEval& eval, CPartInfo* part, const QString& values, bool globalsFirst)
{
    if (globalsFirst)
        ApplyGlobals(eval);
    const SCatRowValues& row = RowValues(part, values);
    eval.SetVars(row.symbols, row.numbers.constData(), int(row.numbers.size()));
    if (!globalsFirst)
        ApplyGlobals(eval);
}

namespace {

// An exact comparison that, unlike QString's ==, tells a null text from an empty one. Texts
// sharing the same buffer, the usual case for cached copies, are recognised by pointer without
// comparing characters.
bool SameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.isNull() == b.isNull()
           && (a.constData() == b.constData()
               || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0);
}

} // namespace

const SCatPartSymbols& CCatalog::PartSymbols(CPartInfo* part)
{
    static const SCatPartSymbols none;
    // Without a current row there is no id to file an entry under, so a shared entry with no
    // symbols and no expressions is returned.
    if (!part || !part->IsOpen() || part->IsBOF() || part->IsEOF())
        return none;
    SCatPartSymbols& entry = Caches().partSymbols[long(part->m_TeileID)];
    // The part's columns as read now decide: a part changed elsewhere is read again.
    if (entry.symbols.isNull() || !SameText(entry.felder, part->m_Felder)
        || !SameText(entry.verbindungen, part->m_Verbindungen) || !SameText(entry.anschluesse, part->m_Anschluesse)) {
        entry.felder = part->m_Felder;
        entry.verbindungen = part->m_Verbindungen;
        entry.anschluesse = part->m_Anschluesse;
        entry.symbols = MakeSymList(part);
        // A null symbol list marks an entry not yet filled. An empty but non-null text is stored
        // for a part without symbols, or its entry would be rebuilt on every call.
        if (entry.symbols.isNull())
            entry.symbols = QStringLiteral("");
        entry.exprs = SplitExpressions(part->m_Anschluesse);
    }
    return entry;
}

// Keeps the parsed numbers of the last two combinations of symbols and values, which saves parsing
// when calculations alternate between two rows. The reference points into one of these slots and a
// later call can overwrite it, so use it at once.
const SCatRowValues& CCatalog::RowValues(CPartInfo* part, const QString& values)
{
    const QString& symbols = PartSymbols(part).symbols;
    CCatalogCaches& c = Caches();
    for (SCatRowValues& row : c.rowValues)
        if (SameText(row.symbols, symbols) && SameText(row.values, values))
            return row;
    SCatRowValues& row = c.rowValues[c.nextRowValues];
    // The slots are replaced in turn, 0, 1, 0 and so on, whichever was used last.
    c.nextRowValues = (c.nextRowValues + 1) % 2;
    row.symbols = symbols;
    row.values = values;
    CEval::ValueNumbers(values, row.numbers);
    // The slot's earlier checks belonged to other values and must not be taken for this row's.
    row.checksRead = false;
    return row;
}

// Borrows an evaluator from the catalogue's pool or makes a new one. A used one is cleared of
// variables and of the negative-angle setting, so that nothing from the previous calculation leaks
// into this one.
CCatalog::CRowEval::CRowEval(CCatalog& catalog) : m_catalog(catalog)
{
    if (!catalog.m_freeEvals.empty()) {
        m_eval = std::move(catalog.m_freeEvals.back());
        catalog.m_freeEvals.pop_back();
        m_eval->ClearVars();
        m_eval->SetNegativeAngles(false);
    } else {
        m_eval = std::make_unique<CEval>();
    }
}

// Gives the evaluator back at the end of the scope, also when an exception leaves it. Until then
// it is out of the pool, so a nested calculation gets another one. The catalogue must outlive the
// lease.
CCatalog::CRowEval::~CRowEval()
{
    // A few are kept: calculations nest only a little.
    if (m_catalog.m_freeEvals.size() < 4)
        m_catalog.m_freeEvals.push_back(std::move(m_eval));
}

// The number of size expressions an end takes from the part's list, two for E and one for R. Any
// other letter takes none here, whereas CalcSidesIn counts it as one.
int CCatalog::ConnectionExprCount(QChar letter)
{
    switch (letter.unicode()) {
    case 'E': case 'e': return 2;
    case 'R': case 'r': return 1;
    default: return 0;
    }
}

// Adds up the expressions of the ends before `end`: for letters ERE, end 2 starts at 2 + 1 = 3. An
// end past the last letter gives the total.
int CCatalog::ConnectionExprIndex(const QString& letters, int end)
{
    int index = 0;
    for (int i = 0; i < end && i < letters.size(); ++i)
        index += ConnectionExprCount(letters[i]);
    return index;
}

// LONG_MIN means the letter has no default frame, which keeps it apart from whatever id
// GetDefaultID returns. Only capital E and R have one.
long CCatalog::DefaultFrameOf(QChar letter)
{
    if (letter == QLatin1Char('E'))
        return GetDefaultID(QStringLiteral("Rahmen_Eckig"));
    if (letter == QLatin1Char('R'))
        return GetDefaultID(QStringLiteral("Rahmen_Rund"));
    return LONG_MIN;
}

void CCatalog::SetRules(int aufmassID, int druckstufeID, int dichtheitsklassenID)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return;
    // A negative aufmassID leaves the current selection alone, and a negative druckstufeID
    // likewise keeps the current rules, so either can be changed without the other.
    if (aufmassID >= 0)
        SelectAufmass(aufmassID);
    if (druckstufeID < 0)
        return;
    // The old choice is dropped before the lookup, so a failure below cannot leave rules of the
    // previous pressure stage in force.
    m_rules.reset();
    m_haveCurRules = false;
    m_curDruck = druckstufeID;
    m_curDhk = dichtheitsklassenID;
    if (!m_druck || !m_druck->FindFirst(QStringLiteral("DruckstufeID = ?"), {druckstufeID})) {
        // With -1 here CurrentRuleRows returns null, so an unknown id means no current rules.
        m_curDruck = -1;
        return;
    }
    // CurrentRuleRows works from m_curDruck and m_curDhk, so both must be set before this call.
    m_haveCurRules = CurrentRuleRows() != nullptr;
    if (m_haveCurRules) {
        // The record set stays for the callers that read the current rules themselves.
        auto set = std::make_unique<CRulesSet>(m_db.get());
        set->m_strFilter = QStringLiteral("DruckstufeID = ? AND DichtheitsklassenID = ?");
        set->m_params = {druckstufeID, dichtheitsklassenID};
        set->Open();
        // The same fallback as in CurrentRuleRows: without rows for the tightness class, those of
        // class 0 apply. Change both together, or the record set and the cached rows will differ.
        if (set->IsEOF()) {
            set->m_params = {druckstufeID, 0};
            set->Requery();
        }
        m_rules = std::move(set);
    }
} CATALOG_FAILED(m_rules.reset(); m_haveCurRules = false; m_curDruck = -1; return)

const QVector<SCatRule>* CCatalog::CurrentRuleRows()
{
    if (m_curDruck < 0 || !IsOpen())
        return nullptr;
    CCatalogCaches& c = Caches();
    // The pressure stage fills the upper 32 bits and the tightness class the lower: 3 and 2 give 3
    // * 2^32 + 2 = 12884901890. The cast to quint32 keeps a negative class from spreading into the
    // upper half.
    const quint64 key = (quint64(quint32(m_curDruck)) << 32) | quint32(m_curDhk);
    auto it = c.rules.constFind(key);
    if (it != c.rules.constEnd())
        return it.value().get();
    // Read again after the caches were dropped: the current rules stay what SetRules chose.
    auto rows = ReadRules(*m_db, QStringLiteral("DruckstufeID = ? AND DichtheitsklassenID = ?"), {m_curDruck, m_curDhk});
    if (rows->isEmpty())
        rows = ReadRules(*m_db, QStringLiteral("DruckstufeID = ? AND DichtheitsklassenID = 0"), {m_curDruck});
    // Null tells callers that there are no rules. Stage 0 keeps its empty list instead, so it
    // counts as a rule set in which no row reaches any side.
    if (rows->isEmpty() && m_curDruck > 0)
        rows.reset();
    // Null is stored too, so a combination without rules is not queried again. The key holds the
    // class asked for, even when the rows are those of class 0. The cache owns the rows; callers
    // get a plain pointer.
    c.rules.insert(key, rows);
    return rows.get();
}

// Returns the longest side, or -1 if an expression fails, with one entry in sides for each of the
// first three ends. This version prepares its own evaluator; CalcSidesIn expects one already
// filled for the same part.
int CCatalog::CalcSides(CPartInfo* part, const QString& values, long sides[3])
{
    sides[0] = sides[1] = sides[2] = 0;
    if (!part)
        return -1;
    CRowEval lease(*this);
    CEval& eval = *lease;
    try {
        FillContext(eval, part, values, true);
    } catch (const CScriptError& e) {
        ReportError(FormatStr(10129, e.GetErrorText()));
        return -1;
    }
    return CalcSidesIn(eval, part, sides);
}

// A side is the largest of its end's expressions. With letters RE, expressions d, a, b and the
// values 200, 400, 300, the sides become 200, 400, 0 and the result is 400.
int CCatalog::CalcSidesIn(CEval& eval, CPartInfo* part, long sides[3])
{
    sides[0] = sides[1] = sides[2] = 0;
    try {
        const QStringList exprs = PartSymbols(part).exprs;
        const QString letters = part->m_Verbindungen;
        // One slot per end V1 to V3; further ends are not evaluated. Unlike the end-size lookups,
        // the sides read one expression for an end of any other letter, so the ends after it read
        // the expressions after that one.
        int first = 0;
        for (int i = 0; i < letters.size() && i < 3; ++i) {
            const int count = std::max(1, ConnectionExprCount(letters[i]));
            long side = 0;
            for (int k = 0; k < count; ++k) {
                // Too few expressions count as a script error, which the handler below reports
                // like a failed evaluation.
                if (first + k >= exprs.size())
                    throw CScriptError(QStringLiteral("Missing size expression of end %1").arg(i + 1));
                int size = 0;
                eval.EvaluateInt(exprs[first + k], size);
                // side starts at 0, so a negative size counts as 0 and cannot be mistaken for the
                // -1 of a failure.
                side = std::max<long>(side, size);
            }
            first += count;
            sides[i] = side;
        }
        return int(std::max({sides[0], sides[1], sides[2]}));
    } catch (const CScriptError& e) {
        ReportError(FormatStr(10129, e.GetErrorText()));
        // Sides already worked out are cleared as well, so a failure does not hand back half a
        // result.
        sides[0] = sides[1] = sides[2] = 0;
        return -1;
    }
}

int CCatalog::CalcLargestSide(CPartInfo* part, const QString& values)
{
    long sides[3];
    return CalcSides(part, values, sides);
}

// Fills in the thickness and a comma-separated frame list with one entry per end. The result says
// whether a rule set was used, not whether a thickness was found: true with thickness 0 is
// possible when no row reaches the longest side.
bool CCatalog::CalcRules(CPartInfo* part, const QString& values, double& thickness, QString& frames)
{
    thickness = 0;
    frames.clear();
    if (!part)
        return false;
    long sides[3];
    const int largest = CalcSides(part, values, sides);
    const QString letters = part->m_Verbindungen;
    const int gauge = part->m_CalcGauge;

    CCatalogCaches& c = Caches();
    if (!c.specialRulesRead) {
        // Set before the queries, so a failing read is not repeated for every part. Without rows
        // the pointers keep their initial state, and the tests of `set` below deal with that.
        c.specialRulesRead = true;
        for (auto [slot, prop] : {std::pair{&c.roundRules, "Druckstufe_Rund"}, std::pair{&c.pipeRules, "Druckstufe_Rohr"}}) {
            auto rows = ReadRules(*m_db, QStringLiteral("DruckstufeID = ?"), {qlonglong(GetDefaultID(QLatin1String(prop)))});
            if (!rows->isEmpty())
                *slot = rows;
        }
    }
    // m_haveCurRules remembers whether SetRules found any rules; the rows themselves come through
    // the cache, which reads them again if it was dropped.
    auto current = [&]() -> const QVector<SCatRule>* { return m_haveCurRules ? CurrentRuleRows() : nullptr; };
    const QVector<SCatRule>* set = nullptr;
    if (gauge == 2)
        set = current();
    else if (gauge == 3)
        set = c.pipeRules.get();
    else if (gauge == 4)
        set = c.roundRules.get();

    auto defaultEntry = [&](QChar letter) {
        const long id = DefaultFrameOf(letter);
        return id == LONG_MIN ? QStringLiteral("x") : QString::number(id);
    };
    auto defaultFrames = [&]() {
        QStringList list;
        for (int i = 0; i < letters.size(); ++i)
            list << (i < 3 ? defaultEntry(letters[i]) : QStringLiteral("x"));
        return list.join(QLatin1Char(','));
    };
    // Without a rule set an end of another letter gets an empty entry, not "x": it keeps its
    // place in the list, and no frame is put there.
    auto framesWithoutRules = [&]() {
        QStringList list;
        for (int i = 0; i < letters.size(); ++i) {
            const long id = DefaultFrameOf(letters[i]);
            list << (id == LONG_MIN ? QString() : QString::number(id));
        }
        return list.join(QLatin1Char(','));
    };

    // A failed side calculation gives no rule: thickness 0 and the default frames.
    if (largest < 0) {
        frames = defaultFrames();
        return false;
    }

    bool used = false;
    if (set) {
        used = true;
        QStringList list;
        for (int i = 0; i < letters.size(); ++i) {
            const QChar l = letters[i];
            // Only the first three ends have a side to look up, and only E and R can take a frame.
            if (i >= 3 || (l != QLatin1Char('E') && l != QLatin1Char('R'))) {
                list << QStringLiteral("x");
                continue;
            }
            // Each end is looked up with its own side, while the thickness further down goes by
            // the longest. Only E ends take the rule's frame under gauge 2 and only R ends under 3
            // and 4: with letters ER and gauge 2, the R end gets its default.
            const SCatRule* row = RuleFor(set, sides[i]);
            // An end beyond every rule row keeps its place with the default frame.
            if (!row)
                list << defaultEntry(l);
            else if (l == QLatin1Char('E'))
                list << (gauge == 2 ? QString::number(row->verbindID) : defaultEntry(l));
            else
                list << (gauge == 3 || gauge == 4 ? QString::number(row->verbindID) : defaultEntry(l));
        }
        frames = list.join(QLatin1Char(','));
    } else {
        // No set belongs to the gauge, or the set is missing. The frames then come from the
        // defaults, but the current rules, if there are any, still supply the thickness.
        frames = framesWithoutRules();
        set = current();
        used = set != nullptr;
    }

    if (set) {
        try {
            const SCatRule* row = RuleFor(set, largest);
            if (row) {
                double t = row->dicke;
                CRowEval lease(*this);
                CEval& eval = *lease;
                // Only the row's values are set, without the global constants, because the
                // material is the one thing read from them.
                const SCatRowValues& parsed = RowValues(part, values);
                eval.SetVars(parsed.symbols, parsed.numbers.constData(), int(parsed.numbers.size()));
                int material = 0;
                eval.EvaluateInt(QStringLiteral("mat"), material);
                // Moves the rule's thickness up to a sheet the material has. The result is not
                // needed: if no sheet is thick enough, t keeps the rule's own value.
                CheckThickness(material, &t, true);
                thickness = t;
            }
        } catch (const CScriptError&) {
            // A failure costs only the thickness; the frames found above remain valid.
            thickness = 0;
        } catch (const CDbException&) {
            thickness = 0;
        }
    }
    // A lone end of another letter gives an empty text without rules, which could not be told from
    // no list at all; it becomes "x" here.
    if (frames.isEmpty())
        frames = defaultFrames();
    return used;
}

// Returns 1 when a rule set was used, 0 when there was none or the part is unknown, and -1 when
// the part's gauge is 0 and it takes no part in the rules. The sides are computed from m_values.
int CCatalog::CalcUserRules(long teileID, double& thickness, QString& frames)
try {
    CATALOG_CALL;
    thickness = 0;
    frames.clear();
    if (teileID < 0 || !m_parts || !FindPartCached(teileID))
        return 0;
    if (m_parts->m_CalcGauge == 0)
        return -1;
    return CalcRules(m_parts.get(), m_values, thickness, frames) ? 1 : 0;
} CATALOG_FAILED(thickness = 0; frames.clear(); return 0)

bool CCatalog::CanCalcThickness(int teileID)
try {
    CATALOG_CALL;
    if (teileID < 0 || !m_parts || !FindPartCached(teileID))
        return false;
    return m_parts->m_CalcGauge > 0;
} CATALOG_FAILED(return false)

const QVector<SCatSheet>& CatalogSheetsOf(CCatalogCaches& c, CDbConnection& db, int materialID)
{
    // A material without sheets is cached as an empty list, so it is queried once. The reference
    // points into the cache; finish with it before looking up another material.
    auto it = c.sheets.find(materialID);
    if (it != c.sheets.end())
        return it.value();
    QVector<SCatSheet> list;
    // The left join keeps sheets whose seam is missing. Their FalzID comes back null, which is
    // what hasSeam records. Callers rely on the ascending thickness when they take the first
    // match.
    const CDbRows r = db.Select(
        QStringLiteral("SELECT b.Blechdicke, b.Falzart, f.FalzID, f.Bord, f.Falz, f.Ausklinkung_Bord, "
                       "f.Ausklinkung_Falz, f.xDicke FROM Blechdicken b LEFT JOIN Falze f ON b.Falzart = f.FalzID "
                       "WHERE b.MaterialID = ? ORDER BY b.Blechdicke, b.rowid"),
        {materialID});
    for (int i = 0; i < r.Count(); ++i) {
        SCatSheet s;
        // Thicknesses are kept in single precision; two decimals are what the lists mean.
        s.thickness = std::round(r.Value(i, 0).toDouble() * 10000.0) / 10000.0;
        s.falzArt = int(r.Value(i, 1).toLongLong());
        s.hasSeam = !r.Value(i, 2).isNull();
        s.bord = r.Value(i, 3).toDouble();
        s.falz = r.Value(i, 4).toDouble();
        s.notchBord = int(r.Value(i, 5).toLongLong());
        s.notchFalz = int(r.Value(i, 6).toLongLong());
        s.xDicke = r.Value(i, 7).toLongLong() != 0;
        list.append(s);
    }
    return c.sheets.insert(materialID, list).value();
}

// Tells whether the material has a sheet within 0.05 of the thickness. A match leaves *thickness
// as it is, so 1.02 is accepted for a 1.0 sheet and stays 1.02. With next set, a value without a
// match is raised to the next sheet; if there is none, it stays and the result is false.
bool CCatalog::CheckThickness(int materialID, double* thickness, bool next)
try {
    CATALOG_CALL;
    if (!IsOpen() || !thickness)
        return false;
    const QVector<SCatSheet>& sheets = CatalogSheetsOf(Caches(), *m_db, materialID);
    for (const SCatSheet& s : sheets)
        if (std::fabs(s.thickness - *thickness) < 0.05)
            return true;
    if (!next)
        return false;
    // Rounds to hundredths and goes half a hundredth lower, so noise in the double cannot skip an
    // equal sheet. For 0.9 the limit is 0.895, and of sheets 0.75, 1.0 and 1.25 the 1.0 is taken.
    const double from = std::round(*thickness * 100.0) / 100.0 - 0.005;
    for (const SCatSheet& s : sheets) {
        if (s.thickness >= from) {
            *thickness = s.thickness;
            return true;
        }
    }
    return false;
} CATALOG_FAILED(return false)

void CCatalog::GetNextThickness(int materialID, double& thickness)
try {
    CATALOG_CALL;
    if (!IsOpen()) {
        thickness = 0;
        return;
    }
    // The same limit as in CheckThickness but without its 0.05 tolerance first: 1.02 gives a limit
    // of 1.015 and so moves on from a 1.0 sheet to 1.25. A value above all sheets is left
    // unchanged.
    const double from = std::round(thickness * 100.0) / 100.0 - 0.005;
    for (const SCatSheet& s : CatalogSheetsOf(Caches(), *m_db, materialID)) {
        if (s.thickness >= from) {
            thickness = s.thickness;
            return;
        }
    }
} CATALOG_FAILED(thickness = 0; return)

double CCatalog::GetNextLargerThickness(int materialID, double thickness)
try {
    CATALOG_CALL;
    if (!IsOpen())
        return 0;
    // The margin of 0.05 passes over the sheet that matches the thickness itself, so the result is
    // a different, thicker one. 0 means there is none, which GetMaxPlate tests for.
    for (const SCatSheet& s : CatalogSheetsOf(Caches(), *m_db, materialID))
        if (s.thickness > thickness + 0.05)
            return s.thickness;
    return 0;
} CATALOG_FAILED(return 0)

bool CCatalog::CheckRulesExist(const QString& kind, int id, bool& perPiece)
try {
    CATALOG_CALL;
    perPiece = false;
    if (!IsOpen() || id < 1)
        return false;
    try {
        if (kind.compare(QLatin1String("aufmass"), Qt::CaseInsensitive) == 0) {
            // This changes the catalogue's current selection, which CurrentAufmass then reads;
            // asking about an id is therefore not free of side effects.
            if (!SelectAufmass(id))
                return false;
            const SCatAufmass* a = CurrentAufmass();
            if (!a || a->makro.isEmpty())
                return false;
            perPiece = a->stueckpreise;
            return true;
        }
        // Counts rows of any tightness class. perPiece stays false, since only the other kind sets
        // it.
        if (kind.compare(QLatin1String("druckstufe"), Qt::CaseInsensitive) == 0)
            return m_db->SelectValue(QStringLiteral("SELECT count(*) FROM Regeln WHERE DruckstufeID = ?"), {id}).toLongLong() > 0;
    } catch (const CDbException&) {
        // A lookup: no rules found is its answer; the command that asked goes on and reports its own failure.
    }
    return false;
} CATALOG_FAILED(perPiece = false; return false)

int CCatalog::GetMaterialID(int druckstufeID)
try {
    CATALOG_CALL;
    if (!m_druck || !m_druck->IsOpen())
        return -1;
    // Moves m_druck, the same record set SetRules searches, so its position does not survive this
    // call.
    if (!m_druck->FindFirst(QStringLiteral("DruckstufeID = ?"), {druckstufeID}))
        return -1;
    return m_druck->m_MaterialID;
} CATALOG_FAILED(return -1)

double CCatalog::GetWeight(int materialID)
try {
    CATALOG_CALL;
    if (!m_material || !m_material->IsOpen())
        return 0;
    // Searches only when the set is not already on the material, which spares a query when rows of
    // one material follow each other.
    if (m_material->IsBOF() || m_material->IsEOF() || m_material->m_MaterialID != materialID)
        if (!m_material->FindFirst(QStringLiteral("MaterialID = ?"), {materialID}))
            return 0;
    return m_material->m_Weight;
} CATALOG_FAILED(return 0)

double CCatalog::GetDensity(int materialID)
{
    // PlateWeight divides by 1e6 itself, so a value from here passed to it would be divided twice.
    return GetWeight(materialID) / 1e6;
}

// Lengths are in mm and density is per dm³: 7.85 * 1 * 1000 * 2000 / 1e6 gives 15.7.
double CCatalog::PlateWeight(double density, double thickness, double length, double width)
{
    return density * thickness * length * width / 1e6;   // mm³ to dm³
}

// Pairs the size expressions of an end piece's first end with the evaluated sizes of the source
// part's end it is attached to. A piece with a and b on an end of 400 by 300 gives "a,400,b,300";
// a round one gives a single pair. Any failure gives an empty text.
QString CCatalog::GetFrameSizes(int teileID, int sourceTeileID, const QString& values, int* end, int* frame)
try {
    CATALOG_CALL;
    try {
        if (!m_parts || !FindPartCached(teileID))
            return QString();
        // Both parts are read through the one shared m_parts, so the piece's data is copied before
        // the set moves to the source.
        const QString pieceLetters = m_parts->m_Verbindungen;
        const QStringList pieceExprs = SplitExpressions(m_parts->m_Anschluesse);
        if (!FindPartCached(sourceTeileID)) {
            FindPartCached(teileID);
            return QString();
        }
        CRowEval lease(*this);
        CEval& eval = *lease;
        FillContext(eval, m_parts.get(), values, true);
        const QString letters = m_parts->m_Verbindungen;
        const QStringList exprs = SplitExpressions(m_parts->m_Anschluesse);
        // Everything needed from the source is now copied or in the evaluator, so the set goes
        // back to the piece, where the caller expects it.
        FindPartCached(teileID);
        if (pieceLetters.isEmpty())
            return QString();

        const QChar want = pieceLetters[0].toUpper();
        int matches = 0, matched = -1;
        // Starts at 1, so the source's first end is never matched. The first match is kept in case
        // it turns out to be the only one.
        for (int i = 1; i < letters.size(); ++i) {
            if (letters[i] == want) {
                ++matches;
                if (matched < 0)
                    matched = i;
            }
        }
        if (matches == 0)
            return QString();
        int e = -1;
        // An end given by the caller is used without comparing its letter. Otherwise a single
        // match is taken, and the user is asked only when there are several.
        if (end && *end >= 0)
            e = *end;
        else if (matches == 1)
            e = matched;
        else {
            // Without a chooser the answer is 0, which counts as cancel.
            const int chosen = m_endChooser ? m_endChooser->ChooseEnd(teileID, sourceTeileID, letters) : 0;
            if (chosen <= 0)
                return QString();
            e = chosen;
        }
        if (e >= letters.size())
            return QString();
        // Written before the sizes are evaluated, so the caller may find an end set even though
        // the result is empty.
        if (end)
            *end = e;
        if (frame) {
            int v = 0;
            // The frame of end e is in the variable numbered from 1: end 1 reads V2.
            eval.EvaluateInt(QStringLiteral("V%1").arg(e + 1), v);
            *frame = v;
        }
        const int index = ConnectionExprIndex(letters, e);
        const int count = ConnectionExprCount(letters[e]);
        if (count == 0 || index >= exprs.size())
            return QString();
        double first = 0, second = 0;
        eval.Evaluate(exprs[index], first);
        QString result;
        if (pieceExprs.isEmpty())
            return QString();
        result = pieceExprs[0] + QLatin1Char(',') + QString::number(first, 'f', 0);
        if (count == 2) {
            // A two-sided end needs a second expression on both parts; half a pair list is not
            // returned.
            if (index + 1 >= exprs.size() || pieceExprs.size() < 2)
                return QString();
            eval.Evaluate(exprs[index + 1], second);
            result += QLatin1Char(',') + pieceExprs[1] + QLatin1Char(',') + QString::number(second, 'f', 0);
        }
        return result;
    } catch (...) {
        // Nothing is reported: to the caller a script or database error looks the same as no
        // matching end.
        return QString();
    }
} CATALOG_FAILED(return QString())
