// The file dialog of the sheet's import and export: its filter box, what it remembers, its help,
// and the headless seam that answers it in tests and command-line mode. The catalogue export's
// file dialog answers F1 with its own topic.
#include "ExchangeTestEnv.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "exchange/ImportFileDlg.h"
#include "exchange/UpdateDlg.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

class ImportFileDlg : public CExchangeTest {
protected:
    int AddFilter(const QString& name, bool import)
    {
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, ?, '')",
             {id, name, name, import ? 1 : 0});
        return id;
    }
};

TEST_F(ImportFileDlg, ListsTheFiltersOfItsModeAndRemembersTheChoice)
{
    // Only this test's filters, not the demo catalogue's.
    Exec("DELETE FROM ImportFields");
    Exec("DELETE FROM Filters");
    const int imp = AddFilter("Import A", true);
    const int expA = AddFilter("Export A", false);
    const int expB = AddFilter("Export B", false);

    // A stored filter that is no longer in the list selects the first entry.
    WriteProfileInt("Import History", "Last Export FilterID", 7);
    {
        CImportFileDlg dlg(false);
        dlg.InitBoxes();
        EXPECT_EQ(dlg.windowTitle(), _str(1182));
        EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
        ASSERT_EQ(dlg.FilterBox()->count(), 2);
        EXPECT_EQ(dlg.FilterBox()->GetSelectedID(), expA);
        EXPECT_EQ(dlg.GetFilterID(), -1);
        EXPECT_EQ(dlg.nameFilters().size(), 7);
        EXPECT_TRUE(dlg.nameFilters()[4].endsWith("(*.xls *.xlsx)")) << dlg.nameFilters()[4].toStdString();

        // Confirming a file stores its folder, the file type and the filter by its id.
        const QString folder = Path("daten");
        ASSERT_TRUE(QDir().mkpath(folder));
        dlg.setDirectory(folder);
        dlg.selectNameFilter(dlg.nameFilters()[3]);
        dlg.FilterBox()->SelectID(expB);
        dlg.selectFile(folder + "/liste.dbf");
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.GetFilterID(), expB);
        EXPECT_EQ(GetProfileString("Import History", "Initial Directory"), QDir::toNativeSeparators(folder));
        EXPECT_EQ(GetProfileInt("Import History", "Last Export FilterID", -1), expB);
        EXPECT_EQ(GetProfileInt("Import History", "File Type Index", -1), 3);
    }
    {
        // The next export starts where the last one ended; an import has its own filter.
        CImportFileDlg dlg(false);
        dlg.InitBoxes();
        EXPECT_EQ(dlg.FilterBox()->GetSelectedID(), expB);
        EXPECT_EQ(QDir(dlg.directory()).absolutePath(), QDir(Path("daten")).absolutePath());
        EXPECT_EQ(dlg.selectedNameFilter(), dlg.nameFilters()[3]);
        CImportFileDlg open(true);
        open.InitBoxes();
        EXPECT_EQ(open.windowTitle(), _str(1181));
        ASSERT_EQ(open.FilterBox()->count(), 1);
        EXPECT_EQ(open.FilterBox()->GetSelectedID(), imp);
    }
    // Cancel stores nothing.
    WriteProfileInt("Import History", "Last Export FilterID", expA);
    {
        CImportFileDlg dlg(false);
        dlg.InitBoxes();
        dlg.FilterBox()->SelectID(expB);
        dlg.reject();
    }
    EXPECT_EQ(GetProfileInt("Import History", "Last Export FilterID", -1), expA);
}

// The file type follows the filter: the dialog opened on the dBASE export offers dBASE tables,
// and each filter chosen by the keyboard brings the type its name gives; a filter whose name
// gives none leaves the type as it is.
TEST_F(ImportFileDlg, TheFileTypeFollowsTheFilter)
{
    const int plain = AddFilter("Export ohne Typ", false);
    WriteProfileInt("Import History", "File Type Index", 0);   // text files
    WriteProfileInt("Import History", "Last Export FilterID", 3);   // "Parts list dBASE (.dbf)"
    CImportFileDlg dlg(false);
    dlg.InitBoxes();
    ASSERT_EQ(dlg.FilterBox()->GetSelectedID(), 3);
    EXPECT_TRUE(dlg.selectedNameFilter().endsWith("(*.dbf)")) << dlg.selectedNameFilter().toStdString();
    dlg.show();
    const struct {
        int filterID;
        const char* type;   // the end of the file type then offered
    } cases[] = {{2, "(*.xls *.xlsx)"}, {4, "(*.txt)"}, {3, "(*.dbf)"}, {plain, "(*.dbf)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filterID);
        CChoiceCombo* box = dlg.FilterBox();
        box->setFocus();
        const int from = box->currentIndex(), to = box->findData(c.filterID);
        ASSERT_GE(to, 0);
        for (int i = from; i != to; i += to > from ? 1 : -1)
            QTest::keyClick(box, to > from ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->GetSelectedID(), c.filterID);
        EXPECT_TRUE(dlg.selectedNameFilter().endsWith(c.type)) << dlg.selectedNameFilter().toStdString();
    }
    dlg.reject();
}

// Settings of another installation keep the filter by its place in the list ("Last Export
// Filter"); without a stored FilterID that place is taken, one beyond the list takes the first.
TEST_F(ImportFileDlg, TheFiltersPlaceKeptByAnotherInstallationIsRead)
{
    Exec("DELETE FROM ImportFields");
    Exec("DELETE FROM Filters");
    const int a = AddFilter("Export A", false);
    AddFilter("Export B", false);
    const int c = AddFilter("Export C", false);
    const int imp = AddFilter("Import A", true);
    const struct {
        bool open;
        int place;      // "Last Export Filter" / "Last Import Filter"
        int filterID;   // "Last … FilterID", -1 for none
        int chosen;
    } cases[] = {{false, 2, -1, c}, {false, 7, -1, a}, {false, -3, -1, a}, {false, 2, a, a}, {true, 0, -1, imp}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.place);
        RemoveProfileValue("Import History", "Last Export FilterID");
        RemoveProfileValue("Import History", "Last Import FilterID");
        WriteProfileInt("Import History", k.open ? "Last Import Filter" : "Last Export Filter", k.place);
        if (k.filterID >= 0)
            WriteProfileInt("Import History", k.open ? "Last Import FilterID" : "Last Export FilterID", k.filterID);
        CImportFileDlg dlg(k.open);
        dlg.InitBoxes();
        EXPECT_EQ(dlg.FilterBox()->GetSelectedID(), k.chosen);
    }
}

TEST_F(ImportFileDlg, HelpAndTheHeadlessSeam)
{
    CImportFileDlg dlg(false);
    ClearError();
    dlg.OnHelp();
    EXPECT_TRUE(GetErrorText().contains("Import_File")) << GetErrorText().toStdString();

    CHeadlessExchangeDialogs* headless = GetHeadlessExchangeDialogs();
    CImportFileChoice choice;
    EXPECT_FALSE(GetExchangeDialogs()->ImportFile(false, choice));   // nothing queued: cancelled
    headless->QueueImportFile("/data/liste.xlsx", 4);
    headless->QueueImportFileCancel();
    ASSERT_TRUE(GetExchangeDialogs()->ImportFile(false, choice));
    EXPECT_EQ(choice.path, "/data/liste.xlsx");
    EXPECT_EQ(choice.filterID, 4);
    EXPECT_FALSE(GetExchangeDialogs()->ImportFile(true, choice));
    EXPECT_EQ(headless->CountOf("ImportFile"), 3);
    EXPECT_EQ(headless->Calls().last().text, "open");
}

TEST_F(ImportFileDlg, Screenshot)
{
    AddFilter("Excel-Liste", false);
    AddFilter("dBASE-Tabelle", false);
    CImportFileDlg dlg(false);
    dlg.InitBoxes();
    dlg.setDirectory(Dir());
    dlg.selectFile("liste.xlsx");
    dlg.resize(760, 460);
    dlg.show();
    QApplication::processEvents();
    const QString folder = QStringLiteral(KESTRIN_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(dlg.grab().save(folder + "/export_file.png"));
    dlg.hide();
}

TEST_F(ImportFileDlg, TheCatalogueExportDialogAnswersF1WithItsTopic)
{
    CUpdateDlg dlg;
    dlg.InitBoxes();
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ClearError();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dlg, Qt::Key_F1);
    EXPECT_TRUE(GetErrorText().contains("Dialogs/Update")) << GetErrorText().toStdString();
    dlg.reject();
}
