// The invoice journal: its lines, the status rules as the journal applies them, cancelling,
// the lines that open on demand, a read that fails half-way, and the window through the export.
// On both engines.
#include "InvoiceDlgTestEnv.h"
#include "JournalModel.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

namespace {

// The fixture fills the invoice database with a priced invoice over three sheets and an unpriced
// one over a fourth, and the tests then drive the journal over them. Most tests use CJournalModel
// directly: they fill it, look a line up by invoice number, act on it and compare the returned
// status, the cells and the stored rows. Questions the model would ask go to a scripted answer
// function that also records their texts. The window tests go through the exported Journal call
// instead, with a modal handler playing the user inside the running dialog.
class Journal : public CInvoiceEngineTest {
protected:
    void SetUp() override
    {
        CInvoiceEngineTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the databases are used.
        if (HasFatalFailure())
            return;
        // Known values go in before the invoices are made: the lines opened later show this
        // delivery date and these customer texts, and a Stat of 0 starts the sheets without bit
        // 0x80, which the cancel tests look at.
        Db().Execute("UPDATE Sheets SET Stat = 0, Anlage = 'RLT 1', Bearbeiter = 'kb', "
                     "Liefertermin = '2024-05-17 00:00:00' WHERE JobID=?", {int(kJob)});
        Db().Execute("UPDATE Jobs SET Kunde1 = 'Air Ltd', Kunde2 = 'Purchasing', Kunde_Ort = 'Leeds', "
                     "Kunde_PLZ = 'LS1', Liefer1 = 'Hall 2' WHERE JobID=?", {int(kJob)});
        CInvoicesSet book(&Inv());
        // The two differ in what booking depends on: a price of 10000 against 0. The 1600 is the
        // tax rate in hundredths of a percent, shown later as "16.00 %".
        priced = book.CreateInvoice({kS1, kS2, kS3}, {{"1.1", "Duct", 100, "St", 10000, 0}}, 1600);
        unpriced = book.CreateInvoice({kS4}, {{"1.1", "Bend", 100, "St", 0, 0}}, 1600);
        // An old fixed date lets the tests tell a date stamped by booking from the one given at
        // creation.
        Inv().Execute("UPDATE Invoices SET Invoice_Date='2020-01-01 00:00:00'");
    }
    enum : int { kS4 = 3000004 };
    // Finds a line by its invoice number, since row positions shift when an invoice is cancelled.
    // An unknown number gives an invalid index, which the cancel test uses as proof that the line
    // is gone.
    QModelIndex Row(CJournalModel& m, int number)
    {
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.index(r, 0).data().toInt() == number)
                return m.index(r, 0);
        return {};
    }
    static CJournalModel::AskFn Answers(QStringList* texts, std::initializer_list<int> answers)
    {
        // The queue is held by a shared pointer so that the lambda, which is const when called,
        // can still take answers from it.
        auto queue = std::make_shared<QList<int>>(answers);
        return [texts, queue](const QString& text, UINT, UINT) {
            *texts << text;
            return queue->isEmpty() ? IDOK : queue->takeFirst();
        };
    }
    // Reads the date from the main record in the database, so a check does not depend on what the
    // model has cached.
    QDate Date(int number)
    {
        return Inv().SelectValue("SELECT Invoice_Date FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0", {number})
            .toDateTime().date();
    }
    int priced = 0, unpriced = 0;
};

TEST_P(Journal, OneLinePerInvoice)
{
    CJournalModel m(Inv());
    ASSERT_TRUE(m.FillJournal());
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.index(0, 0).data().toString(), "1000");
    EXPECT_EQ(m.index(0, 2).data().toString(), CJournalModel::JournalDate(QDateTime(QDate(2020, 1, 1), QTime())));
    // The literal start guards the check above, which would also pass if JournalDate were wrong on
    // both sides.
    EXPECT_TRUE(m.index(0, 2).data().toString().startsWith("01-"));
    EXPECT_EQ(m.index(0, 4).data().toString(), _str(35006).split('/')[0]);
    // The invoice has not been expanded yet, but it must already report children or the tree would
    // offer no way to open it.
    EXPECT_TRUE(m.hasChildren(m.index(0, 0)));
}

TEST_P(Journal, StatusRules)
{
    // The position in this list is the status number: 0 is "Offen", 1 "Gebucht", 2 "Erinnert".
    // Five names make 4 the highest known status.
    WriteMachineString("Invoice", "States", "Offen/Gebucht/Erinnert/Gemahnt/Bezahlt");
    CJournalModel m(Inv());
    m.FillJournal();
    QStringList boxes;
    // Booking needs prices.
    EXPECT_EQ(m.SetStatus(Row(m, unpriced), 1, Answers(&boxes, {})), CInvoiceStatus::NotPriced);
    EXPECT_EQ(boxes, QStringList({_str(35043)}));
    EXPECT_EQ(m.SetStatus(Row(m, priced), 1, Answers(&boxes, {})), CInvoiceStatus::Changed);
    EXPECT_EQ(Date(priced), QDate::currentDate());
    EXPECT_EQ(Row(m, priced).siblingAtColumn(4).data().toString(), "Gebucht");
    EXPECT_EQ(Row(m, priced).siblingAtColumn(4).data(CJournalModel::ImageRole).toInt(), 15);
    // No Refresh comes between, so SetStatus itself has to bring the line up to date.
    EXPECT_EQ(Row(m, priced).siblingAtColumn(2).data().toString(), CJournalModel::JournalDate(QDateTime::currentDateTime()));
    // Back to "in progress" asks; No keeps it booked, Yes keeps the date.
    Inv().Execute("UPDATE Invoices SET Invoice_Date='2020-01-01 00:00:00'");
    // Emptied because the next check compares the whole list, and the refused booking left its
    // text there.
    boxes.clear();
    EXPECT_EQ(m.SetStatus(Row(m, priced), 0, Answers(&boxes, {IDNO})), CInvoiceStatus::Unchanged);
    EXPECT_EQ(boxes, QStringList({FormatStr(60663, priced)}));
    EXPECT_EQ(m.SetStatus(Row(m, priced), 0, Answers(&boxes, {IDYES})), CInvoiceStatus::Changed);
    // Going back leaves the 2020 date alone; the booking that follows stamps today again.
    EXPECT_EQ(Date(priced), QDate(2020, 1, 1));
    EXPECT_EQ(m.SetStatus(Row(m, priced), 1, Answers(&boxes, {})), CInvoiceStatus::Changed);
    EXPECT_EQ(Date(priced), QDate::currentDate());
    EXPECT_EQ(m.SetStatus(Row(m, priced), 2, Answers(&boxes, {})), CInvoiceStatus::Changed);
    EXPECT_EQ(Row(m, priced).siblingAtColumn(4).data().toString(), "Erinnert");
    // A status the journal does not know shows nothing.
    Inv().Execute("UPDATE Invoices SET Inv_Status=7 WHERE InvoiceNo=?", {priced});
    // The status was changed behind the model's back, so the line must be read again. 7 lies past
    // the five names, which gives an empty text and image -1.
    m.Refresh(Row(m, priced));
    EXPECT_EQ(Row(m, priced).siblingAtColumn(4).data().toString(), "");
    EXPECT_EQ(Row(m, priced).siblingAtColumn(4).data(CJournalModel::ImageRole).toInt(), -1);
}

TEST_P(Journal, CancelOnlyInProgress)
{
    CJournalModel m(Inv());
    m.FillJournal();
    QStringList boxes;
    // Booked first, so that the next call meets the refusal. The unpriced invoice stays in
    // progress and can be cancelled.
    m.SetStatus(Row(m, priced), 1, Answers(&boxes, {}));
    EXPECT_EQ(m.Cancel(Row(m, priced), Answers(&boxes, {})), CInvoiceStatus::Booked);
    EXPECT_EQ(boxes.last(), FormatStr(60662, priced));
    // A No must leave the line in place; the same call with Yes then removes it.
    EXPECT_EQ(m.Cancel(Row(m, unpriced), Answers(&boxes, {IDNO})), CInvoiceStatus::Unchanged);
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.Cancel(Row(m, unpriced), Answers(&boxes, {IDYES})), CInvoiceStatus::Changed);
    EXPECT_EQ(boxes.last(), FormatStr(60661, unpriced));
    EXPECT_EQ(m.rowCount(), 1);
    // Bit 0x80 must be clear again, which leaves the sheet free for the invoice made next.
    EXPECT_FALSE(Stat(kS4) & 0x80);
    // The cancelled number was the last one: the next invoice gets it again.
    EXPECT_EQ(CInvoicesSet(&Inv()).CreateInvoice({kS4}, {}, 1600), unpriced);
}

// Cancelling an invoice in the journal frees its sheets and gives its number to the next invoice
// while no later invoice has been made; a number a later invoice follows stays unused, never
// issued twice. The question says just that.
TEST_P(Journal, ACancelledNumberGoesToTheNextInvoiceOnlyWhileItIsTheLast)
{
    const struct {
        const char* what;
        bool later;   // an invoice made after the one cancelled
    } cases[] = {{"the last", false}, {"one before a later", true}};
    // Counts on through both cases, so each invoice gets a sheet of its own and none is refused or
    // shared because of an earlier one.
    int sheet = 3000010;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CInvoicesSet book(&Inv());
        const auto newSheet = [&] {
            Db().Execute("INSERT INTO Sheets (JobID, SheetID, Sheet_Title, Stat) VALUES (?, ?, 'X', 0)", {int(kJob), ++sheet});
            return sheet;
        };
        const int cancelled = book.CreateInvoice({newSheet()}, {{"1", "Duct", 100, "St", 0, 0}}, 1600);
        const int later = c.later ? book.CreateInvoice({newSheet()}, {{"1", "Duct", 100, "St", 0, 0}}, 1600) : 0;
        CJournalModel m(Inv());
        ASSERT_TRUE(m.FillJournal());
        QStringList boxes;
        ASSERT_EQ(m.Cancel(Row(m, cancelled), Answers(&boxes, {IDYES})), CInvoiceStatus::Changed);
        EXPECT_EQ(boxes, QStringList{FormatStr(60661, cancelled)});
        EXPECT_FALSE(Row(m, cancelled).isValid());
        // The counter stands at the newest sheet. In the second case the cancelled invoice has
        // 3000013 and the later one 3000014, so one is subtracted to reach the cancelled invoice's
        // sheet.
        EXPECT_FALSE(Stat(sheet - (c.later ? 1 : 0)) & 0x80);
        const int next = book.CreateInvoice({newSheet()}, {{"1", "Duct", 100, "St", 0, 0}}, 1600);
        // If the later invoice is 1004, the next must be 1005 and the gap before 1004 stays;
        // without a later one the cancelled number comes back.
        EXPECT_EQ(next, c.later ? later + 1 : cancelled);
        EXPECT_EQ(InvCount("Invoices", QStringLiteral("InvoiceNo = %1").arg(next)), 1);
    }
}

// The boxes name the status "in progress" as the journal shows it, in every language.
TEST_P(Journal, TheBoxesNameTheStatusAsTheJournalShowsIt)
{
    const QString folder = QCoreApplication::applicationDirPath();
    for (const char* file : {"Kestrin_ENU.lng", "Kestrin_DEU.lng"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(LoadLanguage(QDir(folder).filePath(file)));
        const QString inProgress = _str(35006).split('/').value(0);
        // Every string contains the empty string, so without this check a missing status text
        // would let the comparisons below pass.
        ASSERT_FALSE(inProgress.isEmpty());
        EXPECT_TRUE(_str(60661).contains(inProgress)) << _str(60661).toStdString();
        // Quoted as the language quotes: "…" in English, „…“ in German.
        const QString quoted = QString(file) == QLatin1String("Kestrin_DEU.lng") ? QString::fromUtf8("„%1“").arg(inProgress)
                                                                                : QStringLiteral("\"%1\"").arg(inProgress);
        for (const UINT id : {60662u, 60663u})
            EXPECT_TRUE(_str(id).contains(quoted)) << _str(id).toStdString();
    }
    // Leaves English loaded for the tests that run after this one.
    ASSERT_TRUE(LoadLanguage(QDir(folder).filePath("Kestrin_ENU.lng")));
}

TEST_P(Journal, LinesOpenOnDemand)
{
    CJournalModel m(Inv());
    m.FillJournal();
    const QModelIndex inv = Row(m, priced);
    m.ExpandItem(inv);
    // Four fixed lines stand under an invoice: customer at 0, delivery at 1, job at 2 and details
    // at 3. The rest of the test reaches them by these positions.
    ASSERT_EQ(m.rowCount(inv), 4);
    EXPECT_EQ(m.index(0, 1, inv).data().toString(), "Air Ltd");
    EXPECT_EQ(m.index(1, 1, inv).data().toString(), "Hall 2");
    // The count comes from the three sheets the priced invoice was created with.
    EXPECT_EQ(m.index(2, 2, inv).data().toString(), FormatStr(35015, 3));
    const QModelIndex job = m.index(2, 0, inv);
    m.ExpandItem(job);
    ASSERT_EQ(m.rowCount(job), 3);
    EXPECT_EQ(m.index(0, 0, job).data().toString(), "S1");
    EXPECT_EQ(m.index(2, 0, job).data().toString(), "S3");
    const QModelIndex sheet = m.index(1, 0, job);
    m.ExpandItem(sheet);
    ASSERT_GE(m.rowCount(sheet), 3);
    EXPECT_EQ(m.index(0, 0, sheet).data().toString(), _str(35019));
    EXPECT_EQ(m.index(0, 1, sheet).data().toString(), CJournalModel::JournalDate(QDateTime(QDate(2024, 5, 17), QTime())));
    const QModelIndex customer = m.index(0, 0, inv);
    m.ExpandItem(customer);
    EXPECT_EQ(m.index(0, 1, customer).data().toString(), "Purchasing");
    EXPECT_EQ(m.index(1, 0, customer).data().toString(), _str(35009));
    EXPECT_EQ(m.index(1, 2, customer).data().toString(), "LS1");
    const QModelIndex details = m.index(3, 0, inv);
    m.ExpandItem(details);
    EXPECT_EQ(m.rowCount(details), 6);
    // Rates are kept in hundredths of a percent, so the 1600 from SetUp reads 16.00 %.
    EXPECT_EQ(m.index(1, 2, details).data().toString(), "0.00 %");
    EXPECT_EQ(m.index(2, 2, details).data().toString(), "16.00 %");
    // Opening twice adds nothing.
    m.ExpandItem(inv);
    EXPECT_EQ(m.rowCount(inv), 4);
    // The number must be found from any depth: this line lies under a sheet, under the job, under
    // the invoice.
    EXPECT_EQ(m.InvoiceNumber(m.index(0, 0, sheet)), priced);
}

TEST_P(Journal, AReadFailingHalfWayKeepsTheLinesReadSoFar)
{
    // Makes two unpriced invoices follow the priced one, so the failure comes with lines still
    // left to read.
    const int third = CInvoicesSet(&Inv()).CreateInvoice({kDupB}, {}, 1600);
    RunFixture(Inv(), FixtureFile("invoice/failing_journal_read.sql"));   // the unpriced ones fail
    CJournalModel m(Inv());
    QString error;
    EXPECT_FALSE(m.FillJournal(&error));
    // Formatting the message with an empty argument leaves its fixed beginning, so the engine's
    // own error text, which may differ, is not compared.
    EXPECT_TRUE(error.startsWith(FormatStr(60665, "").trimmed())) << error.toStdString();
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.index(0, 0).data().toInt(), priced);
    EXPECT_NE(third, 0);
}

// The journal window as the export shows it: commands from its menu as a person picks them.
TEST_P(Journal, WindowBooksAndEdits)
{
    bool edited = false;
    // The handler is entered again while the journal is still inside it: triggering IDM_EDIT opens
    // the editing dialog, which arrives here as template 30005.
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 30005) {
            edited = true;
            d.Press(IDOK);
            return;
        }
        ASSERT_EQ(d.TemplateId(), 32001u);
        auto* tree = d.findChild<QTreeView*>("32000");
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->model()->rowCount(), 2);
        // Menu actions carry their command number as object name.
        auto action = [&](UINT id) { return d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(id)); };
        ASSERT_TRUE(action(IDM_EDIT) && action(IDM_STATUS_BOOKED) && action(IDM_CANCEL));
        // The commands act on the current line, so it is set first; row 0 is the priced invoice,
        // which can be booked.
        tree->setCurrentIndex(tree->model()->index(0, 0));
        action(IDM_EDIT)->trigger();   // in progress: the editing dialog
        action(IDM_STATUS_BOOKED)->trigger();   // booked
        action(IDM_EDIT)->trigger();   // booked: 35040
        action(IDM_CANCEL)->trigger();   // booked: 60662
        EXPECT_EQ(tree->model()->rowCount(), 2);
        action(IDM_QUIT)->trigger();
    });
    EXPECT_EQ(Call("Journal"), 1);
    // Shows that the editing dialog really came up, as the handler's checks count for nothing if
    // it was never called.
    EXPECT_TRUE(edited);
    EXPECT_EQ(Inv().SelectValue("SELECT Inv_Status FROM Invoices WHERE InvoiceNo=? AND MainRecord<>0", {priced}).toInt(), 1);
    // The exact list also proves that the first edit and the booking raised no box.
    EXPECT_EQ(Boxes(), QStringList({_str(35040), FormatStr(60662, priced)}));
}

// The lines opened by the keys show their texts whole: a customer or a sheet title longer than
// the journal's first column widths widens its column.
TEST_P(Journal, OpenedLinesShowTheirTextsWhole)
{
    Db().Execute("UPDATE Jobs SET Kunde1 = 'Müller & Söhne Lüftungs- und Klimatechnik GmbH' WHERE JobID=?", {int(kJob)});
    Db().Execute("UPDATE Sheets SET Sheet_Title = 'Ground floor, north wing, supply air' WHERE SheetID=?", {int(kS2)});
    bool seen = false;
    CDialog::SetModalHandler([&](CDialog& d) {
        ASSERT_EQ(d.TemplateId(), 32001u);
        seen = true;
        d.show();
        d.activateWindow();
        // Key events need an active window with the tree in focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* tree = d.findChild<QTreeView*>("32000");
        ASSERT_TRUE(tree);
        tree->setFocus();
        const QModelIndex invoice = tree->model()->index(0, 0);
        tree->setCurrentIndex(invoice);
        QTest::keyClick(tree, Qt::Key_Right);   // the invoice opens
        ASSERT_TRUE(tree->isExpanded(invoice));
        const QModelIndex job = tree->model()->index(2, 0, invoice);
        tree->setCurrentIndex(job);
        QTest::keyClick(tree, Qt::Key_Right);   // the job opens into its sheets
        ASSERT_TRUE(tree->isExpanded(job));
        // Lets pending layout and resize work finish before the widths are measured.
        QApplication::processEvents();
        const int last = tree->model()->columnCount() - 1;   // the last column takes the rest
        // QTreeView makes sizeHintForColumn protected while the base class has it public, so it is
        // called through the base.
        const QAbstractItemView* view = tree;                // the width its widest text needs
        for (int c = 0; c < last; ++c)
            EXPECT_GE(tree->columnWidth(c), view->sizeHintForColumn(c)) << "column " << c;
        d.Press(IDCANCEL);
    });
    EXPECT_EQ(Call("Journal"), 1);
    EXPECT_TRUE(seen);
}

// Parameterised tests do not run until they are instantiated; this does it for the database
// engines.
KESTRIN_DB_ENGINES(Journal);

}  // namespace
