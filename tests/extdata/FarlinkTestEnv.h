// Shared fixture of the remote-data tests: the jobs file of the jobs tests with sheet A's rows
// moved outside, a "Remote File" holding table Remote_Data, the machine settings naming it, and
// "farlink.ini" in the test folder (the working folder of these tests).
#pragma once
#include "jobs/JobsTestEnv.h"
#include "Farlink.h"
#include "RemoteDataSet.h"
#include "RemoteRows.h"
#include "platform/Language.h"

#include <QFile>

// What the outside rows of a test do: failures on cue (each once) and the calls counted.
struct SFlakyPlan {
    int failReadAfter = -1;   // rows handed over before the read fails
    int failInsertAt = -1;    // the n-th insert (1-based) fails
    int failUpdateAt = -1;
    int inserts = 0, updates = 0, rowDeletes = 0, sheetDeletes = 0;
};

// Outside rows that fail on cue, around the rows of Remote_Data.
class CFlakyRows : public farlink::CRemoteRows {
public:
    CFlakyRows(std::unique_ptr<farlink::CRemoteRows> inner, SFlakyPlan& plan)
        : m_inner(std::move(inner)), m_plan(plan)
    {
    }

    void BeginTrans() override { m_inner->BeginTrans(); }
    void CommitTrans() override { m_inner->CommitTrans(); }
    void Rollback() noexcept override { m_inner->Rollback(); }
    int CountRows(int sheetId) override { return m_inner->CountRows(sheetId); }
    void ReadRows(int sheetId, const std::function<void(const farlink::CRemoteData&)>& row) override
    {
        int n = 0;
        m_inner->ReadRows(sheetId, [&](const farlink::CRemoteData& r) {
            if (m_plan.failReadAfter >= 0 && n++ >= m_plan.failReadAfter) {
                m_plan.failReadAfter = -1;
                throw CDbException(0, "connection lost");
            }
            row(r);
        });
    }
    void InsertRow(const farlink::CRemoteData& row) override
    {
        if (++m_plan.inserts == m_plan.failInsertAt) {
            m_plan.failInsertAt = -1;
            throw CDbException(0, "insert refused");
        }
        m_inner->InsertRow(row);
    }
    void UpdateRow(const farlink::CRemoteData& row) override
    {
        if (++m_plan.updates == m_plan.failUpdateAt) {
            m_plan.failUpdateAt = -1;
            throw CDbException(0, "update refused");
        }
        m_inner->UpdateRow(row);
    }
    void DeleteRow(int sheetId, int rowId) override
    {
        ++m_plan.rowDeletes;
        m_inner->DeleteRow(sheetId, rowId);
    }
    void DeleteRows(int sheetId) override
    {
        ++m_plan.sheetDeletes;
        m_inner->DeleteRows(sheetId);
    }

private:
    std::unique_ptr<farlink::CRemoteRows> m_inner;
    SFlakyPlan& m_plan;
};

class CFarlinkTestEnv : public CJobsTestEnv {
protected:
    void SetUp() override
    {
        CJobsTestEnv::SetUp();
        MakeJobs();
        CDbConnection::CreateFromSql(RemotePath(), FixtureFile("extdata/remote_data.sql"));
        g_sWorkingDir = Dir();
        g_nCompanyID = 3;
        ASSERT_TRUE(WriteMachineString("RemoteData", "Remote File", RemotePath()));
        WriteIni("[Init]\nRead Mode = 0\nWrite Mode = 1\n");
        ResetUI();
    }
    static void ResetUI()
    {
        UI()->Reset();
        UI()->SetSilent(true);
    }

    void TearDown() override
    {
        m_farlink.reset();
        m_remote.reset();
        CJobsTestEnv::TearDown();
    }

    static QString FixtureFile(const QString& name)
    {
        QFile f(QStringLiteral(KESTRIN_FIXTURES "/") + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }

    QString RemotePath() const { return Path("Remote.db"); }
    void WriteIni(const QString& text)
    {
        QFile f(Path("farlink.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // The module's state, switched on.
    farlink::CFarlink& Farlink()
    {
        if (!m_farlink)
            m_farlink = std::make_unique<farlink::CFarlink>();
        return *m_farlink;
    }
    bool Init() { return Farlink().InitRemoteData(); }

    // The outside file, for the test's own look at it.
    CDbConnection& Remote()
    {
        if (!m_remote) {
            m_remote = std::make_unique<CDbConnection>();
            m_remote->Open(RemotePath());
        }
        return *m_remote;
    }
    // The outside rows through the file's own table.
    void PutOutside(const farlink::CRemoteData& row) { farlink::CRemoteDataSet(Remote()).InsertRow(row); }
    QVector<farlink::CRemoteData> Outside(int sheetId)
    {
        QVector<farlink::CRemoteData> out;
        farlink::CRemoteDataSet(Remote()).ReadRows(sheetId, [&out](const farlink::CRemoteData& r) { out.append(r); });
        return out;
    }
    static farlink::CRemoteData OutsideRow(int sheetId, int rowId, const QString& position, int teileId = 101,
                                           int amount = 1)
    {
        farlink::CRemoteData r;
        r.m_Order = 9;
        r.m_TeileID = teileId;
        r.m_Position = position;
        r.m_Amount = amount;
        r.m_Thickness = 1.0;
        r.m_GroessteSeite = 300;
        r.m_AbrechTyp = 1;
        r.m_M[13] = "1500";
        r.m_Gruppe = "G-" + position;
        r.m_SheetID = sheetId;
        r.m_RowID = rowId;
        r.m_Aux3 = "old";
        return r;
    }
    // Three rows of sheet A outside, none inside.
    void SheetAOutside()
    {
        Exec("DELETE FROM Sheet_Data WHERE SheetID = ?", {int(kSheetA)});
        PutOutside(OutsideRow(kSheetA, 11, QString::fromUtf8("A1²")));
        PutOutside(OutsideRow(kSheetA, 12, "A2"));
        PutOutside(OutsideRow(kSheetA, 13, "A3"));
    }
    // The texts of the boxes shown so far.
    static QStringList Boxes()
    {
        QStringList out;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            out << c.text;
        return out;
    }
    static bool Shown(UINT id, const QString& insert = QString())
    {
        const QString text = insert.isNull() ? _str(id) : FormatStr(id, insert);
        return Boxes().contains(text);
    }

    // Every mode's outside rows become Remote_Data seen through the test's own connection,
    // failing as m_plan says.
    void UseFlakyRows()
    {
        Farlink().m_openRemote = [this](int) {
            return std::unique_ptr<farlink::CRemoteRows>(
                new CFlakyRows(std::make_unique<farlink::CRemoteDataSet>(Db()), m_plan));
        };
    }

    std::unique_ptr<farlink::CFarlink> m_farlink;
    std::unique_ptr<CDbConnection> m_remote;
    SFlakyPlan m_plan;
};

