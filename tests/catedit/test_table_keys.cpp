// The catalogue's table editors and the plate stock under the user's own keys and clicks, sent
// through the X server (xdotool) to the program on the xcb platform under Xvfb with a window
// manager, its refusal boxes real ones answered with Return the same way (ctest runs it as
// catedit.TableKeysUnderXvfb; the offscreen runs skip it). In English and in German:
// - a value refused as its edit ends (Return, then again Down or a click on another row) keeps
//   the cursor, the editor with the text selected and the keys in its cell, and the cell never shows
//   a value that is neither the one being typed nor the one stored; what is typed next is stored
//   there, read back with the sqlite3 program;
// - after Ctrl+A, a click on the corner or on a column heading, a click on a cell makes it the
//   current cell: the keys typed next go there.
// With KESTRIN_SHOTS=<folder> it leaves pictures of each refused edit there.
#include "ShellTestEnv.h"
#include "host/DatabaseNames.h"
#include "host/Dialog.h"
#include "host/Globals.h"
#include "catedit/PlatesEditorDlg.h"
#include "catedit/TableEditorBar.h"
#include "catedit/TableGrids.h"
#include "support/XInput.h"
#include "app/AppCommandIds.h"
#include "catedit/CatalogCommandIds.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>

namespace {

class TableKeys : public CShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        if (!CXInput::Available())
            GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
        qunsetenv("KESTRIN_HEADLESS");   // the window back end's boxes
        WriteProfileInt("Settings", "Language", German() ? 1031 : 1033);
        // An invoice database beside the catalogue: the table editor then has its group prices.
        const QString invoices = QDir(Path("db")).filePath("Invoices.mdb");
        ASSERT_TRUE(QFile::copy(QDir(DemoDir()).filePath("Invoices.mdb"), invoices));
        QFile::setPermissions(invoices, QFile::ReadOwner | QFile::WriteOwner);
        m_bDrag = g_bAllowDragDrop;
        ASSERT_TRUE(StartShown());
        g_bAllowDragDrop = false;
    }
    void TearDown() override
    {
        g_bAllowDragDrop = m_bDrag;
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    bool German() const { return QByteArray(GetParam()) == "DEU"; }
    CTableBar* Tables()
    {
        auto* cat = dynamic_cast<CCatalogTabsBar*>(GetCatalogView());
        return cat ? cat->TableBar() : nullptr;
    }
    // A table editor's grid shown in the main window, its sheet `sheet` on view.
    CTableGridCtrl* ShowTable(CTableBar::Tab tab, int sheet)
    {
        CTableBar* bar = Tables();
        if (!bar)
            return nullptr;
        bar->show();
        bar->ActivateTab(tab);
        CTableGridCtrl* ctrl = bar->GridCtrl(tab);
        if (sheet > 0) {
            ctrl->Grid()->GotoRow(0);
            ctrl->Grid()->SetCurrentTab(sheet);
        }
        QCoreApplication::processEvents();
        return ctrl->Grid()->GetGridSheet() == sheet ? ctrl : nullptr;
    }
    // A dialog of the modal handler shown modal, as DoModal shows it (the boxes over it take it
    // for their parent); false when it did not become active.
    static bool ShowModal(QDialog& dlg)
    {
        dlg.resize(560, 420);
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.show();
        return CXInput::Activate(&dlg);
    }
    static QString Sqlite3(const QString& file, const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {file, sql});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static void Shot(QWidget* w, const QString& name)
    {
        if (!qEnvironmentVariableIsEmpty("KESTRIN_SHOTS"))
            w->window()->grab().save(QDir(qEnvironmentVariable("KESTRIN_SHOTS")).filePath(name + QStringLiteral(".png")));
    }

    // One refused value in a cell of a grid: typed, Return, then Down or a click on another row,
    // then perhaps Esc, then the good value typed and Return, and the row left with a click.
    // The keys, the cursor and the editor are checked after each refusal; `read` reads the cell's
    // and its right neighbour's values from `file` with sqlite3 ("a|b").
    struct SRefusal {
        const char* name;
        int col;
        const char* bad;
        const char* good;
        const char* leave;   // "Down" or "click"
        bool esc;            // Esc after the second refusal: the edit goes, the stored value shows
    };
    void Refuse(CGridCtrl* ctrl, long row, const SRefusal& c, const QString& file, const QString& read, const QString& stored)
    {
        CGridCore* grid = ctrl->Core();
        const QString bad = QString::fromLatin1(c.bad);
        const QString shown = ctrl->DisplayText(c.col, row);
        const QString before = Sqlite3(file, read);
        const QString right = before.section(QLatin1Char('|'), 1);
        const long other = row == 0 ? 1 : 0;
        CXBoxAnswerer boxes;
        CXInput::ClickCell(ctrl, c.col, row);
        ASSERT_TRUE(CXInput::WaitFor([&] { return grid->GetCurrentCol() == c.col && grid->GetCurrentRow() == row; }));
        CXInput::Type(bad);
        ASSERT_TRUE(CXInput::WaitFor([&] { return ctrl->Editor() && ctrl->Editor()->text() == bad; }));
        // Refused as the edit ends; then again by Down or by a click on another row.
        const auto together = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(grid->GetCurrentCol(), c.col);
            EXPECT_EQ(grid->GetCurrentRow(), row);
            ASSERT_TRUE(ctrl->Editor());
            EXPECT_EQ(ctrl->Editor()->geometry(), ctrl->CellRect(c.col, row));
            EXPECT_EQ(ctrl->Editor()->text(), bad);
            EXPECT_EQ(ctrl->Editor()->selectedText(), bad);
            EXPECT_TRUE(CXInput::WaitFor([&] { return QApplication::focusWidget() == ctrl->Editor(); }));
            // Under the editor the cell still holds what is stored, shown as before.
            EXPECT_EQ(grid->QuickGetText(c.col, row), stored);
            EXPECT_EQ(ctrl->DisplayText(c.col, row), shown);
            // The next key goes once the window is in front again after the box.
            EXPECT_TRUE(CXInput::WaitForActive(ctrl));
        };
        CXInput::Keys({QStringLiteral("Return")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 1 && !boxes.BoxUp(); }))
            << "no refusal as the edit ended; the cursor went to column " << grid->GetCurrentCol();
        EXPECT_TRUE(boxes.Texts()[0].contains(bad)) << boxes.Texts()[0].toStdString();
        together("Return");
        Shot(ctrl, QStringLiteral("refused-%1-%2").arg(QString::fromLatin1(c.name), QString::fromLatin1(GetParam())));
        if (QByteArray(c.leave) == "Down")
            CXInput::Keys({QStringLiteral("Down")});
        else
            CXInput::ClickCell(ctrl, 0, other);
        ASSERT_TRUE(CXInput::WaitFor([&] { return boxes.Texts().size() == 2 && !boxes.BoxUp(); }));
        EXPECT_EQ(boxes.Texts()[1], boxes.Texts()[0]);
        together(c.leave);
        if (c.esc) {
            // The edit given up: the cell shows the stored value, the cursor stays on it.
            CXInput::Keys({QStringLiteral("Escape")});
            ASSERT_TRUE(CXInput::WaitFor([&] { return !grid->IsEditing(); }));
            EXPECT_EQ(ctrl->DisplayText(c.col, row), shown);
            EXPECT_EQ(grid->GetCurrentCol(), c.col);
            EXPECT_EQ(grid->GetCurrentRow(), row);
        }
        // The keys typed next mend the refused cell, not its neighbour.
        const QString good = QString::fromLatin1(c.good);
        CXInput::Type(good);
        ASSERT_TRUE(CXInput::WaitFor([&] { return ctrl->Editor() && ctrl->Editor()->text() == good; }));
        EXPECT_EQ(ctrl->Editor()->geometry(), ctrl->CellRect(c.col, row));
        CXInput::Keys({QStringLiteral("Return")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return !grid->IsEditing(); }));
        EXPECT_EQ(grid->GetCurrentCol(), c.col + 1);
        CXInput::ClickCell(ctrl, 0, other);
        ASSERT_TRUE(CXInput::WaitFor([&] { return grid->GetCurrentRow() == other; })) << boxes.Texts().join('\n').toStdString();
        EXPECT_EQ(boxes.Texts().size(), 2) << boxes.Texts().join('\n').toStdString();
        const QString after = Sqlite3(file, read);
        EXPECT_NE(after.section(QLatin1Char('|'), 0, 0), before.section(QLatin1Char('|'), 0, 0));
        EXPECT_EQ(after.section(QLatin1Char('|'), 1), right);
        EXPECT_EQ(Sqlite3(file, "PRAGMA integrity_check"), "ok");
    }

    bool m_bDrag = false;
};

// Seams: "1.000,5" in Flange, which showed "####" and took Seam's keys; group prices: "1e3" in the
// unit price, which showed "1000.00" and took the unit's keys; the plate stock: a length that is
// no whole number, which took the width's keys, and blanks typed over a refused amount.
TEST_P(TableKeys, ARefusedValueKeepsTheCursorTheEditorAndTheKeysInItsCell)
{
    const QString catalogue = g_sDatabaseName;
    const SRefusal seams[] = {
        {"seams", 2, "1.000,5", "2,5", "Down", false},
        {"seams-esc", 2, "1e3", "3.5", "click", true},
    };
    CTableGridCtrl* falze = ShowTable(CTableBar::TabFalze, 0);
    ASSERT_TRUE(falze);
    for (const SRefusal& c : seams) {
        SCOPED_TRACE(c.name);
        const QString read = QStringLiteral("SELECT Bord||'|'||Falz FROM Falze WHERE rowid=%1").arg(falze->Grid()->RowID(0));
        Refuse(falze, 0, c, catalogue, read, falze->Grid()->QuickGetText(c.col, 0));
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(Sqlite3(catalogue, QStringLiteral("SELECT Bord FROM Falze WHERE rowid=%1").arg(falze->Grid()->RowID(0))), "3.5");

    ASSERT_TRUE(g_bInvoiceDB);
    CTableGridCtrl* prices = ShowTable(CTableBar::TabGroupPrices, 1);
    ASSERT_TRUE(prices);
    ASSERT_GT(prices->Grid()->RecordCount(), 0);
    const SRefusal price = {"group-prices", 2, "1e3", "12,5", "Down", false};
    const QString read = QStringLiteral("SELECT GruppenPreis||'|'||coalesce(Gruppen_Einheit, '') FROM Group_Prices WHERE rowid=%1")
                             .arg(prices->Grid()->RowID(0));
    Refuse(prices, 0, price, catalogue, read, prices->Grid()->QuickGetText(2, 0));
    EXPECT_EQ(Sqlite3(catalogue, read).section('|', 0, 0), "12.5");
    Tables()->hide();

    // The plate stock's length.
    const QString prod = GetProdDatabaseName();
    bool done = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto& dlg = static_cast<CPlatesEditorDlg&>(d);
        ASSERT_TRUE(ShowModal(dlg));
        CTableGridCtrl* plates = dlg.GridCtrl();
        ASSERT_GT(plates->Grid()->RecordCount(), 1);
        const qint64 rowid = plates->Grid()->RowID(0);
        const auto rowOf = [&] {
            for (long r = 0; r < plates->Grid()->RecordCount(); ++r)
                if (plates->Grid()->RowID(r) == rowid)
                    return r;
            return -1L;
        };
        const QString lengths = QStringLiteral("SELECT Length||'|'||Width FROM Plates WHERE rowid=%1").arg(rowid);
        const int width = Sqlite3(prod, lengths).section('|', 1).toInt();
        const QString good = QString::number(width + 500);
        const QByteArray goodText = good.toLatin1();
        const SRefusal cases[] = {
            {"plates", 1, "1000,5", goodText.constData(), "Down", false},
            {"plates-esc", 1, "abc", goodText.constData(), "click", true},
        };
        for (const SRefusal& c : cases) {
            SCOPED_TRACE(c.name);
            const long row = rowOf();
            ASSERT_GE(row, 0);
            Refuse(plates, row, c, prod, lengths, plates->Grid()->QuickGetText(1, row));
            if (HasFatalFailure())
                return;
            EXPECT_EQ(Sqlite3(prod, lengths).section('|', 0, 0), good);
            Sqlite3(prod, QStringLiteral("UPDATE Plates SET Length=%1 WHERE rowid=%2").arg(width + 100).arg(rowid));
            static_cast<CPlatesGrid*>(plates->Grid())->Requery();
        }
        // The amount: blanks typed over a refused one are no amount, and the plate is stored
        // without one (no "Database error").
        Sqlite3(prod, QStringLiteral("UPDATE Plates SET Amount=6 WHERE rowid=%1").arg(rowid));
        static_cast<CPlatesGrid*>(plates->Grid())->Requery();
        const QString amounts = QStringLiteral("SELECT coalesce(Amount, 'none')||'|'||MaterialID FROM Plates WHERE rowid=%1").arg(rowid);
        const SRefusal amount = {"plates-amount", 3, "1e3", "   ", "Down", false};
        const long row = rowOf();
        ASSERT_GE(row, 0);
        Refuse(plates, row, amount, prod, amounts, plates->Grid()->QuickGetText(3, row));
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Sqlite3(prod, amounts).section('|', 0, 0), "none");
        dlg.Press(IDCANCEL);
        done = dlg.HasEnded();
    });
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(done);
}

// After Ctrl+A, a click on the corner or on a column heading, a click on a cell makes it the
// current cell: the keys typed next go there, and the cell clicked before keeps its text.
TEST_P(TableKeys, AClickMakesTheCellItPointsAtCurrent)
{
    const char* const ways[] = {"ctrl+a", "corner", "heading"};
    const auto check = [&](CGridCtrl* ctrl, int col, const char* way) {
        SCOPED_TRACE(way);
        CGridCore* grid = ctrl->Core();
        const QString first = grid->QuickGetText(col, 0);
        const QString second = grid->QuickGetText(col, 1);
        CXInput::ClickCell(ctrl, col, 0);
        ASSERT_TRUE(CXInput::WaitFor([&] { return grid->GetCurrentCol() == col && grid->GetCurrentRow() == 0; }));
        CXInput::SelectAll(ctrl, way, col);
        CXInput::ClickCell(ctrl, col, 1);
        // Keys overtake a click that the window manager holds (openbox takes each press first);
        // the user types once the click has made the cell current.
        ASSERT_TRUE(CXInput::WaitFor("the click on the cell of row 1", [&] { return grid->GetCurrentCol() == col && grid->GetCurrentRow() == 1; }));
        CXInput::Type(QStringLiteral("77"));
        ASSERT_TRUE(CXInput::WaitFor([&] { return ctrl->Editor() && ctrl->Editor()->text() == "77"; }));
        CXInput::Keys({QStringLiteral("Return")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return !grid->IsEditing(); }));
        EXPECT_EQ(grid->QuickGetText(col, 1), "77");
        EXPECT_EQ(grid->QuickGetText(col, 0), first);
        EXPECT_EQ(grid->GetCurrentRow(), 1);
        // The row's change dropped again.
        CXInput::Keys({QStringLiteral("Escape")});
        ASSERT_TRUE(CXInput::WaitFor([&] { return grid->QuickGetText(col, 1) == second; }));
    };
    CTableGridCtrl* falze = ShowTable(CTableBar::TabFalze, 0);
    ASSERT_TRUE(falze);
    for (const char* way : ways)
        check(falze, 3, way);
    Tables()->hide();
    bool done = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        auto& dlg = static_cast<CPlatesEditorDlg&>(d);
        ASSERT_TRUE(ShowModal(dlg));
        for (const char* way : ways)
            check(dlg.GridCtrl(), 3, way);
        dlg.Press(IDCANCEL);
        done = dlg.HasEnded();
    });
    Command(ID_EDIT_PLATES);
    CDialog::SetModalHandler({});
    EXPECT_TRUE(done);
}

INSTANTIATE_TEST_SUITE_P(Languages, TableKeys, ::testing::Values("ENU", "DEU"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
