// The remote-data module against a real PostgreSQL server through ODBC: a sheet read in from the
// outside table and written back by each write path (the safe and quick paths here on the same
// outside rows, as the direct path), the rows psql sees afterwards, an insert the server refuses,
// and a server that goes away half-way through the direct path.
#include "LocalRows.h"
#include "OdbcRemoteRows.h"
#include "OdbcTestEnv.h"
#include "extdata/FarlinkTestEnv.h"


using namespace farlink;

namespace {

// Outside rows that run `after` once the given number of updates went through.
class CHaltingRows : public CRemoteRows {
public:
    CHaltingRows(std::unique_ptr<CRemoteRows> inner, int updates, std::function<void()> after)
        : m_inner(std::move(inner)), m_updates(updates), m_after(std::move(after))
    {
    }
    void BeginTrans() override { m_inner->BeginTrans(); }
    void CommitTrans() override { m_inner->CommitTrans(); }
    void Rollback() noexcept override { m_inner->Rollback(); }
    int CountRows(int sheetId) override { return m_inner->CountRows(sheetId); }
    void ReadRows(int sheetId, const std::function<void(const CRemoteData&)>& row) override
    {
        m_inner->ReadRows(sheetId, row);
    }
    void InsertRow(const CRemoteData& row) override { m_inner->InsertRow(row); }
    void UpdateRow(const CRemoteData& row) override
    {
        m_inner->UpdateRow(row);
        if (--m_updates == 0 && m_after)
            m_after();
    }
    void DeleteRow(int sheetId, int rowId) override { m_inner->DeleteRow(sheetId, rowId); }
    void DeleteRows(int sheetId) override { m_inner->DeleteRows(sheetId); }

private:
    std::unique_ptr<CRemoteRows> m_inner;
    int m_updates;
    std::function<void()> m_after;
};

class FarlinkPgTest : public CFarlinkTestEnv {
protected:
    void SetUp() override
    {
        CFarlinkTestEnv::SetUp();
        UsePgDatabase(std::make_unique<CPgTestDatabase>());
        WriteIni("[Init]\nRead Mode = 2\nWrite Mode = 2\n");
    }
    void TearDown() override
    {
        m_farlink.reset();
        m_rows.reset();
        m_pg.reset();
        CFarlinkTestEnv::TearDown();
    }

    // The outside table in `db`, its data source in the test's odbc.ini and the machine settings.
    void UsePgDatabase(std::unique_ptr<CPgTestDatabase> db)
    {
        m_rows.reset();
        m_pg = std::move(db);
        ASSERT_TRUE(m_pg->IsReady()) << m_pg->Error().toStdString();
        QString err;
        ASSERT_TRUE(CreateOutsideTable(*m_pg, &err)) << err.toStdString();
        ASSERT_TRUE(m_pg->WriteOdbcIni(Dir(), QString(), &err)) << err.toStdString();
        ASSERT_TRUE(WriteMachineString("RemoteData", "DSN", m_pg->Name()));
        m_rows = std::make_unique<COdbcRemoteRows>(m_pg->Name(), kTable);
    }

    // Every write path works on the outside table of the data source (the safe and quick paths
    // otherwise work on Remote_Data of the jobs database).
    void EveryModeOnPostgres()
    {
        const QString dsn = m_pg->Name();
        Farlink().m_openRemote = [dsn](int) { return std::make_unique<COdbcRemoteRows>(dsn, kTable); };
    }

    void PutOutsidePg(const CRemoteData& row) { m_rows->InsertRow(row); }
    QVector<CRemoteData> OutsidePg(int sheetId)
    {
        QVector<CRemoteData> out;
        m_rows->ReadRows(sheetId, [&](const CRemoteData& r) { out << r; });
        return out;
    }
    // "rowid:xmin" of the sheet's rows: xmin changes whenever the server rewrites a row.
    QString Versions(int sheetId)
    {
        return m_pg->PsqlValue(QStringLiteral("select string_agg(rowid || ':' || xmin, ',' order by rowid) from "
                                              "pro1.y_sheet_data where sheetid = %1")
                                   .arg(sheetId));
    }
    QString PsqlCount(int sheetId)
    {
        return m_pg->PsqlValue(QStringLiteral("select count(*) from pro1.y_sheet_data where sheetid=%1").arg(sheetId));
    }

    // Sheet A's three rows outside (the first one's position ends in "²"), none inside, and
    // the outside order 9 that the sheet must never change.
    void SheetAOutsidePg()
    {
        Exec("DELETE FROM Sheet_Data WHERE SheetID = ?", {int(kSheetA)});
        PutOutsidePg(OutsideRow(kSheetA, 11, QString::fromUtf8("A1²")));
        PutOutsidePg(OutsideRow(kSheetA, 12, "A2"));
        PutOutsidePg(OutsideRow(kSheetA, 13, "A3"));
        ASSERT_TRUE(m_pg->Psql("update pro1.y_sheet_data set \"order\" = 9"));
    }
    void ReadSheetA()
    {
        bool keep = true;
        ASSERT_TRUE(Farlink().GetRemoteData(kSheetA, &keep)) << Boxes().join('|').toStdString();
        ASSERT_FALSE(keep);
        ASSERT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 3);
    }
    // One row changed (its position ending in "²"), one deleted, one added.
    void EditSheetA()
    {
        Exec("UPDATE Sheet_Data SET Amount = 5, Label = ? WHERE RowID = 12", {QString::fromUtf8("Bogen²")});
        Exec("DELETE FROM Sheet_Data WHERE RowID = 13");
        Exec("INSERT INTO Sheet_Data (TeileID, Label, Amount, Thickness, GroessteSeite, AbrechTyp, M14, SheetID, RowID) "
             "VALUES (70000, 'new', 40000, 1.0, 300, 1, '1500', ?, 14)",
             {int(kSheetA)});
    }

    std::unique_ptr<CPgTestDatabase> m_pg;
    std::unique_ptr<COdbcRemoteRows> m_rows;   // the test's own look at the outside table
};

TEST_F(FarlinkPgTest, ReadInCopiesEveryRowWhole)
{
    SheetAOutsidePg();
    CRemoteData big = OutsideRow(kSheetA, 14, QString::fromUtf8("Rohr 100²"), 70000, 40000);
    big.m_IsolierID = 33000;
    big.m_Thickness = 0.98;
    big.m_Comments = QString::fromUtf8("Dämmung 50 mm; 'quoted'");
    PutOutsidePg(big);
    ASSERT_TRUE(Init());
    bool keep = true;
    EXPECT_TRUE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_FALSE(keep);
    EXPECT_TRUE(Farlink().IsFetched(kSheetA));
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND \"Order\" = 0", {int(kSheetA)}), 4);
    EXPECT_EQ(Value("SELECT Units FROM Sheet_Data WHERE RowID = 12").toString(), "G-A2");
    EXPECT_EQ(Value("SELECT Label FROM Sheet_Data WHERE RowID = 11").toString(), QString::fromUtf8("A1²"));
    CSheetLocalRows local(Db());
    const QVector<CRemoteData> rows = local.ReadRows(kSheetA);
    ASSERT_EQ(rows.size(), 4);
    CRemoteData expected = big;
    expected.m_Order = 0;
    expected.m_Firma.clear();
    EXPECT_TRUE(SameRow(rows[3], expected));
    EXPECT_EQ(rows[3].m_TeileID, 70000);
    EXPECT_EQ(rows[3].m_Amount, 40000);
    EXPECT_EQ(rows[3].m_Comments, big.m_Comments);
    // Reading changes nothing outside.
    EXPECT_EQ(PsqlCount(kSheetA), "4");
}

TEST_F(FarlinkPgTest, ReadBrokenOffByTheServerIsNeverWrittenBack)
{
    // The server fails the read half-way: a row whose value it cannot compute.
    SheetAOutsidePg();
    ASSERT_TRUE(m_pg->Psql("create view pro1.broken as select \"order\", teileid / (rowid - 13) as teileid, position, "
                           "amount, v1id, v2id, v3id, thickness, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, "
                           "m13, m14, comments, area, gruppe, isolierid, stat, type, groessteseite, category, sheetid, "
                           "rowid, firma, uebernahme, cutouts, fertigungsart, abrechtyp, aux3 from pro1.y_sheet_data"));
    ASSERT_TRUE(WriteMachineString("RemoteData", "Table", "pro1.broken"));
    WriteIni("[Init]\nRead Mode = 2\nWrite Mode = 1\n");
    ASSERT_TRUE(Init());
    bool keep = true;
    EXPECT_FALSE(Farlink().GetRemoteData(kSheetA, &keep));
    EXPECT_FALSE(keep);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "ODBC Datenbank Fehler");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("division by zero")) << UI()->LastOf(CUiCall::Box).text.toStdString();
    EXPECT_FALSE(Farlink().IsFetched(kSheetA));
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);   // no half sheet

    // Closed in quick mode, flag 0 or 1: refused; the outside rows stay.
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        ResetUI();
        EXPECT_EQ(Farlink().PutRemoteData(kSheetA, flag), 0);
        EXPECT_TRUE(Shown(60701, "Sheet A"));
    }
    EXPECT_EQ(PsqlCount(kSheetA), "3");
}

// The case of the closing scenario: read in, one row changed, one added, one deleted, closed with
// flag 1 by each write path; then read again and closed with flag 2.
TEST_F(FarlinkPgTest, EveryWritePathLeavesExactlyTheEditedRows)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        UsePgDatabase(std::make_unique<CPgTestDatabase>());
        WriteIni(QStringLiteral("[Init]\nRead Mode = 2\nWrite Mode = %1\n").arg(mode));
        SheetAOutsidePg();
        ASSERT_TRUE(Init());
        EveryModeOnPostgres();
        ResetUI();
        ReadSheetA();
        const QString before = Versions(kSheetA);
        EditSheetA();

        EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 1);
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
        EXPECT_EQ(PsqlCount(kSheetA), "3");
        const QVector<CRemoteData> out = OutsidePg(kSheetA);
        ASSERT_EQ(out.size(), 3);
        EXPECT_EQ(out[0].m_RowID, 11);
        EXPECT_EQ(out[0].m_Position, QString::fromUtf8("A1²"));
        EXPECT_EQ(out[1].m_RowID, 12);
        EXPECT_EQ(out[1].m_Amount, 5);
        EXPECT_EQ(out[1].m_Position, QString::fromUtf8("Bogen²"));
        EXPECT_EQ(out[1].m_Aux3, "K0110122");
        EXPECT_EQ(out[1].m_Firma, "3");
        EXPECT_FALSE(out[1].m_Uebernahme);
        EXPECT_EQ(out[2].m_RowID, 14);
        EXPECT_EQ(out[2].m_TeileID, 70000);
        EXPECT_EQ(out[2].m_Amount, 40000);
        EXPECT_EQ(m_pg->PsqlValue("select string_agg(position || '|' || aux3 || '|' || firma || '|' || uebernahme, ',' "
                                  "order by rowid) from pro1.y_sheet_data where sheetid = " +
                                  QString::number(kSheetA) + " and rowid > 11"),
                  QString::fromUtf8("Bogen²|K0110122|3|false,new|K0110122|3|false"));
        const QString after = Versions(kSheetA);
        if (mode == 0) {
            EXPECT_EQ(out[0].m_Aux3, "K0110122");   // the safe path writes every row anew
        } else {
            // Quick and direct: the unchanged row is not rewritten, the outside order stays.
            EXPECT_EQ(out[0].m_Aux3, "old");
            EXPECT_EQ(after.section(',', 0, 0), before.section(',', 0, 0));
            EXPECT_EQ(m_pg->PsqlValue("select string_agg(coalesce(\"order\"::text, '-'), ',' order by rowid) from "
                                      "pro1.y_sheet_data"),
                      "9,9,0");
        }

        // Read again and closed with flag 2: every row is written.
        ReadSheetA();
        EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 2), 1);
        const QStringList again = Versions(kSheetA).split(',');
        const QStringList once = after.split(',');
        ASSERT_EQ(again.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(again[i], once[i]) << i;
        EXPECT_EQ(PsqlCount(kSheetA), "3");
        EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
        m_farlink.reset();
    }
}

TEST_F(FarlinkPgTest, RefusedInsertRollsBackThenRetryOrCancel)
{
    // The server refuses the third insert of each count; a sequence counts outside any
    // transaction, so the roll-back does not reset it and the retry goes through.
    SheetAOutsidePg();
    ASSERT_TRUE(m_pg->Psql("create sequence pro1.inserts;"
                           "create function pro1.refuse_third() returns trigger language plpgsql as $$ begin "
                           "if nextval('pro1.inserts') = 3 then raise exception 'third insert refused'; end if; "
                           "return new; end $$;"
                           "create trigger refuse before insert on pro1.y_sheet_data for each row "
                           "execute function pro1.refuse_third()"));
    const QString before = Versions(kSheetA);
    WriteIni("[Init]\nRead Mode = 2\nWrite Mode = 0\n");
    ASSERT_TRUE(Init());
    EveryModeOnPostgres();
    ReadSheetA();

    // Safe path: delete all, insert three; the third fails, everything rolls back; Retry.
    UI()->QueueAnswer(IDRETRY);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 1);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "Fehler beim Speichern");
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.contains("third insert refused"));
    EXPECT_NE(Versions(kSheetA), before);
    EXPECT_EQ(PsqlCount(kSheetA), "3");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);

    // Read again, the server refuses again, Cancel: both sides as before.
    ReadSheetA();
    ASSERT_TRUE(m_pg->Psql("alter sequence pro1.inserts restart"));
    const QString kept = Versions(kSheetA);
    ResetUI();
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(Versions(kSheetA), kept);
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 3);
}

TEST_F(FarlinkPgTest, ServerStoppedDuringTheDirectWriteKeepsBothSides)
{
    // A server of the test's own: it is stopped half-way.
    CPgServer own;
    ASSERT_TRUE(own.StartInTemporaryFolder()) << own.Error().toStdString();
    UsePgDatabase(std::make_unique<CPgTestDatabase>(own));
    SheetAOutsidePg();
    m_rows.reset();   // no session of the test's own while the server goes away
    ASSERT_TRUE(Init());
    ReadSheetA();
    Exec("UPDATE Sheet_Data SET Amount = Amount + 10 WHERE SheetID = ?", {int(kSheetA)});

    const QString dsn = m_pg->Name();
    Farlink().m_openRemote = [&own, dsn](int) {
        return std::unique_ptr<CRemoteRows>(new CHaltingRows(std::make_unique<COdbcRemoteRows>(dsn, kTable), 2, [&own] {
            ASSERT_TRUE(own.Halt()) << own.Error().toStdString();
        }));
    };
    UI()->QueueAnswer(IDCANCEL);
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 0);
    ASSERT_EQ(UI()->CountOf(CUiCall::Box), 1);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).caption, "Fehler beim Speichern");
    // Every local row kept, with its edit.
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ? AND Amount = 11", {int(kSheetA)}), 3);

    // The server back: the outside rows are as before the write.
    ASSERT_TRUE(own.Resume()) << own.Error().toStdString();
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(amount::text, ',' order by rowid) from pro1.y_sheet_data"), "1,1,1");

    // And the sheet can be written once the server answers again.
    Farlink().m_openRemote = nullptr;
    ResetUI();
    EXPECT_EQ(Farlink().PutRemoteData(kSheetA, 1), 1);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();
    EXPECT_EQ(m_pg->PsqlValue("select string_agg(amount::text, ',' order by rowid) from pro1.y_sheet_data"), "11,11,11");
    EXPECT_EQ(Count("Sheet_Data", "SheetID = ?", {int(kSheetA)}), 0);
    m_farlink.reset();
    m_pg.reset();
}

} // namespace
