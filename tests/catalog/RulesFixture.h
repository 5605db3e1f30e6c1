// The rules catalogue (tests/fixtures/catalog/rules.sql on the demo's schema) opened in the
// sandbox, with in-memory job, stored rows, plate stock and end chooser.
#pragma once
#include "CatalogFixture.h"
#include "host/Globals.h"
#include "catalog/CatalogProviders.h"
#include "platform/db/DbConnection.h"
#include <QHash>
#include <QMap>

// Swaps the demo catalogue for one filled from rules.sql and connects it to providers whose
// answers the test sets in plain members. Values and Set turn a few named sizes into a complete
// value list for a part. The catalogue is handed the addresses of fixture members, so TearDown
// detaches them before the fixture goes.
struct CMemPerPiece : CPerPieceProvider {
    bool open = false;
    QString list;
    // The list is handed over even when open is false; only the return value tells the two cases
    // apart.
    bool GetPerPieceList(QString& l) override
    {
        l = list;
        return open;
    }
};

struct CMemRows : CStoredRowProvider {
    QHash<qint64, CStoredRow> rows;
    // For an unknown id the caller's row stays untouched.
    bool GetRow(qint64 id, CStoredRow& row) override
    {
        auto it = rows.constFind(id);
        if (it == rows.constEnd())
            return false;
        row = it.value();
        return true;
    }
};

struct CMemPlates : CPlateStockProvider {
    struct Entry { int material; CStockPlate plate; };
    QVector<Entry> stock;
    int calls = 0;
    // Material must match exactly, thickness within 0.005: for 0.8, a plate of 0.804 is found and
    // one of 0.81 is not. Matches keep the order of stock, and a search without a match still
    // counts in calls.
    QVector<CStockPlate> SelectPlates(int material, double thickness) override
    {
        ++calls;
        QVector<CStockPlate> out;
        for (const Entry& e : stock)
            if (e.material == material && std::abs(e.plate.thickness - thickness) < 0.005)
                out << e.plate;
        return out;
    }
};

struct CMemChooser : CEndChooser {
    int answer = 0;
    int calls = 0;
    // Ignores what it is asked and gives the preset answer; calls shows whether it was asked at
    // all.
    int ChooseEnd(int, int, const QString&) override
    {
        ++calls;
        return answer;
    }
};

class CRulesTest : public CCatalogTest {
protected:
    void SetUp() override
    {
        CCatalogTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // tested here.
        if (HasFatalFailure())
            return;
        const QString src = QStringLiteral(KESTRIN_SOURCE_DIR);
        // The base SetUp built the demo catalogue under this name; the rules need a file holding
        // only the schema.
        QFile::remove(Path("RiduVez.kdb"));
        QString error;
        ASSERT_TRUE(KdbCreateDatabase(Path("RiduVez.kdb"), src + "/data/schema/catalog.sql", false, false, error))
            << error.toStdString();
        QFile f(src + "/tests/fixtures/catalog/rules.sql");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        {
            // The scope ends this connection before the catalogue opens the same file.
            CDbConnection db;
            db.Open(Path("RiduVez.kdb"));
            db.ExecuteScript(QString::fromUtf8(f.readAll()));
            db.Close();
        }
        ASSERT_TRUE(OpenDemo());
        CCatalog& c = GetCatalog();
        c.SetPerPieceProvider(&perPiece);
        c.SetStoredRowProvider(&rows);
        c.SetPlateStockProvider(&plates);
        // No chooser is connected by default; a test that wants one sets its own, and TearDown
        // removes it.
        c.SetEndChooser(nullptr);
        c.ResetNextThicknessAnswers();
        g_bInvoiceDB = true;
        g_bAllowNextThickness = false;
    }
    void TearDown() override
    {
        CCatalog& c = GetCatalog();
        c.SetPerPieceProvider(nullptr);
        c.SetStoredRowProvider(nullptr);
        c.SetPlateStockProvider(nullptr);
        c.SetEndChooser(nullptr);
        c.ResetNextThicknessAnswers();
        g_bInvoiceDB = false;
        CCatalogTest::TearDown();
    }

    static CCatalog& Cat() { return GetCatalog(); }

    // The part's default value list with some symbols replaced.
    static QString Values(long teileID, const QMap<QString, double>& set)
    {
        // Names and defaults are parallel lists, so a symbol's index in one is its place in the
        // other.
        const QStringList names = Cat().MakeSymList(teileID).split(',');
        QStringList values = Cat().MakeDefList(teileID).split(',');
        for (auto it = set.constBegin(); it != set.constEnd(); ++it) {
            const int i = names.indexOf(it.key());
            // An unknown symbol fails the test but does not stop it, hence the check before
            // indexing.
            EXPECT_GE(i, 0) << it.key().toStdString();
            if (i >= 0)
                values[i] = QString::number(it.value(), 'g', 10);
        }
        return values.join(',');
    }
    static bool Set(long teileID, const QMap<QString, double>& set) { return Cat().SetPartValues(teileID, Values(teileID, set)); }

    QVector<CUiCall> Boxes() const { return UI()->CallsOf(CUiCall::Box); }

    CMemPerPiece perPiece;
    CMemRows rows;
    CMemPlates plates;
};
