// Values typed into the editing dialog's positions grid through the real keys and mouse, ended by
// Return or by closing the dialog with an edit still open (its close box, its Close command): the
// whole typed text is stored, numbers by the one typed-number rule ("." or ","), a quantity from
// 0, texts cut to their column's length (60558). The invoice file is read back with the sqlite3
// program. Files only: the subject is the widget and what lands in the file.
#include "InvoiceDlgTestEnv.h"
#include "InvoiceGrid.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "platform/GridCtrl.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QProcess>
#include <QTreeView>
#include <QtTest/QTest>

namespace {

class InvoiceTyping : public CInvoiceDlgTest {
protected:
    void SetUp() override
    {
        CInvoiceDlgTest::SetUp();
        if (HasFatalFailure())
            return;
        no = CInvoicesSet(&Inv()).CreateInvoice({kS1}, {{"1.1", "Duct", 100, "St", 10000, 0}}, 1600);
        m_inv.reset();   // the file is the program's and the sqlite3 program's
    }
    QString Sqlite3(const QString& sql)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {InvPath(), sql});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The invoice's editing dialog opened from the journal, shown and active, handed to `edit`.
    void Edit(const std::function<void(CDialog&, CGridCtrl*)>& edit)
    {
        bool edited = false;
        CDialog::SetModalHandler([&](CDialog& d) {
            if (d.TemplateId() == 30005) {
                d.resize(1100, 600);
                d.show();
                d.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
                auto* grid = d.findChild<CGridCtrl*>("32033");
                ASSERT_TRUE(grid && grid->Core());
                edit(d, grid);
                edited = true;
                return;
            }
            auto* tree = d.findChild<QTreeView*>("32000");
            ASSERT_TRUE(tree);
            tree->setCurrentIndex(tree->model()->index(0, 0));
            d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(IDM_EDIT))->trigger();
            d.Press(IDOK);
        });
        EXPECT_EQ(Call("Journal"), 1);
        CDialog::SetModalHandler({});
        EXPECT_TRUE(edited);
    }
    static void Keys(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    int no = 0;
};

TEST_F(InvoiceTyping, TypedCellsAreStoredWholeOrRefusedWithTheirRule)
{
    const QString longText(300, QLatin1Char('x'));
    const struct {
        int col;
        const char* keys;      // "": 300 letters
        const char* end;       // "Return", "close box", "Close"
        const char* column;    // of Invoice_Data, as sqlite3 reads it
        const char* stored;    // null: refused, the stored value unchanged
        UINT message;          // the box (0: none)
    } cases[] = {
        {CInvoiceGridCore::ColPrice, "66", "close box", "Einzelpreis", "66.0", 0},
        {CInvoiceGridCore::ColPrice, "34", "Close", "Einzelpreis", "34.0", 0},
        {CInvoiceGridCore::ColText, "Hello", "close box", "Beschreibung", "Hello", 0},
        {CInvoiceGridCore::ColPrice, "0,7", "Return", "Einzelpreis", "0.7", 0},
        {CInvoiceGridCore::ColPrice, "0.8", "Return", "Einzelpreis", "0.8", 0},
        {CInvoiceGridCore::ColQuantity, "2,5", "close box", "Menge", "2.5", 0},
        {CInvoiceGridCore::ColPrice, "1e3", "Return", "Einzelpreis", nullptr, 60660},
        {CInvoiceGridCore::ColQuantity, "-5", "Return", "Menge", nullptr, 60660},
        {CInvoiceGridCore::ColQuantity, "-5", "close box", "Menge", nullptr, 60660},
        {CInvoiceGridCore::ColText, "", "Return", "length(Beschreibung)", "255", 60558},
    };
    for (const auto& c : cases) {
        const QString keys = *c.keys ? QString::fromLatin1(c.keys) : longText;
        const QString end = QString::fromLatin1(c.end);
        SCOPED_TRACE(QStringLiteral("%1 then %2").arg(keys.left(10), end).toStdString());
        const QString read = QStringLiteral("SELECT %1 FROM Invoice_Data WHERE InvoiceNo=%2 ORDER BY ItemID LIMIT 1")
                                 .arg(QString::fromLatin1(c.column)).arg(no);
        const QString before = Sqlite3(read);
        UI()->Reset();
        UI()->SetRecordLimit(200);
        bool closed = false;
        Edit([&](CDialog& d, CGridCtrl* grid) {
            grid->EnsureVisible(c.col, 0);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->CellRect(c.col, 0).center());
            Keys(keys);
            ASSERT_TRUE(grid->Editor());
            if (end == "Return")
                QTest::keyClick(grid->Editor(), Qt::Key_Return);
            else if (end == "close box")
                d.close();
            else
                d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(IDM_CLOSE))->trigger();
            if (!c.stored) {
                // Refused: the edit stays open with the text, the dialog with it.
                EXPECT_FALSE(d.HasEnded());
                ASSERT_TRUE(grid->Editor());
                EXPECT_EQ(grid->Editor()->text(), keys);
                QTest::keyClick(grid->Editor(), Qt::Key_Escape);
            }
            if (!d.HasEnded())
                d.close();
            closed = d.HasEnded();
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(Sqlite3(read), c.stored ? QString::fromLatin1(c.stored) : before);
        QStringList boxes = Boxes();
        if (c.message == 60660) {
            const auto kind = c.col == CInvoiceGridCore::ColQuantity ? CMoney::Quantity : CMoney::Amount;
            EXPECT_EQ(boxes, QStringList{FormatStr(60660, keys, _str(35032 + c.col), InvoiceNumberRule(kind, true))});
        } else if (c.message == 60558) {
            EXPECT_EQ(boxes, QStringList{FormatStr(60558, 1, _str(35032 + c.col))});
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
    }
    // The totals follow the stored position: 2.5 x 0.8.
    EXPECT_EQ(Sqlite3(QStringLiteral("SELECT Gesamtpreis FROM Invoice_Data WHERE InvoiceNo=%1").arg(no)), "2.0");
}

}  // namespace
