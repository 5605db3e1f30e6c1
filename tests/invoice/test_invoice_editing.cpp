// Editing an invoice: the position grid (typed numbers through the money rule, totals taken with
// the row, inserting and deleting in one transaction, painting that never writes) and the
// editing dialog's form (terms, the billing address in the job, read-only jobs, refused saves).
// On both engines.
#include "InvoiceDlgTestEnv.h"
#include "InvoiceGrid.h"
#include "common/TypedNumbers.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Drives the position grid's core directly, without a window, and the editing dialog through its
// controls, and compares what they show with what the database holds. The grid tests work on one
// invoice of four positions that SetUp creates and whose number is kept in `no`; its total is
// 100.00 + 40.00 + 30.00 + 5.00 = 175.00. Typed text goes through StartEdit and FinishEdit, which
// check it, store the row and bring the invoice totals up to date. The dialog tests start from the
// exported CreateInvoice call and act inside a modal handler. Message boxes are recorded and
// answered through UI().
class InvoiceEditing : public CInvoiceEngineTest {
protected:
    void SetUp() override
    {
        CInvoiceEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        no = CInvoicesSet(&Inv()).CreateInvoice(
            {kS1, kS2}, {{"1.1", "Duct", 100, "St", 10000, 0}, {"1.2", "Bend", 200, "St", 2000, 0},
                         {"1.3", "Cap", 300, "St", 1000, 0}, {"1.4", "Frame", 100, "St", 500, 0}}, 1600);
    }
    // Types one value as a user would: opens the cell, then commits the text. False means that the
    // cell takes no edit or that the text was refused; in the second case the edit is still open.
    static bool Type(CGridCore& g, int col, long row, const QString& text)
    {
        if (!g.StartEdit(col, row))
            return false;
        return g.FinishEdit(text, false, CGridCore::MoveRight);
    }
    // Reads the stored descriptions in the order of ItemID, not the rows the grid holds. A
    // description that is NULL, as in a new position, comes out as an empty text.
    QStringList Descriptions()
    {
        QStringList out;
        const CDbRows r = Inv().Select("SELECT coalesce(Beschreibung, '') FROM Invoice_Data WHERE InvoiceNo=? "
                                       "ORDER BY ItemID", {no});
        for (int i = 0; i < r.Count(); ++i)
            out << r.Value(i, 0).toString();
        return out;
    }
    // The argument is an SQL expression, so a test can ask for GesamtBetrag*100 and compare whole
    // cents.
    double Main(const QString& column)
    {
        return Inv().SelectValue("SELECT " + column + " FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0", {no})
            .toDouble();
    }
    int no = 0;
};

TEST_P(InvoiceEditing, TypedValuesRecomputeTheRowAndTheTotals)
{
    CInvoiceGridCore g(Inv(), no);
    g.Load();
    ASSERT_EQ(g.GetNumberRows(), 5);   // four positions and the empty line
    struct Case { QString qty, unit, price, discount; qint64 total; };
    // A price in % is per hundred: 10 x 250 / 100 = 25.00. 3 x 19.99 = 59.97 less 5 % is 56.97.
    // 1.005 at 1.00 must give 1.01, although a binary double of 1.005 lies just below the half and
    // would round down. An empty discount counts as none.
    const Case cases[] = {{"10", "%", "250", "0", 2500}, {"3", "m²", "19,99", "5", 5697}, {"1.005", "St", "1", "", 101}};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(Type(g, CInvoiceGridCore::ColQuantity, i, c.qty));
        EXPECT_TRUE(Type(g, CInvoiceGridCore::ColUnit, i, c.unit));
        EXPECT_TRUE(Type(g, CInvoiceGridCore::ColPrice, i, c.price));
        EXPECT_TRUE(Type(g, CInvoiceGridCore::ColDiscount, i, c.discount));
        // The row in memory and the stored row are both checked, since the grid must not show a
        // total it has not saved.
        EXPECT_EQ(g.Rows()[i].total, c.total) << i;
        EXPECT_EQ(Inv().SelectValue("SELECT Gesamtpreis*100 FROM Invoice_Data WHERE ItemID=?", {g.Rows()[i].itemId})
                      .toDouble(), double(c.total)) << i;
    }
    // 25.00 + 56.97 + 1.01 + 5.00, tax 16 %.
    EXPECT_EQ(Main("GesamtBetrag*100"), 8798.0);
    // 16 % of 87.98 is 14.0768, rounded to 14.08, which gives 102.06.
    EXPECT_EQ(Main("RechnungsBetrag*100"), 10206.0);

    // Refused input keeps the edit open, changes nothing and says why.
    for (const auto& bad : {std::pair<int, QString>{CInvoiceGridCore::ColQuantity, "abc"},
                            {CInvoiceGridCore::ColQuantity, "1e3"},
                            {CInvoiceGridCore::ColDiscount, "100.01"}}) {
        ASSERT_TRUE(g.StartEdit(bad.first, 0));
        EXPECT_FALSE(g.FinishEdit(bad.second, false, CGridCore::MoveRight)) << bad.second.toStdString();
        EXPECT_TRUE(g.IsEditing());
        // The refused edit is still open, so it is cancelled here before the next value opens its
        // own cell.
        g.FinishEdit(QString(), true);
    }
    // One box for each of the three refused values, and none from the typing before.
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 3);
    EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith("100.01 is not a valid"));
    EXPECT_EQ(g.Rows()[0].total, 2500);
    EXPECT_FALSE(g.StartEdit(CInvoiceGridCore::ColTotal, 0));   // the total is computed only
}

TEST_P(InvoiceEditing, PaintingNeverWrites)
{
    // The stored total is made wrong on purpose (2.00 x 20.00 would be 40.00). Painting code that
    // recomputed and saved the row would replace the 1.23.
    Inv().Execute("UPDATE Invoice_Data SET Gesamtpreis = 1.23 WHERE Position='1.2'");
    Inv().Execute("UPDATE Invoice_Data SET Einzelpreis = 0 WHERE Position='1.3'");
    CInvoiceGridCore g(Inv(), no);
    g.Load();
    // Row -1 is the heading and column -1 the row header, so every kind of cell is painted, the
    // empty last line included.
    for (long r = -1; r < g.GetNumberRows(); ++r)
        for (int c = -1; c < g.GetNumberCols(); ++c) {
            CGridCell cell;
            g.OnGetCell(c, r, &cell);
        }
    EXPECT_EQ(Inv().SelectValue("SELECT Gesamtpreis*100 FROM Invoice_Data WHERE Position='1.2'").toDouble(), 123.0);
    CGridCell price;
    // Row 2 is position 1.3, whose price was set to 0 above.
    g.OnGetCell(CInvoiceGridCore::ColPrice, 2, &price);
    EXPECT_EQ(price.backColor, CGridCell::ColorDark);   // a missing price stands out
    CGridCell heading;
    g.OnGetCell(CInvoiceGridCore::ColPrice, -1, &heading);
    EXPECT_EQ(heading.text, _str(35036));
}

TEST_P(InvoiceEditing, InsertingAndTypingIntoTheEmptyLine)
{
    CInvoiceGridCore g(Inv(), no);
    g.Load();
    g.GotoCell(0, 1);
    // The new position goes in before the current row, so Bend moves down and the cursor stands on
    // the empty one.
    EXPECT_TRUE(g.InsertRows(1));
    EXPECT_EQ(Descriptions(), QStringList({"Duct", "", "Bend", "Cap", "Frame"}));
    EXPECT_EQ(g.GetCurrentRow(), 1);
    // The empty last line takes a new position of this invoice.
    EXPECT_TRUE(Type(g, CInvoiceGridCore::ColText, 5, "Extra"));
    // Six positions and a new empty line: filling the last line has to supply the next one.
    EXPECT_EQ(g.GetNumberRows(), 7);
    EXPECT_EQ(InvCount("Invoice_Data", QString("InvoiceNo=%1 AND Beschreibung='Extra'").arg(no)), 1);

    // An insert that fails half-way leaves the positions as they were.
    RunFixture(Inv(), FixtureFile("invoice/refuse_cap.sql"));
    // Taken from the database after the refusing fixture is in place, so the comparison below
    // shows what the failed insert left behind.
    const QStringList before = Descriptions();
    g.GotoCell(0, 0);
    EXPECT_FALSE(g.InsertRows(1));
    EXPECT_EQ(Descriptions(), before);
    // The grid must not keep the row of the failed insert either: six positions and the empty
    // line, as before.
    EXPECT_EQ(g.GetNumberRows(), 7);
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60667, "refused"));
}

TEST_P(InvoiceEditing, DeletingAsksFirst)
{
    CInvoiceGridCore g(Inv(), no);
    g.Load();
    g.GotoCell(1, 1);
    // The answer is queued before the key is sent, because the question is asked and answered
    // within OnKeyDown.
    UI()->QueueAnswer(IDNO);
    int key = VK_DELETE_KEY;
    g.OnKeyDown(&key, false);
    // The question names the position by its number, so the user sees which one would go.
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60664, "1.2"));
    EXPECT_EQ(Descriptions().size(), 4);
    UI()->QueueAnswer(IDYES);
    g.OnKeyDown(&key, false);
    EXPECT_EQ(Descriptions(), QStringList({"Duct", "Cap", "Frame"}));
    // The total follows the deletion: 175.00 less the 40.00 of the Bend is 135.00.
    EXPECT_EQ(Main("GesamtBetrag*100"), 10000.0 + 3000.0 + 500.0);
}

// The editing dialog through the module's export: a new invoice opens in it.
class InvoiceDialog : public CInvoiceEngineTest {
protected:
    // Creates an invoice of S1 and answers its editing dialog with `edit`.
    void CreateAndEdit(const std::function<void(CDialog&)>& edit)
    {
        CJobDoc* doc = Open("Test A", "S1");
        ASSERT_TRUE(doc);
        // Two dialogs come up in turn: the first is confirmed with fixed presses, the second is
        // the editing dialog and is handed to the test. The handler runs inside the Call below, so
        // `edit` has finished when that returns.
        CDialog::SetModalHandler([&](CDialog& d) {
            if (d.TemplateId() == 30009) {
                d.Press(32035);
                d.Press(IDOK);
            } else if (d.TemplateId() == 30005) {
                edit(d);
            }
        });
        // The exported command takes no document as an argument; it works on the current one,
        // which must be set first.
        CJobDoc::SetCurrentDocument(doc);
        EXPECT_EQ(Call("CreateInvoice"), 1);
    }
    QString Kunde1() { return Db().SelectValue("SELECT coalesce(Kunde1, '') FROM Jobs WHERE JobID=?", {int(kJob)}).toString(); }
    // Without an invoice number, because each of these tests makes exactly one invoice.
    double Main(const QString& column)
    {
        return Inv().SelectValue("SELECT " + column + " FROM Invoices WHERE MainRecord<>0").toDouble();
    }
};

// One OK has to store three things: the terms and the new totals in the invoice, and the billing
// address in the job.
TEST_P(InvoiceDialog, ClosingSavesTermsTotalsAndAddress)
{
    bool sawGrid = false;
    CreateAndEdit([&](CDialog& d) {
        EXPECT_EQ(d.windowTitle(), _str(35002) + " 1000");
        // Kept in a variable and checked after the dialog has closed, so the test also fails if
        // the editing dialog never came up.
        sawGrid = d.findChild<QWidget*>("32033") != nullptr;
        d.Control<QLineEdit>(32006)->setText("Ventilation Ltd");
        d.Control<QLineEdit>(32012)->setText("10");
        d.Control<QLineEdit>(32013)->setText("15,00");
        d.Control<QLineEdit>(32018)->setText("16");
        d.Control<QComboBox>(32016)->setEditText("30 days net");
        d.Control<QPlainTextEdit>(32017)->setPlainText("Hall 2");
        d.Press(IDOK);
        EXPECT_TRUE(d.EndedWithOK());
    });
    EXPECT_TRUE(sawGrid);
    EXPECT_EQ(Kunde1(), "Ventilation Ltd");
    EXPECT_EQ(Main("GesamtRabatt_Prozent*100"), 1000.0);
    EXPECT_EQ(Main("VersandKosten*100"), 1500.0);
    EXPECT_EQ(Inv().SelectValue("SELECT ZahlungsKondition FROM Invoices WHERE MainRecord<>0").toString(), "30 days net");
    // Totals follow the terms: amount = (total - discount + 15.00) x 1.16.
    const qint64 total = qint64(llround(Main("GesamtBetrag") * 100));
    // Computed again from the stored sum of positions with 10.00 %, 15.00 and 16.00 %, so the
    // check holds whatever positions the sheet yields.
    const CInvoiceTotals t = CInvoiceTotals::Compute({total}, 1000, 1500, 1600);
    EXPECT_EQ(Main("RechnungsBetrag*100"), double(t.amount));
}

// A refused OK must leave the dialog usable: the same dialog, with the field corrected, then
// closes and stores the 5 %.
TEST_P(InvoiceDialog, BadTermsKeepTheDialogOpen)
{
    CreateAndEdit([&](CDialog& d) {
        d.Control<QLineEdit>(32012)->setText("abc");
        d.Press(IDOK);
        EXPECT_FALSE(d.HasEnded());
        EXPECT_TRUE(UI()->LastOf(CUiCall::Box).text.startsWith("abc is not a valid"));
        d.Control<QLineEdit>(32012)->setText("5");
        d.Press(IDOK);
        EXPECT_TRUE(d.EndedWithOK());
    });
    EXPECT_EQ(Main("GesamtRabatt_Prozent*100"), 500.0);
}

// The discount reads what is typed with the keys by the one typed-number rule of every number
// field, over the table they are all held to, within 0 to 100: anything else is refused with the
// rule (whose range is written as the rule takes numbers) and the dialog stays open; then a
// number it takes is stored.
TEST_P(InvoiceDialog, TheDiscountReadsTheTypedNumberByTheOneRule)
{
    CreateAndEdit([&](CDialog& d) {
        auto* discount = d.Control<QLineEdit>(32012);
        // Real key events instead of setText, so the field's own handling of input takes part.
        // Select all and delete come first because the field still holds the previous value.
        const auto type = [&](const QString& typed) {
            discount->setFocus();
            QTest::keyClick(discount, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(discount, Qt::Key_Delete);
            QTest::keyClicks(discount, typed);
        };
        for (const STypedNumber& c : TypedNumbers()) {
            // Numbers the rule accepts between 0 and 100 would close the dialog, so the loop tries
            // only those it refuses.
            if (c.TakenBy(false, 0, 100))
                continue;
            SCOPED_TRACE(c.typed);
            // Drops the boxes of earlier values; otherwise an old message could pass for the
            // answer to this one.
            UI()->Reset();
            type(c.Typed());
            d.Press(IDOK);
            ASSERT_FALSE(d.HasEnded());
            const QString box = UI()->LastOf(CUiCall::Box).text;
            EXPECT_TRUE(box.startsWith(c.Typed().trimmed() + " is not a valid ")) << box.toStdString();
            EXPECT_TRUE(box.endsWith(InvoiceNumberRule(CMoney::Percent, false))) << box.toStdString();
        }
        // Typed after all the refusals, which shows that none of them left the field or the dialog
        // unable to take a good number.
        type("2,5");
        d.Press(IDOK);
        EXPECT_TRUE(d.EndedWithOK());
    });
    EXPECT_EQ(Main("GesamtRabatt_Prozent*100"), 250.0);
}

TEST_P(InvoiceDialog, AReadOnlyJobKeepsItsAddress)
{
    // The flag is global and outlives the test, so its old value is put back after the dialog has
    // run.
    const bool had = g_bOnlyAllowOpen;
    g_bOnlyAllowOpen = true;
    CreateAndEdit([&](CDialog& d) {
        EXPECT_TRUE(d.Control<QLineEdit>(32006)->isReadOnly());
        // Read-only stops a user's typing but not setText, so the changed text does reach the
        // save, which has to leave the address alone by itself.
        d.Control<QLineEdit>(32006)->setText("Changed");
        d.Press(IDOK);
    });
    g_bOnlyAllowOpen = had;
    EXPECT_TRUE(Boxes().contains(_str(60666)));
    EXPECT_EQ(Kunde1(), "");
}

TEST_P(InvoiceDialog, ARefusedJobSaveChangesNothing)
{
    // The update of the job is made to fail, while nothing hinders the one of the invoice.
    Refuse("Jobs.mdb", "Jobs", "UPDATE", "job refused");
    CreateAndEdit([&](CDialog& d) {
        d.Control<QLineEdit>(32006)->setText("Changed");
        d.Control<QLineEdit>(32012)->setText("10");
        d.Press(IDOK);
        EXPECT_FALSE(d.HasEnded());   // the dialog stays; DoModal's end cancels it
    });
    EXPECT_EQ(UI()->LastOf(CUiCall::Box).text, FormatStr(60667, "job refused"));
    EXPECT_EQ(Kunde1(), "");
    // The discount typed in the same dialog is not stored either: address and terms are saved
    // together or not at all.
    EXPECT_EQ(Main("GesamtRabatt_Prozent"), 0.0);
}

// Each fixture is instantiated for itself; without its line the tests of that class would not run.
KESTRIN_DB_ENGINES(InvoiceEditing);
KESTRIN_DB_ENGINES(InvoiceDialog);

}  // namespace
