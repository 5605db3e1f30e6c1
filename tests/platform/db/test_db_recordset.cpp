// Record sets: binding, moves, finds and the edits as the old DAO record sets did them.
#include "DbTestEnv.h"

#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace {

// The fixture keeps one connection open for the whole test on a fresh material table with three
// rows, in key order Stahl (1), Zink (2) and Kupfer. Many expected values below follow from that
// order and from the weights: Stahl 7.85, Zink also under 8, Kupfer above 8.
class DbRecordsetTest : public CDbEngineTestEnv {
protected:
    void SetUp() override
    {
        CDbTestEnv::SetUp();
        m_path = MakeDb("Cat.kdb", "material.sql");
        m_db.Open(m_path);
    }
    void TearDown() override
    {
        // The connection is a member and would outlive TearDown, so it is closed before the base
        // class cleans up.
        m_db.Close();
        CDbTestEnv::TearDown();
    }

    // Runs `action` on another thread with its own session on the same file.
    void OtherSession(const std::function<void(CDbConnection&)>& action)
    {
        // An exception that leaves a thread's function ends the whole program, so its text is
        // carried out in this variable and reported on the test's own thread.
        QString error;
        std::thread t([&] {
            try {
                CDbConnection other;
                other.Open(m_path);
                action(other);
            } catch (const CDbException& e) {
                error = e.Text();
            }
        });
        // The join comes before the read of error, and it also guarantees that the other session's
        // change is finished before the caller's next step.
        t.join();
        // A failed ASSERT in a helper returns only from the helper; the calling test records the
        // failure but goes on.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Reads the column by name over the whole set and leaves the set past its last record. An
    // empty set returns early, because MoveFirst throws when there is no record.
    QStringList Names(CDbRecordset& rs)
    {
        QStringList out;
        if (rs.IsBOF() && rs.IsEOF())
            return out;
        rs.MoveFirst();
        while (!rs.IsEOF()) {
            out << rs.GetFieldValue("Mat").toString();
            rs.MoveNext();
        }
        return out;
    }

    QString m_path;
    CDbConnection m_db;
};

// Binds one column the table has and one it lacks. Constructing the set succeeds; the missing
// column shows only when Open matches the bindings with the table.
class CWrongSet : public CDbRecordset {
public:
    qint32 m_ID = 0;
    QString m_Name;
    explicit CWrongSet(CDbConnection* db) : CDbRecordset(db)
    {
        BindColumn("MaterialID", &m_ID);
        BindColumn("Bezeichnung", &m_Name);
    }
    QString GetDefaultSQL() const override { return "Material"; }
};

TEST_P(DbRecordsetTest, BindingFillsMembersAndNamesAMissingColumn)
{
    CTestMaterialSet rs(&m_db);
    rs.Open();
    EXPECT_EQ(rs.m_MaterialID, 1);
    EXPECT_EQ(rs.m_Mat, QString("Stahl"));
    EXPECT_DOUBLE_EQ(rs.m_Weight, 7.85);
    EXPECT_EQ(rs.GetRecordCount(), 3);

    CWrongSet wrong(&m_db);
    QString text;
    EXPECT_EQ(ErrorCode([&] { wrong.Open(); }, &text), CDbException::ItemNotFound);
    EXPECT_TRUE(text.contains("Bezeichnung")) << text.toStdString();
    // A failed Open must leave the set closed, not half open with some members bound.
    EXPECT_FALSE(wrong.IsOpen());

    CDbRecordset none(&m_db);
    EXPECT_EQ(ErrorCode([&] { none.Open(CDbRecordset::dbOpenDynaset, "Nosuch"); }), CDbException::TableNotFound);
}

TEST_P(DbRecordsetTest, MovesFollowSortAndFilter)
{
    // Filter and sort are pieces of SQL, and the params fill the question marks of the filter. For
    // example, LIKE with %K% ignores case and so finds the k in Zink as well as Kupfer but not
    // Stahl, and Mat DESC then puts Zink first.
    const struct {
        const char* filter;
        QVariantList params;
        const char* sort;
        int type;
        QStringList expected;
    } cases[] = {
        {"", {}, "", CDbRecordset::dbOpenDynaset, {"Stahl", "Zink", "Kupfer"}},   // rowid order
        {"", {}, "Mat", CDbRecordset::dbOpenDynaset, {"Kupfer", "Stahl", "Zink"}},
        {"", {}, "[Weight] DESC", CDbRecordset::dbOpenSnapshot, {"Kupfer", "Stahl", "Zink"}},
        {"Weight < ?", {8.0}, "", CDbRecordset::dbOpenSnapshot, {"Stahl", "Zink"}},
        {"Mat LIKE ?", {"%K%"}, "Mat DESC", CDbRecordset::dbOpenForwardOnly, {"Zink", "Kupfer"}},
        {"Mat = ?", {"Blei"}, "", CDbRecordset::dbOpenDynaset, {}},
    };
    for (const auto& c : cases) {
        CTestMaterialSet rs(&m_db);
        rs.m_strFilter = c.filter;
        rs.m_params = c.params;
        rs.m_strSort = c.sort;
        rs.Open(c.type);
        QStringList got;
        // The names come from the bound member, so this also checks that Open and each MoveNext
        // refill it.
        while (!rs.IsEOF()) {
            got << rs.m_Mat;
            rs.MoveNext();
        }
        EXPECT_EQ(got, c.expected) << c.filter << " / " << c.sort;
        // The count is read after the walk to the end, so the forward-only case has passed all its
        // records by then.
        EXPECT_EQ(rs.GetRecordCount(), c.expected.size());
        // Reaching the end is no error, but a further move from there is.
        EXPECT_EQ(ErrorCode([&] { rs.MoveNext(); }), CDbException::NoCurrentRecord);
        // An empty set stands at both ends at once, and even MoveFirst has no record to go to.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(rs.IsBOF());
            EXPECT_EQ(ErrorCode([&] { rs.MoveFirst(); }), CDbException::NoCurrentRecord);
        }
    }

    CTestMaterialSet rs(&m_db);
    rs.Open();
    rs.MoveLast();
    EXPECT_EQ(rs.m_Mat, QString("Kupfer"));
    // From Kupfer the three steps lead to Zink, to Stahl and then before the first record. That
    // last step is allowed and gives position -1; a fourth throws.
    rs.MovePrev();
    rs.MovePrev();
    rs.MovePrev();
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(rs.GetAbsolutePosition(), -1);
    EXPECT_EQ(ErrorCode([&] { rs.MovePrev(); }), CDbException::NoCurrentRecord);

    CTestMaterialSet fwd(&m_db);
    // A forward-only set refuses to go back because of its type, hence InvalidOperation and not
    // NoCurrentRecord.
    fwd.Open(CDbRecordset::dbOpenForwardOnly);
    fwd.MoveNext();
    EXPECT_EQ(ErrorCode([&] { fwd.MovePrev(); }), CDbException::InvalidOperation);
    EXPECT_EQ(ErrorCode([&] { fwd.MoveFirst(); }), CDbException::InvalidOperation);
}

TEST_P(DbRecordsetTest, AFailedFindKeepsThePosition)
{
    // The same searches run on both kinds of set, and each starts from where the one before left
    // the position, so their order matters.
    for (int type : {int(CDbRecordset::dbOpenDynaset), int(CDbRecordset::dbOpenSnapshot)}) {
        CTestMaterialSet rs(&m_db);
        rs.Open(type);
        EXPECT_TRUE(rs.FindFirst("Mat = ?", {"ZINK"}));   // COLLATE NOCASE
        EXPECT_EQ(rs.m_Mat, QString("Zink"));
        // A find that fails must leave both the position and the bound members on Zink, as the
        // next search goes on from there.
        EXPECT_FALSE(rs.FindNext("Mat = ?", {"Blei"}));
        EXPECT_EQ(rs.m_Mat, QString("Zink"));
        EXPECT_TRUE(rs.FindNext("Weight > ?", {8.0}));
        EXPECT_EQ(rs.m_Mat, QString("Kupfer"));
        // Searching back from Kupfer, the criterion skips Zink and stops on Stahl.
        EXPECT_TRUE(rs.FindPrev("Mat <> ?", {"Zink"}));
        EXPECT_EQ(rs.m_Mat, QString("Stahl"));
        // Kupfer exists but lies after Stahl, so a search backwards must not find it by wrapping
        // round.
        EXPECT_FALSE(rs.FindPrev("Mat = ?", {"Kupfer"}));
        EXPECT_EQ(rs.m_Mat, QString("Stahl"));
        // Zink is the last record under 8, as Kupfer after it is heavier.
        EXPECT_TRUE(rs.FindLast("Weight < ?", {8.0}));
        EXPECT_EQ(rs.m_Mat, QString("Zink"));
    }
    // A query with a join is searched over its own rows.
    CDbRecordset q(&m_db);
    // Each material is paired with the one whose key is one higher, and the left join keeps those
    // without such a neighbour. Next is only an alias of the result, so the criteria below can
    // work only on the query's rows, not on the table.
    q.Open(CDbRecordset::dbOpenSnapshot, "SELECT m.Mat, m.Weight, n.Mat AS Next FROM Material m "
                                         "LEFT JOIN Material n ON n.MaterialID = m.MaterialID + 1 ORDER BY m.Mat");
    EXPECT_EQ(q.GetFieldValue("Mat"), QVariant("Kupfer"));
    EXPECT_TRUE(q.FindFirst("Next = ?", {"zink"}));
    EXPECT_EQ(q.GetFieldValue("Mat"), QVariant("Stahl"));
    // Sorted by name, only Zink follows Stahl, so nothing ahead matches and the position stays.
    EXPECT_FALSE(q.FindNext("Next IS NULL AND Mat = ?", {"Stahl"}));
    EXPECT_EQ(q.GetFieldValue("Mat"), QVariant("Stahl"));
    EXPECT_FALSE(q.CanUpdate());
    EXPECT_EQ(ErrorCode([&] { q.Edit(); }), CDbException::ReadOnly);
}

TEST_P(DbRecordsetTest, ADuplicateKeyWritesNothingAndKeepsTheValues)
{
    CTestMaterialSet rs(&m_db);
    rs.Open();
    rs.MoveNext();   // on Zink
    rs.AddNew();
    // Key 1 belongs to Stahl, so the insert must fail.
    rs.m_MaterialID = 1;
    rs.m_Mat = "Blei";
    rs.m_Weight = 11.34;
    EXPECT_EQ(ErrorCode([&] { rs.Update(); }), CDbException::DuplicateKey);
    // The failed Update leaves the add pending with its values, so a caller can correct the key
    // and call Update again without typing everything anew.
    EXPECT_EQ(rs.GetEditMode(), CDbRecordset::dbEditAdd);
    EXPECT_EQ(rs.m_Mat, QString("Blei"));
    EXPECT_DOUBLE_EQ(rs.m_Weight, 11.34);
    EXPECT_EQ(m_db.SelectValue("SELECT count(*) FROM Material").toInt(), 3);

    // Mended, the same Update goes through; the position stays, the new row is the last modified.
    rs.m_MaterialID = 7;
    rs.Update();
    EXPECT_EQ(rs.GetEditMode(), CDbRecordset::dbEditNone);
    // After a successful add the members show the record that was current before AddNew, not the
    // new one; the bookmark below leads to that.
    EXPECT_EQ(rs.m_Mat, QString("Zink"));
    EXPECT_EQ(rs.GetRecordCount(), 4);
    rs.SetBookmark(rs.GetLastModifiedBookmark());
    EXPECT_EQ(rs.m_Mat, QString("Blei"));
    EXPECT_EQ(rs.m_MaterialID, 7);

    // A column left alone by AddNew stays NULL, a key left alone is given by the engine.
    rs.AddNew();
    // Only the name is assigned. The engine gives the key 8, one above the 7 just added, and
    // Weight stays NULL although its member is a plain double that cannot express it.
    rs.m_Mat = "Zinn";
    rs.Update();
    rs.SetBookmark(rs.GetLastModifiedBookmark());
    EXPECT_EQ(rs.m_MaterialID, 8);
    EXPECT_TRUE(rs.IsFieldNull("Weight"));
    EXPECT_FALSE(rs.IsFieldNull("Mat"));
}

TEST_P(DbRecordsetTest, EditNeedsACurrentRecordAndAnUpdatableSet)
{
    CTestMaterialSet rs(&m_db);
    rs.Open();
    rs.MoveLast();
    // One step past the last record is allowed; it leaves the set open but without a current
    // record, which the edits below need.
    rs.MoveNext();
    ASSERT_TRUE(rs.IsEOF());
    EXPECT_EQ(ErrorCode([&] { rs.Edit(); }), CDbException::NoCurrentRecord);
    EXPECT_EQ(ErrorCode([&] { rs.Delete(); }), CDbException::NoCurrentRecord);
    // Without a pending Edit or AddNew this is reported as such, ahead of the missing current
    // record.
    EXPECT_EQ(ErrorCode([&] { rs.Update(); }), CDbException::UpdateWithoutEdit);
    EXPECT_EQ(ErrorCode([&] { rs.SetFieldValue("Mat", "x"); }), CDbException::UpdateWithoutEdit);
    EXPECT_EQ(ErrorCode([&] { rs.GetFieldValue("Nosuch"); }), CDbException::ItemNotFound);

    CTestMaterialSet snap(&m_db);
    snap.Open(CDbRecordset::dbOpenSnapshot);
    // The snapshot does stand on a record here, so the refusal comes from its type alone.
    EXPECT_EQ(ErrorCode([&] { snap.Edit(); }), CDbException::ReadOnly);
    EXPECT_EQ(ErrorCode([&] { snap.AddNew(); }), CDbException::ReadOnly);
    EXPECT_EQ(ErrorCode([&] { snap.Delete(); }), CDbException::ReadOnly);
}

TEST_P(DbRecordsetTest, UpdateWritesOnlyTheChangedColumns)
{
    CTestMaterialSet rs(&m_db);
    rs.Open();   // on Stahl
    rs.Edit();
    rs.m_Mat = "Edelstahl";
    // The other session changes the weight between Edit and Update. If Update wrote all columns,
    // it would put the old 7.85 back over 7.9; writing only the name keeps both changes.
    OtherSession([](CDbConnection& other) { other.Execute("UPDATE Material SET Weight = 7.9 WHERE MaterialID = 1"); });
    rs.Update();
    EXPECT_EQ(rs.m_Mat, QString("Edelstahl"));
    EXPECT_DOUBLE_EQ(rs.m_Weight, 7.9);   // re-read after the update
    const CDbRows row = m_db.Select("SELECT Mat, Weight FROM Material WHERE MaterialID = 1");
    EXPECT_EQ(row.Value(0, "Mat"), QVariant("Edelstahl"));
    EXPECT_EQ(row.Value(0, "Weight"), QVariant(7.9));

    // Unbound access, NULLs and CancelUpdate.
    rs.Edit();
    rs.SetFieldNull("Weight");
    EXPECT_TRUE(rs.IsFieldNull("Weight"));
    rs.SetFieldValue("Mat", "Stahl");
    // Cancelling drops the NULL and the new name together and gives the members the record's
    // values again.
    rs.CancelUpdate();
    EXPECT_EQ(rs.m_Mat, QString("Edelstahl"));
    EXPECT_FALSE(rs.IsFieldNull("Weight"));
    rs.Edit();
    rs.SetFieldNull("Weight");
    rs.Update();
    EXPECT_TRUE(m_db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 1").isNull());
    EXPECT_TRUE(rs.IsFieldNull("Weight"));
    rs.Edit();
    rs.m_Weight = 2.5;   // assigning a member of a NULL column makes it a value
    rs.Update();
    EXPECT_EQ(m_db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 1"), QVariant(2.5));
    rs.Edit();
    // The column is made NULL again so that the next step starts from it. The member alone could
    // not tell a stored 0.0 from its empty value, so the explicit SetFieldValue has to count as a
    // change.
    rs.SetFieldNull("Weight");
    rs.Update();
    rs.Edit();
    rs.SetFieldValue("Weight", 0.0);   // the member's empty value, stored explicitly
    rs.Update();
    EXPECT_EQ(m_db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 1"), QVariant(0.0));
}

TEST_P(DbRecordsetTest, DynasetSeesChangesSnapshotDoesNotRequerySeesNewRows)
{
    // Both sets are opened before the other session writes, so any difference between them comes
    // from how they read their rows later.
    CTestMaterialSet dyn(&m_db);
    dyn.Open(CDbRecordset::dbOpenDynaset);
    CTestMaterialSet snap(&m_db);
    snap.Open(CDbRecordset::dbOpenSnapshot);
    OtherSession([](CDbConnection& other) {
        other.Execute("UPDATE Material SET Mat = 'Zink blank' WHERE MaterialID = 2");
        other.Execute("INSERT INTO Material (MaterialID, Mat, Weight) VALUES (4, 'Blei', 11.34)");
    });
    dyn.MoveNext();
    snap.MoveNext();
    // The dynaset fetches the row when it moves there and sees the new name; the snapshot gives
    // the row as it was at opening.
    EXPECT_EQ(dyn.m_Mat, QString("Zink blank"));
    EXPECT_EQ(snap.m_Mat, QString("Zink"));
    EXPECT_EQ(dyn.GetRecordCount(), 3);   // keys fixed at open
    dyn.Requery();
    snap.Requery();
    EXPECT_EQ(dyn.GetRecordCount(), 4);
    EXPECT_EQ(Names(snap), QStringList({"Stahl", "Zink blank", "Kupfer", "Blei"}));

    // A row removed elsewhere reads as deleted on the dynaset.
    OtherSession([](CDbConnection& other) { other.Execute("DELETE FROM Material WHERE MaterialID = 4"); });
    // The dynaset still holds key 4 from the Requery, but the row behind it is gone. The move
    // succeeds, and the record is marked deleted instead of being skipped.
    dyn.MoveLast();
    EXPECT_TRUE(dyn.IsDeleted());
    EXPECT_EQ(ErrorCode([&] { dyn.Edit(); }), CDbException::RecordDeleted);
}

TEST_P(DbRecordsetTest, DeleteLeavesTheNextRowForMoveNext)
{
    CTestMaterialSet rs(&m_db);
    rs.Open();
    QStringList deleted;
    while (!rs.IsEOF()) {
        if (rs.m_Mat != "Zink") {
            // The name is taken before Delete, while the record still exists.
            deleted << rs.m_Mat;
            rs.Delete();
            // Delete leaves the set standing on the deleted record, even for the last one, Kupfer.
            // The loop therefore calls MoveNext after each record, deleted or not, and skips none:
            // after Stahl comes Zink.
            EXPECT_FALSE(rs.IsEOF());
        }
        rs.MoveNext();
    }
    EXPECT_EQ(deleted, QStringList({"Stahl", "Kupfer"}));
    EXPECT_EQ(Joined(m_db, "SELECT Mat FROM Material"), QString("Zink"));
    // A second walk over the same open set no longer meets the deleted records.
    EXPECT_EQ(Names(rs), QStringList({"Zink"}));
}

TEST_P(DbRecordsetTest, TypedMembersRoundTrip)
{
    struct CTypenSet : CDbRecordset {
        qint32 m_ID = 0;
        bool m_Flag = false;
        quint8 m_Klein = 0;
        qint16 m_Kurz = 0;
        qint32 m_Lang = 0;
        double m_Preis = 0;
        float m_Einfach = 0;
        double m_Doppelt = 0;
        QDateTime m_Datum;
        QString m_Code;
        QString m_Notiz;
        QByteArray m_Daten;
        explicit CTypenSet(CDbConnection* db) : CDbRecordset(db)
        {
            BindColumn("ID", &m_ID);
            BindColumn("Flag", &m_Flag);
            BindColumn("Klein", &m_Klein);
            BindColumn("Kurz", &m_Kurz);
            BindColumn("Lang", &m_Lang);
            BindColumn("Preis", &m_Preis);
            BindColumn("Einfach", &m_Einfach);
            BindColumn("Doppelt", &m_Doppelt);
            BindColumn("Datum", &m_Datum);
            BindColumn("Code", &m_Code);
            BindColumn("Notiz", &m_Notiz);
            BindColumn("Daten", &m_Daten);
        }
        QString GetDefaultSQL() const override { return "Typen"; }
    };
    const QDateTime when(QDate(2003, 12, 24), QTime(8, 5, 0));
    {
        // The writing set lives only in this block, so the checks below read what the table stored
        // and not members left over from the assignments.
        CTypenSet rs(&m_db);
        rs.Open();
        rs.AddNew();
        rs.m_ID = 5;
        rs.m_Flag = true;
        // 255 and -32768 are the ends of their member types, and -2147483647 is one above the
        // lowest qint32. A signed byte or a narrower integer on the way would change them.
        rs.m_Klein = 255;
        rs.m_Kurz = -32768;
        rs.m_Lang = -2147483647;
        rs.m_Preis = 1234.5;
        // 1.1 has no exact binary form, so the exact comparison below holds only if the value
        // comes back as the same float.
        rs.m_Einfach = 1.1f;
        rs.m_Doppelt = 1e300;
        rs.m_Datum = when;
        // Both texts look like numbers. Stored as numbers they would come back as 7 and 1.5,
        // without the zeros.
        rs.m_Code = "007";
        rs.m_Notiz = "1.50";
        // The length is given because the bytes start with a zero, at which a plain C string would
        // end; the value is the zero byte and the letter a.
        rs.m_Daten = QByteArray("\0a", 2);
        rs.Update();
    }
    CTypenSet rs(&m_db);
    rs.Open();
    EXPECT_EQ(rs.m_ID, 5);
    EXPECT_TRUE(rs.m_Flag);
    EXPECT_EQ(rs.m_Klein, 255);
    EXPECT_EQ(rs.m_Kurz, -32768);
    EXPECT_EQ(rs.m_Lang, -2147483647);
    EXPECT_EQ(rs.m_Preis, 1234.5);
    EXPECT_EQ(rs.m_Einfach, 1.1f);
    EXPECT_EQ(rs.m_Doppelt, 1e300);
    EXPECT_EQ(rs.m_Datum, when);
    EXPECT_EQ(rs.m_Code, QString("007"));
    EXPECT_EQ(rs.m_Notiz, QString("1.50"));
    EXPECT_EQ(rs.m_Daten, QByteArray("\0a", 2));
    // This is the declared width of the column, not the length of the stored text, which is 3.
    EXPECT_EQ(rs.GetFieldInfo(rs.GetFieldIndex("Code")).size, 10);
    EXPECT_EQ(rs.GetFieldInfo(rs.GetFieldIndex("Datum")).kind, EDbFieldKind::DateTime);
}

// Every column kind read into every member type: rows in memory (a snapshot) go straight into
// the members, a dynaset types each value first; both give the same members, bit for bit.
class CEveryTypeSet : public CDbRecordset {
public:
    // The names stand in the order of the columns in CREATE TABLE Mix. The insert gives its values
    // by position and takes their number from this list, so the list, the table and the question
    // marks must change together.
    static const QStringList& Columns()
    {
        static const QStringList columns = {"B", "T", "S", "L", "C", "R", "F", "D", "W", "V", "X", "Y", "U"};
        return columns;
    }
    struct CMembers {
        bool b = false;
        quint8 u8 = 0;
        qint16 i16 = 0;
        qint32 i32 = 0;
        quint32 u32 = 0;
        qint64 i64 = 0;
        float f32 = 0;
        double f64 = 0;
        QString str;
        QDateTime dateTime;
        QDate date;
        QByteArray bytes;
        QVariant var;
    };
    // The bindings hold pointers into these elements. The vector gets its full size before the
    // constructor body binds anything and must not grow or be reassigned later, or the pointers
    // would dangle.
    QVector<CMembers> m;   // one per column
    explicit CEveryTypeSet(CDbConnection* db) : CDbRecordset(db), m(Columns().size())
    {
        for (int c = 0; c < Columns().size(); ++c) {
            const QString& n = Columns()[c];
            CMembers& x = m[c];
            // One column is bound to all thirteen member types, so each stored value goes through
            // every conversion: 13 columns by 13 types make 169 bindings per row.
            BindColumn(n, &x.b);
            BindColumn(n, &x.u8);
            BindColumn(n, &x.i16);
            BindColumn(n, &x.i32);
            BindColumn(n, &x.u32);
            BindColumn(n, &x.i64);
            BindColumn(n, &x.f32);
            BindColumn(n, &x.f64);
            BindColumn(n, &x.str);
            BindColumn(n, &x.dateTime);
            BindColumn(n, &x.date);
            BindColumn(n, &x.bytes);
            BindColumn(n, &x.var);
        }
    }
    QString GetDefaultSQL() const override { return "Mix"; }

    // Every member as text that shows every bit.
    QString Dump() const
    {
        QString out;
        for (const CMembers& x : m) {
            quint32 fbits;
            quint64 dbits;
            // Copying the bits into integers keeps apart what printed numbers or a plain
            // comparison would merge, such as 0.0 and -0.0.
            std::memcpy(&fbits, &x.f32, 4);
            std::memcpy(&dbits, &x.f64, 8);
            // The flag after the text tells a null string from an empty one. Each arg fills the
            // lowest place left, so a text containing something like %14 would itself be filled
            // in; the pool below has no such text.
            out += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 [%9:%10] %11 %12 %13 %14 %15|")
                       .arg(x.b).arg(x.u8).arg(x.i16).arg(x.i32).arg(x.u32).arg(x.i64).arg(fbits).arg(dbits)
                       .arg(x.str).arg(x.str.isNull()).arg(x.dateTime.toString(Qt::ISODateWithMs))
                       .arg(x.date.toString(Qt::ISODate)).arg(QString::fromLatin1(x.bytes.toHex()))
                       .arg(x.var.typeId()).arg(x.var.toString());
        }
        return out;
    }
};

TEST_P(DbRecordsetTest, RowsInMemoryReadAsTheDynasetReadsThem)
{
    KESTRIN_FILE_ONLY("a file's column takes a value of any kind and a column may have no type; the server refuses them");
    m_db.Execute("CREATE TABLE Mix (B BOOLEAN, T TINYINT, S SMALLINT, L INTEGER, C CURRENCY, R REAL, F FLOAT, "
                 "D DOUBLE PRECISION, W DATETIME, V VARCHAR(20), X TEXT, Y BLOB, U)");
    // The fixed seed makes the same rows on each run, so a row number in a failure message can be
    // found again.
    std::mt19937 random(777);
    // The values sit at the edges of the member types: 256 is one too many for quint8, 40000 too
    // large for qint16, 2147483648 one past qint32, and -9007199254740993 needs one bit more than
    // a double has. The texts are partly numbers, dates or truth words and partly none of these,
    // to reach the conversions that fail.
    const QVariantList pool = {
        QVariant(), 0, 1, -1, 255, 256, -32768, 40000, 2147483647, qlonglong(2147483648LL), qlonglong(-9007199254740993LL),
        0.0, -0.0, 0.5, -2.5, 1.1, 1e300, 3.4028235e38, 1e-310, std::numeric_limits<double>::infinity(),
        QString(""), QString("7"), QString(" 12 "), QString("1.50"), QString("abc"), QString("true"), QString("yes"),
        QString("2003-12-24 08:05:00"), QString("2003-12-24"), QString("08:05:00"), QString("\u00e4\u00df"),
        QByteArray("\0a", 2), QByteArray("12"),   // (an empty blob reads as a null text from the engine's row only)
    };
    const int rows = 300;
    {
        // One transaction spares a commit for each of the 300 inserts. Without the Commit at the
        // end the rows would be rolled back and the sets would find none.
        CDbTransaction trans(m_db);
        for (int r = 0; r < rows; ++r) {
            QVariantList values;
            for (int c = 0; c < CEveryTypeSet::Columns().size(); ++c)
                values.append(pool[int(random() % unsigned(pool.size()))]);
            m_db.Execute("INSERT INTO Mix VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", values);
        }
        trans.Commit();
    }
    // Both sets read the same unsorted table and move in step, so row n of one is compared with
    // row n of the other.
    CEveryTypeSet snapshot(&m_db), dynaset(&m_db);
    snapshot.Open(CDbRecordset::dbOpenSnapshot);
    dynaset.Open(CDbRecordset::dbOpenDynaset);
    int seen = 0;
    for (; !snapshot.IsEOF(); snapshot.MoveNext(), dynaset.MoveNext(), ++seen) {
        ASSERT_FALSE(dynaset.IsEOF());
        ASSERT_EQ(snapshot.Dump().toStdString(), dynaset.Dump().toStdString()) << "row " << seen;
        for (const QString& column : CEveryTypeSet::Columns()) {
            // NULL is compared separately, since a member shows its empty value both for NULL and
            // for a stored zero.
            ASSERT_EQ(snapshot.IsFieldNull(column), dynaset.IsFieldNull(column)) << "row " << seen << " " << column.toStdString();
            ASSERT_EQ(snapshot.GetFieldValue(column), dynaset.GetFieldValue(column)) << "row " << seen << " " << column.toStdString();
        }
    }
    // The loop ends with the snapshot, so this count makes sure that all 300 rows were compared
    // and that an empty set does not pass.
    EXPECT_EQ(seen, rows);
}

KESTRIN_DB_ENGINES(DbRecordsetTest);

} // namespace
