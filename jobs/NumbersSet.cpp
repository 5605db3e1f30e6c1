// UniqueIDs: drawing, setting and giving back numbers.
#include "jobs/NumbersSet.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include <limits>

namespace {

struct CounterKind {
    const char* column;
    int start;        // the value of a NULL counter
    bool advances;    // raised by a draw with increment
    bool givesBack;   // UnGetID and SetNextID apply
};

const CounterKind kNumberKinds[] = {
    {"JobID", 1, true, false},      {"SheetID", 1, true, false},  {"RowID", 1, true, false},
    {"InvoiceNo", 1000, true, true}, {"CompanyID", 0, false, false}, {"AliasNo", 1000, true, true},
    {"ShopNo", 1000, true, true},   {"OrderNo", 1000, true, true}, {"LockID", 1, false, false},
};

const CounterKind* KindOf(int kind)
{
    return kind >= 0 && kind < int(sizeof kNumberKinds / sizeof kNumberKinds[0]) ? &kNumberKinds[kind] : nullptr;
}

QString Current(const CounterKind& k)
{
    return QStringLiteral("COALESCE(%1, %2)").arg(QLatin1String(k.column)).arg(k.start);
}

// The statements of a draw, built once per counter: a draw runs for every row added.
struct CounterSql {
    QString peek;   // the current value and the company id
    QString raise;  // one step on
    QString read;   // the value just drawn and the company id
};

const CounterSql& SqlOf(int kind)
{
    static const QVector<CounterSql> table = [] {
        QVector<CounterSql> t;
        const QString company = QStringLiteral("COALESCE(CompanyID, 0)");
        for (const CounterKind& k : kNumberKinds) {
            CounterSql sql;
            sql.peek = QStringLiteral("SELECT %1, %2 FROM UniqueIDs").arg(Current(k), company);
            sql.raise = QStringLiteral("UPDATE UniqueIDs SET %1 = %2 + 1").arg(QLatin1String(k.column), Current(k));
            sql.read = QStringLiteral("SELECT %1 - 1, %2 FROM UniqueIDs").arg(QLatin1String(k.column), company);
            t.append(sql);
        }
        return t;
    }();
    return table[kind];
}

// RowIDs for a transaction that adds many rows: drawn in blocks that grow to this size.
const int kFirstBlock = 8;
const int kLargestBlock = 1024;
const char* const kRowIdBlockKey = "UniqueIDs.RowID block";

CDbException CounterError(const QString& text)
{
    return CDbException(CDbException::InvalidOperation, text);
}

// The value handed out for a counter and company id.
int Compose(int kind, qint64 counter, qint64 company)
{
    qint64 value;
    if (kind <= UID_ROWID)
        value = company * 1000000 + counter;
    else if (kind == UID_COMPANYID)
        value = company;
    else
        value = counter;
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min()
        || (kind <= UID_ROWID && value <= 0))
        throw CounterError(QStringLiteral("The counter %1 gives no valid id (%2).")
                               .arg(QLatin1String(kNumberKinds[kind].column))
                               .arg(value));
    return int(value);
}

// RowIDs drawn ahead inside the current transaction, which holds the write lock: nobody else
// draws until it ends. The counter stands at `end`; `next` .. `end` - 1 are not handed out yet.
// Just before the commit the counter goes back to `next`, so a committed transaction leaves it
// exactly where one draw per row would have; a rollback takes the raise back with everything else.
class CRowIdBlock : public CDbTransactionData {
public:
    qint64 next = 0;
    qint64 end = 0;
    qint64 company = 0;
    int size = 0;

    void BeforeCommit(CDbStatementRunner& db) override
    {
        if (next >= end)
            return;
        db.Execute(QStringLiteral("UPDATE UniqueIDs SET RowID = ? WHERE RowID = ?"), {next, end});
        end = next;
    }
};

// One RowID inside a transaction: from the block, or from a new block of the counter.
int DrawRowIDInTransaction(CDbConnection& db)
{
    static const QString key = QLatin1String(kRowIdBlockKey);
    auto* block = static_cast<CRowIdBlock*>(db.GetTransData(key));
    if (block && block->next < block->end)
        return Compose(UID_ROWID, block->next++, block->company);
    const int size = block ? qMin(block->size * 2, kLargestBlock) : kFirstBlock;
    CDbTransaction trans(db);
    db.Execute(QStringLiteral("UPDATE UniqueIDs SET RowID = COALESCE(RowID, 1) + ?"), {size});
    if (db.GetRecordsAffected() != 1)
        throw CounterError(QStringLiteral("The table UniqueIDs must hold one row."));
    const CDbRows rows = db.Select(QStringLiteral("SELECT RowID - ?, COALESCE(CompanyID, 0) FROM UniqueIDs"), {size});
    const qint64 first = rows.Value(0, 0).toLongLong();
    const qint64 company = rows.Value(0, 1).toLongLong();
    const int value = Compose(UID_ROWID, first, company);
    try {
        Compose(UID_ROWID, first + size - 1, company);
    } catch (const CDbException&) {
        // The block would run past the last valid id: draw one at a time, as without blocks.
        db.Execute(QStringLiteral("UPDATE UniqueIDs SET RowID = ?"), {first + 1});
        trans.Commit();
        return value;
    }
    trans.Commit();
    auto fresh = std::make_unique<CRowIdBlock>();
    fresh->next = first + 1;
    fresh->end = first + size;
    fresh->company = company;
    fresh->size = size;
    db.SetTransData(key, std::move(fresh));
    return value;
}

} // namespace

CNumbersSet::CNumbersSet(CDbConnection* db) : CJobsRecordset(db, dbOpenDynaset)
{
    BindColumn(QStringLiteral("JobID"), &m_JobID);
    BindColumn(QStringLiteral("SheetID"), &m_SheetID);
    BindColumn(QStringLiteral("RowID"), &m_RowID);
    BindColumn(QStringLiteral("InvoiceNo"), &m_InvoiceNo);
    BindColumn(QStringLiteral("CompanyID"), &m_CompanyID);
    BindColumn(QStringLiteral("AliasNo"), &m_AliasNo);
    BindColumn(QStringLiteral("ShopNo"), &m_ShopNo);
    BindColumn(QStringLiteral("OrderNo"), &m_OrderNo);
    BindColumn(QStringLiteral("LockID"), &m_LockID);
    try {
        Open();
    } catch (const CDbException&) {
        // the operations open the database again and report
    }
}

int CNumbersSet::DrawID(CDbConnection& db, UNIQUE_ID kind, bool increment)
{
    const CounterKind* k = KindOf(kind);
    if (!k)
        throw CounterError(QStringLiteral("Unknown counter %1.").arg(int(kind)));
    const CounterSql& sql = SqlOf(kind);
    if (!increment || !k->advances) {
        if (kind == UID_ROWID && db.GetTransDepth() > 0) {
            // Ids drawn ahead are not handed out yet: the next one is the block's.
            static const QString key = QLatin1String(kRowIdBlockKey);
            const auto* block = static_cast<const CRowIdBlock*>(db.GetTransData(key));
            if (block && block->next < block->end)
                return Compose(kind, block->next, block->company);
        }
        const CDbRows rows = db.Select(sql.peek);
        if (rows.Count() != 1)
            throw CounterError(QStringLiteral("The table UniqueIDs must hold one row."));
        return Compose(kind, rows.Value(0, 0).toLongLong(), rows.Value(0, 1).toLongLong());
    }
    if (kind == UID_ROWID && db.GetTransDepth() > 0)
        return DrawRowIDInTransaction(db);
    CDbTransaction trans(db);
    db.Execute(sql.raise);
    if (db.GetRecordsAffected() != 1)
        throw CounterError(QStringLiteral("The table UniqueIDs must hold one row."));
    const CDbRows rows = db.Select(sql.read);
    const int value = Compose(kind, rows.Value(0, 0).toLongLong(), rows.Value(0, 1).toLongLong());
    trans.Commit();
    return value;
}

int CNumbersSet::GetNextID(UNIQUE_ID kind, bool increment)
{
    if (!KindOf(kind))
        return -1;
    int value;
    try {
        value = DrawID(*Database(), kind, increment);
    } catch (const CDbException&) {
        return -1;
    }
    try {
        RefreshCurrent();
    } catch (const CDbException&) {
        // The id is drawn and returned; the record is read again when it is next used.
    }
    return value;
}

bool CNumbersSet::SetNextID(UNIQUE_ID kind, int value)
{
    const CounterKind* k = KindOf(kind);
    if (!k || !k->givesBack)
        return false;
    try {
        CDbConnection* db = Database();
        if (kind == UID_SHOPNO) {
            // Shop numbers name the files of a run: never below one that an order still uses.
            db->Execute(QStringLiteral("UPDATE UniqueIDs SET ShopNo = ? "
                                       "WHERE ? > (SELECT COALESCE(MAX(OrderNumber), 0) FROM Orders)"),
                        {value, value});
        } else {
            db->Execute(QStringLiteral("UPDATE UniqueIDs SET %1 = ?").arg(QLatin1String(k->column)), {value});
        }
        const bool done = db->GetRecordsAffected() == 1;
        RefreshCurrent();
        return done;
    } catch (const CDbException&) {
        return false;
    }
}

void CNumbersSet::UnGetID(UNIQUE_ID kind, int value)
{
    const CounterKind* k = KindOf(kind);
    if (!k || !k->givesBack)
        return;
    try {
        CDbConnection* db = Database();
        db->Execute(QStringLiteral("UPDATE UniqueIDs SET %1 = ? WHERE %2 = ? + 1").arg(QLatin1String(k->column), Current(*k)),
                    {value, value});
        RefreshCurrent();
    } catch (const CDbException& e) {
        // Nothing is lost (the counter only skips the number), but a gap in the numbers is the
        // user's to know of, with the database's reason.
        ReportError(FormatStr(61311, value, QLatin1String(k->column), e.Text()));
    }
}
