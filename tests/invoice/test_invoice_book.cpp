// The invoice database's bookkeeping over the jobs fixture (one job of three sheets): all or
// nothing across the invoice and jobs databases, numbers from the counter, exact totals. On both
// engines: files, or the roles of one server database.
#include "jobs/JobsTestEnv.h"
#include "jobs/InvoiceDatabase.h"
#include "InvoiceBuilder.h"
#include "InvoiceStatus.h"
#include "jobs/JobsSets.h"
#include "host/DatabaseNames.h"
#include "platform/db/DbException.h"
#include <gtest/gtest.h>

// Each test starts on freshly made jobs and invoice databases, makes invoices through
// CInvoicesSet, CreateInvoiceFromSheets or CInvoiceStatus, and then reads the tables back with
// plain SQL. SetUp builds the databases through Make; a test that needs extra triggers or log
// tables calls Make again before it creates its book. One connection, m_inv, serves the code under
// test and the checks, while Stat reads the sheets from the jobs side. A sheet counts as invoiced
// while bit 0x80 of its Stat is set, so most tests check rows, bits and the number counter
// together. Money, quantities and percentages are passed as whole hundredths.
class InvoiceBook : public CJobsEngineTestEnv {
protected:
    void SetUp() override
    {
        CJobsEngineTestEnv::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the databases are touched.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(GetInvoiceDatabaseName(), InvPath());   // the program works on what the test looks at
        Make();
    }
    void TearDown() override
    {
        // The connection is closed while the base environment still stands; as a member it would
        // otherwise outlive the base TearDown.
        m_inv.Close();
        CJobsEngineTestEnv::TearDown();
    }
    // Both databases made afresh, with extra statements (fixture texts) after each.
    void Make(const QString& jobsExtra = QString(), const QString& invoicesExtra = QString())
    {
        // SetUp has already called Make once, so a second call from a test must let go of the old
        // invoice database before it is replaced.
        m_inv.Close();
        MakeJobs("UPDATE Sheets SET Stat = Stat & ~128;\n" + jobsExtra);   // the fixture's sheet C starts invoiced
        Remake(InvPath(), GetSchemaText("invoices.sql") + "\n" + invoicesExtra);
        OpenInvoiceDatabase(m_inv, InvPath());
    }
    // Both arguments are pasted into the SQL text, so they must be complete SQL; the default
    // condition counts every row.
    qint64 InvCount(const QString& table, const QString& where = "1=1")
    {
        return m_inv.SelectValue("SELECT count(*) FROM " + table + " WHERE " + where).toLongLong();
    }
    qint64 Stat(int sheet) { return Value("SELECT Stat FROM Sheets WHERE SheetID=?", {sheet}).toLongLong(); }
    // A counter that holds no value yet reads as 1000, the number the first invoice of a fresh
    // database gets, so values taken before and after a refused invoice can be compared even when
    // nothing was ever drawn.
    qint64 Counter() { return m_inv.SelectValue("SELECT coalesce(InvoiceNo, 1000) FROM UniqueIDs").toLongLong(); }

    // Two positions in hundredths: 1.00 x 100.00 and 1.00 x 50.25, without discount, which add up
    // to 150.25.
    static QVector<CInvoicePosition> Example()
    {
        return {{"1.1", "Duct", 100, "St", 10000, 0}, {"1.2", "Bend", 100, "St", 5025, 0}};
    }

    CDbConnection m_inv;
};

// The discount of 10 % and the shipping of 15.00 are chosen so that both the discount and the tax
// have to be rounded to whole cents.
TEST_P(InvoiceBook, ThreeSheetsMakeOneInvoiceWithExactTotals)
{
    CInvoicesSet book(&m_inv);
    const int no = book.CreateInvoice({kSheetA, kSheetB, kSheetC}, Example(), 1600);
    EXPECT_EQ(no, 1000);
    EXPECT_EQ(book.CountSheets(no), 3);
    EXPECT_TRUE(book.FindMain(no));
    // Three sheets give three rows in Invoices, but only one of them is the main record that
    // carries terms and totals.
    EXPECT_EQ(InvCount("Invoices", "MainRecord<>0"), 1);
    for (int s : {kSheetA, kSheetB, kSheetC})
        EXPECT_TRUE(Stat(s) & 0x80) << s;

    // The terms are written straight into the main record, so the stored totals do not know them
    // until UpdateTotals runs.
    m_inv.Execute("UPDATE Invoices SET GesamtRabatt_Prozent=10, VersandKosten=15 WHERE InvoiceNo=? AND MainRecord<>0",
                  {no});
    const CInvoiceTotals t = book.UpdateTotals(no);
    // 10 % of 150.25 is 15.025, rounded to 15.03; 150.25 - 15.03 + 15.00 = 150.22; 16 % of that is
    // 24.0352, rounded to 24.04; together 174.26.
    EXPECT_EQ(t.amount, 17426);
    // The columns are multiplied by 100 so that the comparison is made on whole cents. The main
    // record needs no invoice number here because the database holds one invoice.
    const CDbRows r = m_inv.Select("SELECT GesamtBetrag*100, GesamtRabatt*100, MwSt_Betrag*100, RechnungsBetrag*100 "
                                   "FROM Invoices WHERE MainRecord<>0");
    EXPECT_EQ(r.Value(0, 0).toDouble(), 15025.0);
    EXPECT_EQ(r.Value(0, 1).toDouble(), 1503.0);
    EXPECT_EQ(r.Value(0, 2).toDouble(), 2404.0);
    EXPECT_EQ(r.Value(0, 3).toDouble(), 17426.0);
}

TEST_P(InvoiceBook, ValidateLooksForMissingPrices)
{
    CInvoicesSet book(&m_inv);
    // A quantity of 2.00 with a price of 0 is what counts as not priced.
    const int no = book.CreateInvoice({kSheetA}, {{"1", "x", 200, "St", 0, 0}}, 1600);
    EXPECT_FALSE(book.Validate(no));
    // With quantity 0 the position asks for no price, so the same row now passes.
    m_inv.Execute("UPDATE Invoice_Data SET Menge=0 WHERE InvoiceNo=?", {no});
    EXPECT_TRUE(book.Validate(no));
    // A unit price alone is not enough: a position with a quantity and a price but a total of 0 is
    // still refused.
    m_inv.Execute("UPDATE Invoice_Data SET Menge=1, Einzelpreis=5, Gesamtpreis=0 WHERE InvoiceNo=?", {no});
    EXPECT_FALSE(book.Validate(no));
}

// The third sheet's invoice row is refused after the number was drawn and the first two sheets
// were written and marked: none of it is stored, in either database.
TEST_P(InvoiceBook, AFailingRowLeavesNothing)
{
    Make(QString(), FixtureFile("invoice/refuse_third_sheet.sql"));
    // Taken after Make, which resets the databases, and before the attempt, so it is the value a
    // full rollback must restore.
    const qint64 before = Counter();
    CInvoicesSet book(&m_inv);
    try {
        book.CreateInvoice({kSheetA, kSheetB, kSheetC}, Example(), 1600);
        // ADD_FAILURE lets the test go on, so the checks of both databases below still run when
        // the refusal does not come.
        ADD_FAILURE() << "no refusal";
    } catch (const CDbException& e) {
        // The text shows that the fixture's refusal stopped the invoice and not some other
        // database error.
        EXPECT_TRUE(e.Text().contains("refused")) << e.Text().toStdString();
    }
    EXPECT_EQ(InvCount("Invoices"), 0);
    EXPECT_EQ(InvCount("Invoice_Data"), 0);
    EXPECT_EQ(Counter(), before);
    for (int s : {kSheetA, kSheetB, kSheetC})
        EXPECT_FALSE(Stat(s) & 0x80) << s;
}

// An invoice's rows, its sheets' invoiced bit and the number drawn for it are written in one
// transaction across the invoice and jobs databases: on the server every one of those writes logs
// the same transaction id (in files one connection writes them all).
TEST_P(InvoiceBook, AnInvoiceIsWrittenInOneTransaction)
{
    // Both logs must exist before the invoice is made; each logged write records the id of the
    // transaction it ran in.
    Make(FixtureFile("invoice/log_jobs_writes.sql"), FixtureFile("invoice/log_invoice_writes.sql"));
    CInvoicesSet book(&m_inv);
    const int no = book.CreateInvoice({kSheetA, kSheetB, kSheetC}, Example(), 1600);
    EXPECT_EQ(Count("JobsLog", "What = 'sheet'"), 3);
    EXPECT_EQ(Count("JobsLog", "What = 'counter'"), 1);
    EXPECT_EQ(InvCount("InvoicesLog"), 3);
    // The distinct ids are joined into one text, so a comma in it would mean more than one
    // transaction.
    const QString jobsTx = Joined(Db(), "SELECT DISTINCT Tx FROM JobsLog");
    EXPECT_EQ(Joined(m_inv, "SELECT DISTINCT Tx FROM InvoicesLog"), jobsTx);
    EXPECT_FALSE(jobsTx.contains(',')) << jobsTx.toStdString();
    if (OnServer())
        EXPECT_NE(jobsTx, "0");
    // Deleting it is a transaction of its own.
    book.DeleteInvoice(no);
    // On the server the deletion adds a second id. In files the logged id does not change from one
    // transaction to the next, so one distinct value remains.
    EXPECT_EQ(Value("SELECT count(DISTINCT Tx) FROM JobsLog").toInt(), OnServer() ? 2 : 1);
}

TEST_P(InvoiceBook, ASheetInvoicedMeanwhileIsRefused)
{
    CInvoicesSet book(&m_inv);
    // The bit is set behind the back of the existing book, so CreateInvoice has to look at the
    // stored state when it writes.
    Exec("UPDATE Sheets SET Stat = Stat | 128 WHERE SheetID=?", {kSheetB});   // another workstation
    try {
        book.CreateInvoice({kSheetA, kSheetB}, Example(), 1600);
        FAIL() << "no refusal";
    } catch (const CInvoicesSet::AlreadyInvoiced& e) {
        // The exception names only the sheets that were already taken; sheet A was free and is not
        // listed.
        EXPECT_EQ(e.sheets, QList<int>{kSheetB});
    }
    EXPECT_EQ(InvCount("Invoices"), 0);
    // Sheet A must stay free as well, since one taken sheet refuses the whole invoice.
    EXPECT_FALSE(Stat(kSheetA) & 0x80);
}

// The counter can only step back over its latest number. With 1000 and 1001 made, deleting 1000
// leaves a gap, while deleting 1001 lets the next invoice be 1001 again.
TEST_P(InvoiceBook, DeletingGivesTheNumberBackOnlyWhileLast)
{
    CInvoicesSet book(&m_inv);
    const int first = book.CreateInvoice({kSheetA}, Example(), 1600);
    const int second = book.CreateInvoice({kSheetB}, Example(), 1600);
    EXPECT_EQ(second, first + 1);
    int found = 0;
    QDateTime date;
    EXPECT_TRUE(CInvoicesSet::FindSheetInvoice(kSheetA, found, date));   // the job view's invoice line
    EXPECT_EQ(found, first);
    EXPECT_EQ(date.date(), QDate::currentDate());
    book.DeleteInvoice(first);   // not the last: the counter stays
    EXPECT_FALSE(Stat(kSheetA) & 0x80);
    // Once its invoice is gone the sheet is no longer found, which goes together with its cleared
    // bit.
    EXPECT_FALSE(CInvoicesSet::FindSheetInvoice(kSheetA, found, date));
    EXPECT_EQ(InvCount("Invoice_Data", "InvoiceNo=" + QString::number(first)), 0);
    book.DeleteInvoice(second);  // the last: its number comes back
    EXPECT_EQ(book.CreateInvoice({kSheetC}, Example(), 1600), second);
}

TEST_P(InvoiceBook, SheetsBecomeAnInvoiceWithPositionsByKindAndGroup)
{
    // The areas are set so that each kind adds up to a round quantity: A1, A2 and B1 give 2.5 +
    // 1.5 + 1.0 = 5.00 in group 7 of kind 2, and the C labels of kind 1 give 3.00.
    Exec("UPDATE Sheet_Data SET Area = CASE Label WHEN 'A1' THEN 2.5 WHEN 'A2' THEN 1.5 WHEN 'B1' THEN 1.0 "
         "WHEN 'C1' THEN 1.0 ELSE 2.0 END, Units = 'm2', AbrechTyp = CASE WHEN Label LIKE 'C%' THEN 1 ELSE 2 END, "
         "AbrechGruppe = 7, Category = CASE WHEN Label LIKE 'C%' THEN 'Ducts' ELSE '' END, SumType = 4");
    CInvoiceBuilder b;
    // Only group 7 of kind 2 is known, with its own text, unit and price. For anything else the
    // false return leaves the builder to use the category as text and calcPrice as price, as the
    // Ducts position shows.
    b.findGroup = [](int, int, int kind, int group, CInvoiceGroup* out) {
        if (kind != 2 || group != 7)
            return false;
        *out = {"Group 7", "m2", 19.99};
        return true;
    };
    b.calcPrice = [](int, int, double* price) { *price = 10; return true; };
    b.materialName = [](int) { return QString("Steel"); };
    b.partName = [](int) { return QString("Bogen"); };
    const int no = CreateInvoiceFromSheets(m_inv, {kSheetA, kSheetB, kSheetC}, b, "16");
    EXPECT_EQ(no, 1000);
    const CDbRows r = m_inv.Select("SELECT Position, Beschreibung, Menge*100, Gesamtpreis*100 FROM Invoice_Data "
                                   "WHERE InvoiceNo=? ORDER BY ItemID", {no});
    ASSERT_EQ(r.Count(), 2);
    EXPECT_EQ(r.Value(0, 0).toString(), "1.1");   // kind 2 first (descending)
    EXPECT_EQ(r.Value(0, 2).toDouble(), 500.0);
    EXPECT_EQ(r.Value(0, 3).toDouble(), 9995.0);  // 5.00 x 19.99
    // The second kind opens a new leading number, and its 3.00 at 10.00 makes the 30.00 in the
    // total below.
    EXPECT_EQ(r.Value(1, 0).toString(), "2.1");
    EXPECT_EQ(r.Value(1, 1).toString(), "Ducts");
    EXPECT_EQ(r.Value(1, 2).toDouble(), 300.0);
    EXPECT_EQ(m_inv.SelectValue("SELECT RechnungsBetrag*100 FROM Invoices WHERE MainRecord<>0").toDouble(),
              15074.0);   // (99.95 + 30.00) x 1.16 = 150.742
}

TEST_P(InvoiceBook, TheTaxRateIsTheLeadingNumberOfDefaultVat)
{
    // Comma and point both work as decimal sign, and blanks and one percent sign may surround the
    // number; any other text, a sign or a value above 100 is refused.
    const struct {
        const char* constant;
        qint64 percent;   // hundredths; -1: refused
    } cases[] = {
        {"19", 1900},  {"19%", 1900},      {"19 %", 1900},  {" 7,5 % ", 750}, {"16.0", 1600}, {"0", 0},
        {"", -1},      {"%", -1},          {"neunzehn", -1}, {"19 % MwSt", -1}, {"19 19", -1}, {"101 %", -1},
        {"-5", -1},    {"19%%", -1},
    };
    for (const auto& c : cases) {
        // Reset for every case, so a rate left over from the case before cannot satisfy the check.
        qint64 percent = -1;
        EXPECT_EQ(ReadDefaultVat(c.constant, &percent), c.percent >= 0) << c.constant;
        if (c.percent >= 0)
            EXPECT_EQ(percent, c.percent) << c.constant;
    }
    CInvoiceBuilder b;
    b.findGroup = [](int, int, int, int, CInvoiceGroup*) { return false; };
    b.calcPrice = [](int, int, double* price) { *price = 10; return true; };
    b.materialName = [](int) { return QString("Steel"); };
    b.partName = [](int) { return QString("Bogen"); };
    // A rate that cannot be read makes no invoice: no rows, no bits, no number drawn.
    const qint64 counter = Counter();
    EXPECT_EQ(CreateInvoiceFromSheets(m_inv, {kSheetA}, b, "neunzehn"), -1);
    EXPECT_EQ(InvCount("Invoices"), 0);
    EXPECT_FALSE(Stat(kSheetA) & 0x80);
    EXPECT_EQ(Counter(), counter);
    const int no = CreateInvoiceFromSheets(m_inv, {kSheetA}, b, "19 %");
    // Still the first number, which confirms that the refused attempt drew none.
    EXPECT_EQ(no, 1000);
    EXPECT_EQ(m_inv.SelectValue("SELECT MwSt_Prozent FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0", {no}).toDouble(),
              19.0);
}

// Walks two invoices through booking, going back and cancelling. The last argument of SetStatus
// and Cancel is the answer to their question, so each step can be tried with a yes and with a no.
TEST_P(InvoiceBook, StatusRules)
{
    CInvoicesSet book(&m_inv);
    CInvoiceStatus status(m_inv);
    const int priced = book.CreateInvoice({kSheetA}, Example(), 1600);
    const int unpriced = book.CreateInvoice({kSheetB}, {{"1.1", "x", 100, "St", 0, 0}}, 1600);
    // An old date on every row makes it visible whether a status change wrote today's date.
    m_inv.Execute("UPDATE Invoices SET Invoice_Date='2020-01-01 00:00:00'");
    auto date = [&](int no) {
        return m_inv.SelectValue("SELECT Invoice_Date FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0", {no})
            .toDateTime().date();
    };
    auto yes = [] { return true; };
    auto no = [] { return false; };

    // Missing prices stop the booking even when the answer is yes, and the status stays 0.
    EXPECT_EQ(status.SetStatus(unpriced, 1, yes), CInvoiceStatus::NotPriced);
    EXPECT_EQ(status.Status(unpriced), 0);
    EXPECT_EQ(status.SetStatus(priced, 1, yes), CInvoiceStatus::Changed);
    EXPECT_EQ(date(priced), QDate::currentDate());
    m_inv.Execute("UPDATE Invoices SET Invoice_Date='2020-01-01 00:00:00'");
    EXPECT_EQ(status.SetStatus(priced, 0, no), CInvoiceStatus::Unchanged);
    EXPECT_EQ(status.Status(priced), 1);
    // A booked invoice cannot be cancelled whatever the answer; it has to go back to status 0
    // first.
    EXPECT_EQ(status.Cancel(priced, yes), CInvoiceStatus::Booked);
    EXPECT_EQ(status.SetStatus(priced, 0, yes), CInvoiceStatus::Changed);
    EXPECT_EQ(date(priced), QDate(2020, 1, 1));   // going back keeps the date
    EXPECT_EQ(status.SetStatus(priced, 1, yes), CInvoiceStatus::Changed);
    EXPECT_EQ(date(priced), QDate::currentDate());   // booked again: dated anew

    EXPECT_EQ(status.Cancel(unpriced, no), CInvoiceStatus::Unchanged);
    EXPECT_EQ(status.Cancel(unpriced, yes), CInvoiceStatus::Changed);
    EXPECT_FALSE(Stat(kSheetB) & 0x80);
    EXPECT_EQ(book.CreateInvoice({kSheetC}, Example(), 1600), unpriced);   // the last number came back
}

// A TEST_P body runs only for the parameters it is instantiated with; this line does that for the
// database engines.
KESTRIN_DB_ENGINES(InvoiceBook);

// The state is an index into the names separated by slashes: 2 picks the third. A state past the
// last name, such as 7, gives an empty text and no image (-1) instead of failing.
TEST(InvoiceStatusCell, StatesAndImages)
{
    const QString states = "Offen/Gebucht/Erinnert/Gemahnt/Bezahlt";
    EXPECT_EQ(StatusCell(2, states).text, "Erinnert");
    EXPECT_EQ(StatusCell(2, states).image, 14);
    EXPECT_EQ(StatusCell(1, states).image, 15);
    EXPECT_EQ(StatusCell(0, states).image, -1);
    EXPECT_EQ(StatusCell(7, states).text, "");
    EXPECT_EQ(StatusCell(7, states).image, -1);
}
