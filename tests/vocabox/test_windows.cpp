// Vocabox's windows offscreen: the start with a catalogue, the File menu, the layout, the grid's
// cursor, context menu and in-place edit, the copy and replace dialogs, and the grab of the
// window on the demo catalogue (build/screenshots/vocabox.png).
#include "VocaboxTestEnv.h"
#include "vocabox/VocaboxDialogs.h"
#include "vocabox/VocaboxDlg.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Adds to the shared test environment a reset of the grid's dialog runner and two helpers. The
// helpers flatten a tree or a menu into a string list, so one comparison covers texts, number and
// order at once.
class VocaboxWindows : public CVocaboxTestEnv {
protected:
    void TearDown() override
    {
        // The runner is static and the tests put lambdas there that capture their locals by
        // reference. Left in place, such a lambda would be called by a later test after its locals
        // are gone, so plain exec() goes back in before the base class cleans up.
        CLanguageGrid::DialogRunner() = [](QDialog& dlg) { return dlg.exec(); };
        CVocaboxTestEnv::TearDown();
    }
    // Reads column 0 of the top level alone; children do not show up in the result.
    static QStringList TopItems(QTreeWidget* tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }
    // A separator comes out as "-", so the expected lists also pin where the separators stand.
    static QStringList Texts(const QList<QAction*>& actions)
    {
        QStringList out;
        for (QAction* a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
};

} // namespace

TEST_F(VocaboxWindows, StartsEmptyOrWithTheCatalogueGivenAndOpensFromTheMenu)
{
    {
        // This dialog ends with the block, so it is destroyed before the second one opens the same
        // catalogue further down.
        CVocaboxDlg dlg;
        EXPECT_EQ(dlg.windowTitle(), "Kestrin-3D Language Editor V1.20");
        EXPECT_FALSE(dlg.Catalogue().IsOpen());
        EXPECT_FALSE(dlg.ExportAction()->isEnabled());
        // With no catalogue open the model still shows two language headings, while the tree is
        // empty and the export is disabled.
        EXPECT_EQ(dlg.Model()->Headings(), QStringList({ "DEU", "ENU" }));
        EXPECT_EQ(dlg.Tree()->topLevelItemCount(), 0);
        QMenu* file = dlg.MenuBar()->actions().value(0)->menu();
        ASSERT_TRUE(file);
        EXPECT_EQ(dlg.MenuBar()->actions().value(0)->text(), "&File");
        EXPECT_EQ(Texts(file->actions()), QStringList({ "&Open catalog...", "Export table as XLS sheet...", "-", "&Quit" }));

        // The answer has to be queued before the action runs, because the file question is asked
        // inside trigger().
        UI()->QueueFileOpen(m_sCatalogue);
        dlg.OpenAction()->trigger();
        EXPECT_TRUE(dlg.Catalogue().IsOpen());
        EXPECT_TRUE(dlg.ExportAction()->isEnabled());
        EXPECT_TRUE(UI()->LastOf(CUiCall::FileOpen).caption.contains("Katalog Dateien (*.kdb)"));
        EXPECT_EQ(TopItems(dlg.Tree()), QStringList({ "Teile", "Preise", "Sonder", "Order", "Meine Tabelle" }));
        EXPECT_TRUE(dlg.Tree()->topLevelItem(0)->isExpanded());

        // Cancel keeps what is open.
        dlg.OpenAction()->trigger();
        // No path was queued for this second question, so it counts as cancelled.
        EXPECT_TRUE(dlg.Catalogue().IsOpen());
    }
    // The program name by itself is not taken for a file, and "-style" is passed over in favour of
    // the path behind it.
    EXPECT_EQ(CVocaboxDlg::FileArgument({ "Vocabox" }), QString());
    EXPECT_EQ(CVocaboxDlg::FileArgument({ "Vocabox", "-style", "/x/Cat.kdb" }), "/x/Cat.kdb");
    CVocaboxDlg dlg(CVocaboxDlg::FileArgument({ "Vocabox", m_sCatalogue }));
    EXPECT_TRUE(dlg.Catalogue().IsOpen());
    // The catalogue's four languages have taken the place of the two shown without one.
    EXPECT_EQ(dlg.Model()->Headings(), QStringList({ "DEU", "ENU", "FRA", "EUR" }));
    EXPECT_EQ(TopItems(dlg.Tree()).size(), 5);
    dlg.QuitAction()->trigger();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

TEST_F(VocaboxWindows, TreeLeftOfX200AndGridFromX202)
{
    CVocaboxDlg dlg(m_sCatalogue);
    // Two sizes show which edges are fixed and which follow the window: the tree keeps its width,
    // the grid takes the rest.
    for (const QSize size : { QSize(795, 392), QSize(1200, 700) }) {
        dlg.resize(size);
        dlg.show();
        // The geometry is read directly afterwards, so pending layout events have to be handled
        // first.
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg.Tree()->geometry().left(), 0);
        // QRect::right() is left + width - 1, so 199 means a tree 200 pixels wide. With the grid
        // starting at 202, pixels 200 and 201 stay free between them.
        EXPECT_EQ(dlg.Tree()->geometry().right(), 199);
        EXPECT_EQ(dlg.Grid()->geometry().left(), 202);
        EXPECT_EQ(dlg.Grid()->geometry().right(), size.width() - 1);
        EXPECT_EQ(dlg.Grid()->geometry().bottom(), size.height() - 1);
        EXPECT_EQ(dlg.Tree()->geometry().top(), dlg.Grid()->geometry().top());
    }
}

TEST_F(VocaboxWindows, GridKeepsTheCursorOffTheLastRowAndOffersItsMenuOnRecords)
{
    CVocaboxDlg dlg(m_sCatalogue);
    dlg.show();
    ASSERT_TRUE(dlg.SelectField("Teile", "Name"));
    CLanguageGrid* grid = dlg.Grid();
    CLanguageTableModel* model = dlg.Model();
    EXPECT_EQ(model->Headings(), QStringList({ "Name_DEU", "Name_ENU", "Name_FRA", "Name_EUR" }));
    // The model has one row more than there are records: six records in rows 0 to 5, and row 6
    // behind them, which the cursor must not enter.
    const int last = model->rowCount() - 1;
    ASSERT_EQ(last, 6);
    EXPECT_EQ(grid->currentIndex(), model->index(0, 0));

    // First way into the last row, by code: the cursor has to stay in row 0, where it was.
    grid->setCurrentIndex(model->index(last, 1));
    EXPECT_EQ(grid->currentIndex().row(), 0);
    grid->setCurrentIndex(model->index(last - 1, 1));
    grid->setFocus();
    // From row 5, Down would step into row 6 and Ctrl+End would jump there; both have to end in
    // row 5.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->currentIndex().row(), last - 1);
    // Item views take mouse events on their viewport, and visualRect() gives viewport coordinates,
    // so the click goes there and not to the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(last, 0)).center());
    EXPECT_EQ(grid->currentIndex().row(), last - 1);

    // Off the records the call returns false and leaves no menu object behind, which the next line
    // checks.
    EXPECT_FALSE(grid->OpenContextMenu(grid->visualRect(model->index(last, 0)).center()));
    EXPECT_FALSE(grid->ContextMenu());
    ASSERT_TRUE(grid->OpenContextMenu(grid->visualRect(model->index(2, 2)).center()));
    ASSERT_TRUE(grid->ContextMenu());
    EXPECT_EQ(grid->ContextMenu()->title(), "UG");
    EXPECT_EQ(Texts(grid->ContextMenu()->actions()),
              QStringList({ "&Replace...", "-", "&Erase all fields...", "&Copy fields...", "-", "&Import from XLS sheet..." }));
    // Opening the menu on a cell also makes that cell's column the current one.
    EXPECT_EQ(grid->CurrentColumn(), 2);
    grid->ContextMenu()->close();
}

TEST_F(VocaboxWindows, DoubleClickAndTypingStoresTheText)
{
    CVocaboxDlg dlg(m_sCatalogue);
    dlg.show();
    ASSERT_TRUE(dlg.SelectField("Teile", "Name"));
    CLanguageGrid* grid = dlg.Grid();
    const QPoint at = grid->visualRect(dlg.Model()->index(2, 1)).center();
    // The single click makes the cell current before the double click asks for its editor.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    // The view creates its editor as a child of the viewport, so it is found there by type. The
    // assertion guards the uses below.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Typing then replaces the old text instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Rohr");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();   // the delegate commits through a queued call
    // Grid row 2 is the record with key 3. The text is checked in the catalogue as well as in the
    // model, so an edit that stayed in the model would fail here.
    EXPECT_EQ(Outside("SELECT Name_ENU FROM Teile WHERE TeileID = 3"), "Rohr");
    EXPECT_EQ(dlg.Model()->Text(2, 1), "Rohr");
}

TEST_F(VocaboxWindows, CopyAndReplaceDialogsCarryTheirTextsAndDriveTheCommands)
{
    CVocaboxDlg dlg(m_sCatalogue);
    dlg.show();
    ASSERT_TRUE(dlg.SelectField("Teile", "Name"));
    // Column 2 is Name_FRA, the target the copy dialog names in its title and marks with a star in
    // its list.
    dlg.Grid()->setCurrentIndex(dlg.Model()->index(0, 2));

    bool seen = false;
    // Stands in for exec(): it is called while OnCopyFields() runs, works the widgets and returns
    // the dialog's result, so no event loop waits for a user. The flag proves that it was reached
    // with the expected dialog.
    CLanguageGrid::DialogRunner() = [&](QDialog& d) {
        auto* copy = dynamic_cast<CCopyFieldsDlg*>(&d);
        if (!copy)
            return int(QDialog::Rejected);
        seen = true;
        EXPECT_EQ(copy->windowTitle(), "Copy to \"Name_FRA\"");
        QStringList items;
        for (int i = 0; i < copy->m_pSource->count(); ++i)
            items << copy->m_pSource->itemText(i);
        EXPECT_EQ(items, QStringList({ "Name_DEU", "Name_ENU", "*Name_FRA", "Name_EUR" }));
        EXPECT_EQ(copy->m_pSource->currentIndex(), 0);
        EXPECT_TRUE(copy->m_pOnlyEmpty->isChecked());
        EXPECT_EQ(copy->m_pOnlyEmpty->text(), "Copy only to empty fields");
        EXPECT_EQ(copy->m_pCancel->text(), "Abbrechen");
        EXPECT_TRUE(copy->m_pOk->isDefault());
        EXPECT_TRUE(copy->findChild<QLabel*>()->text() == "Select source column:");
        copy->m_pSource->setCurrentIndex(1);
        copy->m_pOk->click();
        return copy->result();
    };
    dlg.Grid()->OnCopyFields();
    EXPECT_TRUE(seen);
    // With "only empty" left checked, just the records with keys 2 and 9 take the ENU text
    // ("Pipe", "Branch"); the other four keep theirs.
    EXPECT_EQ(Column("Name_FRA"), QStringList({ "Tuyau", "Pipe", "Manchon", "Coude", "Couvercle", "Branch" }));

    struct Case { const char* find; const char* replace; bool accepted; };
    // OK is refused while either field is empty, so the first two cases must end as rejected and
    // change nothing.
    const Case cases[] = { { "", "x", false }, { "u", "", false }, { "u", "U", true } };
    for (const Case& c : cases) {
        // Set anew in each round because the lambda refers to that round's case.
        CLanguageGrid::DialogRunner() = [&](QDialog& d) {
            auto* r = dynamic_cast<CReplaceDlg*>(&d);
            EXPECT_TRUE(r);
            if (!r)
                return int(QDialog::Rejected);
            EXPECT_EQ(r->windowTitle(), "Replace");
            QStringList labels;
            for (QLabel* l : r->findChildren<QLabel*>())
                labels << l->text();
            EXPECT_EQ(labels, QStringList({ "Text to find:", "Text to replace:" }));
            r->m_pFind->setText(c.find);
            r->m_pReplace->setText(c.replace);
            r->m_pOk->click();
            EXPECT_EQ(r->result(), int(c.accepted ? QDialog::Accepted : QDialog::Rejected)) << c.find << c.replace;
            return r->result();
        };
        dlg.Grid()->OnReplace();
    }
    // Both letters of "Tuyau" changed, so a text is replaced throughout and not just at its first
    // match. No "x" from the first case appears.
    EXPECT_EQ(Column("Name_FRA"), QStringList({ "TUyaU", "Pipe", "Manchon", "CoUde", "CoUvercle", "Branch" }));
}

TEST_F(VocaboxWindows, ExportFromTheMenuAndGrabOnTheDemoCatalogue)
{
    const QString demo = Path("RiduVez.kdb");
    // Working on a copy keeps the built demo catalogue unchanged and puts the exported workbook
    // into the test's own folder.
    ASSERT_TRUE(QFile::copy(BuiltDemoCatalogue(), demo));
    CVocaboxDlg dlg(demo);
    dlg.resize(1000, 520);
    dlg.show();
    ASSERT_TRUE(dlg.SelectField("Teile", "Bez"));
    // Makes sure that row 1, selected next, is a record and that the picture shows some content.
    ASSERT_GT(dlg.Model()->RecordCount(), 5);
    dlg.Grid()->setCurrentIndex(dlg.Model()->index(1, 1));
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(KESTRIN_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(shot.save(dir + "/vocabox.png"));

    dlg.ExportAction()->trigger();
    EXPECT_TRUE(QFile::exists(Path("RiduVez.xlsx"))) << UI()->LastOf(CUiCall::Box).text.toStdString();
}
