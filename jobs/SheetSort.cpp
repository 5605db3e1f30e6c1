// Sorting and filtering the shown rows. Nothing is written: the rows are ordered in memory by the
// command's key, and a filter asks the jobs database which rows it keeps.
#include "jobs/UGSheet.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/SheetDialogs.h"
#include "jobs/SheetFilter.h"
#include "jobs/SheetTexts.h"
#include "platform/db/DbRecordset.h"
#include "jobs/JobCommandIds.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// One step of a row's sort key. Members a command does not set keep their defaults and compare
// equal, so CompareKeys serves all commands.
struct SSortKey {
    int group = 0;      // whole-number aliases and labels' prefixes come first
    qint64 number = 0;
    double value = 0;
    bool null = false;
    QString text;
};

// The first member that differs decides, in the order null, group, number, value, text. A null key
// comes ahead of any value. Within one group 9 comes before 10, which a comparison as text would
// turn round.
int CompareKeys(const SSortKey& a, const SSortKey& b)
{
    if (a.null != b.null)
        return a.null ? -1 : 1;
    if (a.group != b.group)
        return a.group < b.group ? -1 : 1;
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    if (a.value != b.value)
        return a.value < b.value ? -1 : 1;
    return a.text.compare(b.text);
}

// A null converts to 0 here, and the null flag is what keeps it apart from a real 0.
SSortKey NumberKey(const QVariant& v)
{
    SSortKey k;
    k.null = v.isNull();
    k.value = v.toDouble();
    return k;
}

} // namespace

// Splits at the last run of digits; what follows that run is dropped. "W3-07" gives "W3-" and 7,
// "A12b" gives "A" and 12, so "A12b" and "A12c" tie.
void CUGSheet::SplitLabel(const QString& label, QString& prefix, qint64& number)
{
    int end = int(label.size()) - 1;
    while (end >= 0 && !label[end].isDigit())
        --end;
    // Without a digit, and for an empty label, the whole text is the prefix and the number is 0.
    if (end < 0) {
        prefix = label;
        number = 0;
        return;
    }
    int start = end;
    while (start > 0 && label[start - 1].isDigit())
        --start;
    prefix = label.left(start);
    bool ok = false;
    number = label.mid(start, end - start + 1).toLongLong(&ok);
    // A run too long for 64 bits, such as twenty nines, sorts at the end of its prefix.
    if (!ok)
        number = std::numeric_limits<qint64>::max();
}

// The rows returned still belong to the current sheet. ok turns false when the filter cannot be
// translated or its query fails, after the user was told; an empty list with ok true is a valid
// result.
QVector<CSheetRow*> CUGSheet::SortedFiltered(bool* ok)
{
    *ok = true;
    QVector<CSheetRow*> rows;
    // Choosing a filter hides the rows without a part even when its expression is blank and no
    // query runs.
    const bool ordered = m_pCurrent->sortCommand != ID_SORT_ENTRY_ORDER || m_pCurrent->filterIndex != 0;
    QSet<qint64> kept;
    const bool filtered = m_pCurrent->filterIndex != 0 && !m_pCurrent->filterExpression.trimmed().isEmpty();
    if (filtered) {
        const CSheetFilterSql sql = TranslateSheetFilter(m_pCurrent->filterExpression, m_pCurrent->FieldNames());
        if (!sql.IsValid()) {
            Ask(SheetText(10130, m_pCurrent->filterExpression, SheetText(60133, sql.reason)), 10131, MB_ICONWARNING);
            *ok = false;
            return rows;
        }
        try {
            // The brackets around the condition matter: AND binds tighter than OR, so an OR in the
            // filter would otherwise let in rows of other sheets. The sheet's ID is bound first
            // because its mark stands first.
            const CDbRows ids = Db().Select(QStringLiteral("SELECT RowID FROM Sheet_Data WHERE SheetID = ? AND (%1)").arg(sql.where),
                                            QVariantList{m_pCurrent->sheetId} + sql.values);
            for (const QVariantList& r : ids.rows)
                kept.insert(r.value(0).toLongLong());
        } catch (const CDbException& e) {
            Ask(SheetText(10130, m_pCurrent->filterExpression, e.Text()), 10131, MB_ICONWARNING);
            *ok = false;
            return rows;
        }
    }
    for (const auto& r : m_pCurrent->AllRows()) {
        // A null TeileID converts to 0 and is hidden as well.
        if (ordered && r->fields[SF_TEILEID].toLongLong() <= 0)
            continue;   // comment rows and unknown parts are hidden
        if (filtered && !kept.contains(r->rowId))
            continue;
        rows.append(r.get());
    }
    if (m_pCurrent->sortCommand == ID_SORT_ENTRY_ORDER)
        return rows;
    // The keys, worked out once per row.
    QHash<CSheetRow*, QVector<SSortKey>> keys;
    CCatalog& cat = GetCatalog();
    QHash<qint64, QString> aliases;
    QStringList prefixes;
    for (CSheetRow* r : rows) {
        QVector<SSortKey> k;
        switch (m_pCurrent->sortCommand) {
        case ID_SORT_PART: {
            const qint64 part = r->fields[SF_TEILEID].toLongLong();
            // Many rows can share a part, so each part's alias is looked up once.
            if (!aliases.contains(part))
                aliases.insert(part, cat.GetAliasID(long(part), false));
            const QString alias = aliases.value(part);
            SSortKey key;
            // Aliases made of digits alone sort as numbers ahead of all others: 7, 12, then "12a".
            // An empty alias counts as text.
            bool whole = !alias.isEmpty();
            for (QChar c : alias)
                whole = whole && c.isDigit();
            if (whole) {
                key.group = 0;
                key.number = alias.toLongLong();
            } else {
                key.group = 1;
                key.text = alias.toLower();
            }
            k << key;
            break;
        }
        case ID_SORT_LABEL: {
            QString prefix;
            qint64 number = 0;
            SplitLabel(CSheetSource::FieldText(*r, SF_LABEL), prefix, number);
            // Prefixes rank by where they first turn up in entry order, not by alphabet. Labels
            // B2, A1, B1 give B rank 0 and A rank 1, so the result is B1, B2, A1.
            int index = int(prefixes.indexOf(prefix));
            if (index < 0) {
                prefixes << prefix;
                index = int(prefixes.size()) - 1;
            }
            SSortKey key;
            key.group = index;
            key.number = number;
            k << key;
            break;
        }
        case ID_SORT_AREA: k << NumberKey(r->fields[SF_AREA]); break;
        case ID_SORT_THICKNESS: k << NumberKey(r->fields[SF_THICKNESS]); break;
        case ID_SORT_INSULATION: k << NumberKey(r->fields[SF_ISOLIERID]); break;
        // Two keys: the units compared as text, then the area among equal units. Descending order
        // turns round the areas but leaves the units ascending.
        case ID_SORT_UNIT_AREA: {
            SSortKey units;
            units.null = r->fields[SF_UNITS].isNull();
            units.text = r->fields[SF_UNITS].toString();
            k << units << NumberKey(r->fields[SF_AREA]);
            break;
        }
        default: break;
        }
        keys.insert(r, k);
    }
    const bool ascending = m_pCurrent->ascending;
    // Ties stay in entry order; the direction applies to the last key.
    std::stable_sort(rows.begin(), rows.end(), [&](CSheetRow* a, CSheetRow* b) {
        // Every row has the same number of keys, as one command built them all, so the index is
        // valid for both.
        const QVector<SSortKey>& ka = keys[a];
        const QVector<SSortKey>& kb = keys[b];
        for (int i = 0; i < ka.size(); ++i) {
            int c = CompareKeys(ka[i], kb[i]);
            if (c == 0)
                continue;
            // With a single key the nulls turn round too and come last in descending order.
            if (i == ka.size() - 1 && !ascending)
                c = -c;
            return c < 0;
        }
        return false;
    });
    return rows;
}

// Applies the sort and filter state set before the call. On failure the shown rows stay as they
// were, since SetShown comes after the check.
bool CUGSheet::OpenSql()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return false;
    CWaitCursor wait;
    bool ok = false;
    const QVector<CSheetRow*> rows = SortedFiltered(&ok);
    if (!ok)
        return false;
    // Passing nullptr marks the sheet as being in entry order; a list would clear that mark even
    // if its order were the same.
    if (m_pCurrent->sortCommand == ID_SORT_ENTRY_ORDER && m_pCurrent->filterIndex == 0)
        m_pCurrent->SetShown(nullptr);
    else
        m_pCurrent->SetShown(&rows);
    CGridCore::ClearSelections();
    SyncRowCount();
    SetCursorQuiet(GetCurrentCol(), 0);
    RedrawAll();
    return true;
}

// Goes back to entry order without running a query, so a filter that fails cannot stop it.
void CUGSheet::DropOrder()
{
    if (!m_pCurrent)
        return;
    m_pCurrent->sortCommand = ID_SORT_ENTRY_ORDER;
    m_pCurrent->sortedColumn = -1;
    m_pCurrent->orderExpression.clear();
    m_pCurrent->ascending = true;
    m_pCurrent->filterIndex = 0;
    m_pCurrent->filterExpression.clear();
    m_pCurrent->SetShown(nullptr);
    CGridCore::ClearSelections();
    SyncRowCount();
    SetCursorQuiet(GetCurrentCol(), 0);
    RedrawAll();
}

void CUGSheet::OnSort(UINT id)
{
    if (!m_pCurrent || !m_pCurrent->opened || IsBusy() || id < ID_SORT_ENTRY_ORDER || id > ID_SORT_UNIT_AREA)
        return;
    // Edits are written before OpenSql because a filter is answered from the stored rows, not from
    // those in memory.
    LeaveRowQuietly();
    WriteAllRows();
    // Choosing the same command again turns the direction round; another command starts ascending.
    if (m_pCurrent->sortCommand == int(id)) {
        m_pCurrent->ascending = !m_pCurrent->ascending;
    } else {
        m_pCurrent->sortCommand = int(id);
        m_pCurrent->ascending = true;
    }
    // The order text and column are kept with the sheet; SortedFiltered itself goes by
    // sortCommand.
    static const struct { UINT id; const char* order; int column; } table[] = {
        {ID_SORT_ENTRY_ORDER, "", -1}, {ID_SORT_PART, "[Order]", SC_TEILEID}, {ID_SORT_AREA, "Area", SC_AREA},
        {ID_SORT_LABEL, "[Order]", SC_LABEL}, {ID_SORT_THICKNESS, "Thickness", SC_THICKNESS},
        {ID_SORT_INSULATION, "IsolierID", SC_ISOLIER}, {ID_SORT_UNIT_AREA, "Units, Area", SC_UNITS},
    };
    for (const auto& t : table)
        if (t.id == id) {
            m_pCurrent->orderExpression = QLatin1String(t.order);
            m_pCurrent->sortedColumn = t.column;
        }
    if (!OpenSql()) {
        m_pCurrent->sortCommand = 0;
        m_pCurrent->orderExpression.clear();
        m_pCurrent->sortedColumn = -1;
        m_pCurrent->ascending = true;
        OpenSql();
    }
}

CCmdState CUGSheet::OnUpdateSort(UINT id) const
{
    CCmdState s;
    s.enabled = m_pCurrent && m_pCurrent->opened && !IsBusy() && (id != ID_SORT_INSULATION || m_columns[SC_ISOLIER].visible);
    s.checked = m_pCurrent && m_pCurrent->sortCommand == int(id) ? 1 : 0;
    return s;
}

void CUGSheet::OnFilter(UINT id)
{
    if (!m_pCurrent || !m_pCurrent->opened || IsBusy() || id < ID_FILTER_NONE || id > ID_FILTER_LAST)
        return;
    LeaveRowQuietly();
    WriteAllRows();
    // The index is the distance from ID_FILTER_NONE, so that command gives 0 and the third after
    // it gives 3.
    m_pCurrent->filterIndex = int(id - ID_FILTER_NONE);
    m_pCurrent->filterExpression.clear();
    if (m_pCurrent->filterIndex > 0)
        m_pCurrent->filterExpression = FilterExpression(m_pCurrent->filterIndex);
    // The fallback drops the filter but keeps the sort; with index 0 the second call runs no
    // filter query.
    if (!OpenSql()) {
        m_pCurrent->filterIndex = 0;
        m_pCurrent->filterExpression.clear();
        OpenSql();
    }
}

CCmdState CUGSheet::OnUpdateFilter(UINT id) const
{
    CCmdState s;
    s.enabled = !IsBusy();
    // Without a sheet the index counts as 0, which checks the entry for no filter.
    const int current = m_pCurrent ? m_pCurrent->filterIndex : 0;
    s.checked = int(id) - int(ID_FILTER_NONE) == current ? 1 : 0;
    return s;
}

// The set returned belongs to m_pRecordset and lasts until the next call gets as far as resetting
// it. nullptr means no open sheet or a reported database error.
CDbRecordset* CUGSheet::GetRecordset()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return nullptr;
    WriteAllRows();
    // The shown rows in shown order, through a temporary table of this program's session: the
    // file is not touched.
    try {
        CDbConnection& db = Db();
        // The set of an earlier call was read through the table emptied below, so it goes first.
        m_pRecordset.reset();
        db.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS KSheetOrder (RowID INTEGER, Position INTEGER)"));
        {
            CDbTransaction trans(db);
            db.Execute(QStringLiteral("DELETE FROM temp.KSheetOrder"));
            // Position is the grid row, which the query's ORDER BY turns back into the shown
            // order. The inner join leaves out rows not stored in Sheet_Data.
            for (long r = 0; r < m_pCurrent->ShownCount(); ++r)
                db.Execute(QStringLiteral("INSERT INTO temp.KSheetOrder (RowID, Position) VALUES (?, ?)"),
                           {m_pCurrent->Row(r)->rowId, qint64(r)});
            trans.Commit();
        }
        auto set = std::make_unique<CDbRecordset>(&db);
        set->Open(CDbRecordset::dbOpenSnapshot,
                  QStringLiteral("SELECT Sheet_Data.* FROM Sheet_Data JOIN temp.KSheetOrder AS o ON o.RowID = Sheet_Data.RowID "
                                 "ORDER BY o.Position"));
        // Handed over after Open succeeded, so an exception leaves m_pRecordset empty.
        m_pRecordset = std::move(set);
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return nullptr;
    }
    return m_pRecordset.get();
}

QString CUGSheet::GetFilterString() const
{
    if (!m_pCurrent)
        return QString();
    QString t = m_pCurrent->filterExpression;
    int i = 0;
    while (i < t.size() && t[i].isSpace())
        ++i;
    return t.mid(i);
}
