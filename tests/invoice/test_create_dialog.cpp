// The create-invoice dialog as the export runs it: sheets of the open job collected one by one
// (refusals for another job, sheets already invoiced, duplicates), the invoice written on OK,
// cancelling, and the job closing while the dialog waits. The invoice's writes on both engines.
#include "InvoiceDlgTestEnv.h"
#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cmath>

namespace {

class CreateInvoiceDlg : public CInvoiceEngineTest {};
// File only: their subject is the dialog's own event loop, which no database takes part in.
class CreateInvoiceDlgLoop : public CInvoiceDlgTest {};

TEST_P(CreateInvoiceDlg, SheetsCollectedBecomeOneInvoice)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    QStringList listed;
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() != 30009)
            return;
        EXPECT_EQ(d.Control<QGroupBox>(32038)->title(), "Test A");
        EXPECT_FALSE(d.Control<QPushButton>(32036)->isEnabled());
        d.Press(IDOK);   // nothing listed yet: 35042, the dialog stays
        EXPECT_FALSE(d.HasEnded());
        d.Press(32035);
        d.Press(32035);           // S1 twice: 35029
        doc->GotoSheet("S3");
        d.Press(32035);           // invoiced before: 35030
        doc->GotoSheet("S2");
        d.Press(32035);
        for (int i = 0; i < d.Control<QListWidget>(32034)->count(); ++i)
            listed << d.Control<QListWidget>(32034)->item(i)->text();
        EXPECT_TRUE(d.Control<QPushButton>(32036)->isEnabled());
        d.Press(IDOK);
    });
    CJobDoc::SetCurrentDocument(doc);
    EXPECT_EQ(Call("CreateInvoice"), 1);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(listed, QStringList({"S1", "S2"}));
    EXPECT_EQ(Boxes(), QStringList({_str(35042), _str(35029), _str(35030)}));

    EXPECT_EQ(InvCount("Invoices"), 2);
    EXPECT_EQ(InvCount("Invoices", "InvoiceNo=1000 AND MainRecord<>0 AND SheetID=3000001"), 1);
    EXPECT_GT(InvCount("Invoice_Data", "InvoiceNo=1000"), 0);
    // The demo catalogue's "Default VAT" is the invoice's tax rate.
    EXPECT_EQ(Inv().SelectValue("SELECT MwSt_Prozent FROM Invoices WHERE MainRecord<>0").toDouble(), 19.0);
    EXPECT_TRUE(Stat(kS1) & 0x80);
    EXPECT_TRUE(Stat(kS2) & 0x80);

    // The next invoice draws the next number.
    Db().Execute("UPDATE Sheets SET Stat = 0 WHERE SheetID=?", {int(kS3)});
    UI()->Reset();
    UI()->SetSilent(true);
    EXPECT_EQ(MakeInvoice(doc, {"S3"}), 1001);
    EXPECT_EQ(Boxes(), QStringList());
}

// A job measured by the demo catalogue's insulation scheme (sum type 4): the insulation typed
// into each duct's row measures the row by its insulated surface, and the invoice made through
// the create dialog bills each row at its insulation type's unit price, to the cent.
TEST_P(CreateInvoiceDlg, InsulatedRowsAreBilledAtTheUnitPriceOfTheirInsulation)
{
    const int scheme = GetCatalog().GetDatabase()->SelectValue("SELECT AufmassID FROM Aufmass WHERE Typ = 4").toInt();
    ASSERT_GT(scheme, 0) << "the demo catalogue has no insulation scheme";
    EXPECT_EQ(GetCatalog().GetSumType(scheme), SUM_INSULATION);
    // S1 keeps its ducts: P009 500 x 300 x 1000, one piece; P011 800 x 400 x 1500, two pieces.
    MakeJobs(QStringLiteral("UPDATE Jobs SET AufmassID = %1 WHERE JobID = 3000001;\n"
                            "DELETE FROM Sheet_Data WHERE SheetID = 3000001 AND RowID NOT IN (3000101, 3000104);")
                 .arg(scheme));
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CUGSheet* s = doc->GetCurrentSheet();
    ASSERT_EQ(s->GetLastRow(), 1);
    // Mineral wool 30 mm (18.50 a m²) and elastomeric foam (31.20 a m²), each row left.
    ASSERT_TRUE(Type(s, SC_ISOLIER, 0, "1", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(1));
    ASSERT_TRUE(Type(s, SC_ISOLIER, 1, "3", CGridCore::MoveNone));
    ASSERT_TRUE(s->GotoRow(0));
    const CDbRows rows = Db().Select("SELECT IsolierID, SumType, Area FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID", {int(kS1)});
    ASSERT_EQ(rows.Count(), 2);
    const struct {
        int insulation;
        double area;
    } stored[] = {{1, 1.6}, {3, 7.2}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows.Value(i, 0).toInt(), stored[i].insulation) << i;
        EXPECT_EQ(rows.Value(i, 1).toInt(), SUM_INSULATION) << i;
        EXPECT_NEAR(rows.Value(i, 2).toDouble(), stored[i].area, 1e-9) << i;
    }

    const int no = MakeInvoice(doc, {"S1"});
    EXPECT_EQ(no, 1000);
    EXPECT_EQ(Boxes(), QStringList());
    // Quantity, unit price and total in cents: 1.60 m² x 18.50 = 29.60; 7.20 m² x 31.20 = 224.64.
    const CDbRows items = Inv().Select("SELECT Menge*100, Einzelpreis*100, Gesamtpreis*100 FROM Invoice_Data "
                                       "WHERE InvoiceNo = ? ORDER BY Einzelpreis",
                                       {no});
    ASSERT_EQ(items.Count(), 2);
    const double cents[2][3] = {{160, 1850, 2960}, {720, 3120, 22464}};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(std::round(items.Value(i, c).toDouble() * 1000) / 1000, cents[i][c]) << i << " " << c;
    // 254.24 and 19 % tax: 302.55.
    EXPECT_DOUBLE_EQ(std::round(Inv().SelectValue("SELECT RechnungsBetrag*100 FROM Invoices WHERE MainRecord<>0").toDouble() * 1000) / 1000,
                     30255.0);
}

TEST_P(CreateInvoiceDlg, RefusesASheetOfAnotherJob)
{
    CJobDoc* doc = Open("Test A", "S1");
    CJobDoc* other = Open("Dup");
    ASSERT_TRUE(doc && other);
    CDialog::SetModalHandler([&](CDialog& d) {
        CJobDoc::SetCurrentDocument(other);
        d.Press(32035);
        EXPECT_EQ(d.Control<QListWidget>(32034)->count(), 0);
        d.Press(IDCANCEL);
    });
    CJobDoc::SetCurrentDocument(doc);
    EXPECT_EQ(Call("CreateInvoice"), 1);   // cancelled: no editing, no invoice
    EXPECT_EQ(Boxes(), QStringList({_str(35027)}));
    EXPECT_EQ(InvCount("Invoices"), 0);
}

TEST_P(CreateInvoiceDlg, AFailingWriteStoresNothing)
{
    const QVariant counter = Inv().SelectValue("SELECT coalesce(InvoiceNo, 0) FROM UniqueIDs");
    Refuse("Invoices.mdb", "Invoice_Data", "INSERT", "no positions");
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(MakeInvoice(doc, {"S1", "S2"}), 0);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].startsWith(_str(35044)));
    EXPECT_TRUE(Boxes()[0].contains("no positions"));
    EXPECT_EQ(InvCount("Invoices"), 0);
    EXPECT_FALSE(Stat(kS1) & 0x80);
    EXPECT_FALSE(Stat(kS2) & 0x80);
    EXPECT_EQ(Inv().SelectValue("SELECT coalesce(InvoiceNo, 0) FROM UniqueIDs"), counter);
}

TEST_P(CreateInvoiceDlg, ASheetWithAnErrorRowIsRefused)
{
    Db().Execute("UPDATE Sheet_Data SET Status = 4096 WHERE RowID=?", {int(kR4)});   // a failed check
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    long row = -1;
    CDialog::SetModalHandler([&](CDialog& d) {
        d.Press(32035);
        EXPECT_EQ(d.Control<QListWidget>(32034)->count(), 0);
        row = doc->GetCurrentSheet()->GetCurrentRow();
        d.Press(IDCANCEL);
    });
    CJobDoc::SetCurrentDocument(doc);
    EXPECT_EQ(Call("CreateInvoice"), 1);
    EXPECT_EQ(Boxes(), QStringList({_str(35028)}));
    EXPECT_EQ(row, 3);   // the grid stands on the faulty row
    EXPECT_EQ(InvCount("Invoices"), 0);
}

TEST_P(CreateInvoiceDlg, OnlyTheInvoicedBitRefusesASheet)
{
    Db().Execute("UPDATE Sheets SET Stat = 32 WHERE SheetID=?", {int(kS1)});   // another status bit
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    EXPECT_EQ(MakeInvoice(doc, {"S1"}), 1000);
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Stat(kS1), 32 | 0x80);
}

TEST_P(CreateInvoiceDlg, TheTaxRateIsReadFromDefaultVatOrTheInvoiceIsRefused)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    auto setVat = [](const QString& text) {
        GetCatalog().GetDatabase()->Execute("UPDATE Konstanten SET Wert_DEU = ?, Wert_ENU = ? WHERE Konstante = 'Default VAT'",
                                            {text, text});
    };
    // Written with a percent sign: the invoice has its tax.
    setVat("19 %");
    EXPECT_EQ(MakeInvoice(doc, {"S1"}), 1000);
    EXPECT_EQ(Boxes(), QStringList());
    EXPECT_EQ(Inv().SelectValue("SELECT MwSt_Prozent FROM Invoices WHERE InvoiceNo=1000 AND MainRecord<>0").toDouble(), 19.0);
    EXPECT_GT(Inv().SelectValue("SELECT MwSt_Betrag FROM Invoices WHERE InvoiceNo=1000 AND MainRecord<>0").toDouble(), 0.0);

    // Not a rate: the message, nothing made, the dialog stays open with its list.
    setVat("neunzehn");
    UI()->Reset();
    UI()->SetSilent(true);
    bool open = false;
    int listed = 0;
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() != 30009)
            return;
        doc->GotoSheet("S2");
        d.Press(32035);
        d.Press(IDOK);
        open = !d.HasEnded();
        listed = d.Control<QListWidget>(32034)->count();
        d.Press(IDCANCEL);
    });
    CJobDoc::SetCurrentDocument(doc);
    EXPECT_EQ(Call("CreateInvoice"), 1);
    EXPECT_TRUE(open);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(Boxes(), QStringList({FormatStr(60812, "neunzehn")}));
    EXPECT_EQ(InvCount("Invoices", "InvoiceNo<>1000"), 0);
    EXPECT_FALSE(Stat(kS2) & 0x80);
}

KESTRIN_DB_ENGINES(CreateInvoiceDlg);

// No test handler: the dialog runs modeless in its own loop, as for a person.
TEST_F(CreateInvoiceDlgLoop, ClosingTheJobCancelsTheOpenDialog)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CJobDoc::SetCurrentDocument(doc);
    QTimer::singleShot(300, [&] {
        docs.removeAll(doc);
        delete doc;
    });
    EXPECT_EQ(Call("CreateInvoice"), 1);
    EXPECT_EQ(InvCount("Invoices"), 0);
}

// The program is told to quit while the dialog waits: the dialog closes as cancelled and the
// export returns, so that the program's own loop can go on quitting. (Last in this file: the
// quit request stays in force for later loops of the process.)
TEST_F(CreateInvoiceDlgLoop, AQuitRequestCancelsTheOpenDialog)
{
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    CJobDoc::SetCurrentDocument(doc);
    bool shown = false;
    QTimer::singleShot(300, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            shown = shown || (w->isVisible() && qobject_cast<CDialog*>(w)
                              && static_cast<CDialog*>(w)->TemplateId() == 30009);
        QCoreApplication::exit(0);   // what quit() does while the program's loop runs
    });
    EXPECT_EQ(Call("CreateInvoice"), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(InvCount("Invoices"), 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<CDialog*>(w)) << w->windowTitle().toStdString();
}

}  // namespace
