// The dialogs of an import: the worksheet of a spreadsheet, the record groups of a dBASE index,
// and the file dialog in its import form (screenshots for the eye).
#include "ExchangeTestEnv.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "exchange/ImportDialogs.h"
#include "exchange/ImportFileDlg.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

class ImportDialogs : public CExchangeTest {};

TEST_F(ImportDialogs, ExcelSheetDialogOffersListeAndKeepsAnEmptyName)
{
    CExcelImportDlg dlg;
    EXPECT_EQ(dlg.SheetEdit()->text(), "Liste$");
    dlg.show();
    // A name of blanks counts as empty: accept must leave the dialog open with its result still 0.
    dlg.SheetEdit()->setText("  ");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    dlg.SheetEdit()->setText("Positionen$");
    dlg.accept();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.GetSheetName(), "Positionen$");
    ClearError();
    dlg.OnHelp();
    EXPECT_TRUE(GetErrorText().contains("Excel_Import")) << GetErrorText().toStdString();
}

TEST_F(ImportDialogs, RangeDialogTakesOneRunOfAtMost200Entries)
{
    QStringList entries;
    for (int i = 0; i < 250; ++i)
        entries << QString("Anlage %1").arg(i + 1);
    // 250 entries, so that a selection can go over the limit of 200.
    CImportRangeDlg dlg(entries);
    ASSERT_EQ(dlg.List()->count(), 250);
    // The list counts from 0 but the text from 1, so item 1 is shown as number 2.
    EXPECT_EQ(dlg.List()->item(1)->text(), FormatStr(1186, 2, "Anlage 2"));
    dlg.show();
    // Clears the old selection first, so each case stands on its own, then confirms as the OK
    // button would.
    auto choose = [&](std::initializer_list<int> rows) {
        dlg.ClearSelection();
        for (int r : rows)
            dlg.List()->item(r)->setSelected(true);
        dlg.accept();
    };
    // Row 3 is left out, so the selection is not one run and is refused with a message while the
    // dialog stays open.
    choose({1, 2, 4});
    EXPECT_EQ(Boxes(), QStringList() << _str(1185));
    EXPECT_TRUE(dlg.isVisible());
    choose({});
    EXPECT_EQ(Boxes(), QStringList() << _str(60514));
    dlg.ClearSelection();
    // Rows 0 to 200 are 201 entries, one more than allowed. They form a single run, so only the
    // limit can be the reason for refusal.
    for (int r = 0; r < 201; ++r)
        dlg.List()->item(r)->setSelected(true);
    dlg.accept();
    EXPECT_EQ(Boxes(), QStringList() << FormatStr(1184, 200));
    choose({1, 2, 3});
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    // The result is given in records, not entries. The numbers fit 18 records an entry: one entry
    // is skipped, 1 * 18 = 18, and three are taken, 3 * 18 = 54.
    EXPECT_EQ(dlg.GetFirstRecord(), 18);
    EXPECT_EQ(dlg.GetRecordCount(), 54);
    ClearError();
    dlg.OnHelp();
    EXPECT_TRUE(GetErrorText().contains("Import_Range")) << GetErrorText().toStdString();
}

TEST_F(ImportDialogs, Screenshots)
{
    const QString folder = QStringLiteral(KESTRIN_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    for (const char* name : {"Positionsliste CSV", "dBASE Anlagen", "Excel-Liste"}) {
        // Looked up again in each pass, because the filter inserted before has used the last
        // number.
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 1, '')", {id, name, name});
    }
    CImportFileDlg file(true);
    file.InitBoxes();
    file.setDirectory(Dir());
    file.resize(760, 460);
    file.show();
    // Lets the pending layout and paint events run, so the picture shows the finished dialog.
    QApplication::processEvents();
    EXPECT_TRUE(file.grab().save(folder + "/import_file.png"));
    file.hide();

    // The range dialog on the groups of the index A1234 (third field ANL).
    CImportRangeDlg range({"Lüftung Halle 1", "Lüftung Halle 2", "Abluft Küche", "Zuluft Büro", "Dachzentrale"});
    range.List()->item(1)->setSelected(true);
    range.List()->item(2)->setSelected(true);
    range.List()->item(3)->setSelected(true);
    range.show();
    QApplication::processEvents();
    EXPECT_TRUE(range.grab().save(folder + "/import_range.png"));
    range.hide();
}
