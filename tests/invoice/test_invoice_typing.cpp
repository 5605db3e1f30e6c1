// Values typed into the editing dialog's positions grid through the real keys and mouse, ended by
// Return or by closing the dialog with an edit still open (its close box, its Close command): the
// whole typed text is stored, numbers by the one typed-number rule ("." or ","), a quantity from
// 0, texts cut to their column's length (60558). The invoice file is read back with the sqlite3
// program. Files only: the subject is the widget and what lands in the file.
#include "InvoiceDlgTestEnv.h"
#include "InvoiceGrid.h"
#include "modules/invoice/InvoiceCommandIds.h"
#include "platform/GridCtrl.h"
#include "support/XInput.h"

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

// Cells typed over through the real keys, whatever their text was: the first key is kept when it
// equals the cell's whole text, F2 and End go on after the old text; and a price the grid refuses
// ("1e3") keeps its editor and the cursor together when another row or cell is clicked: the keys
// typed next go into the refused edit, and typed keys and double clicks start edits again after it.
TEST_F(InvoiceTyping, TypedOverCellsAndARefusedPriceKeepTheirRow)
{
    const struct {
        int col;
        const char* before;   // Invoice_Data's value put there first (SQL)
        const char* keys;
        const char* column;
        const char* stored;
    } cases[] = {
        {CInvoiceGridCore::ColQuantity, "1", "12<Return>", "Menge", "12.0"},
        {CInvoiceGridCore::ColQuantity, "5", "500<Return>", "Menge", "500.0"},
        {CInvoiceGridCore::ColQuantity, "0", "0<Return>", "Menge", "0.0"},
        {CInvoiceGridCore::ColQuantity, "12", "1<Return>", "Menge", "1.0"},
        {CInvoiceGridCore::ColText, "'P1'", "P12<Return>", "Beschreibung", "P12"},
        {CInvoiceGridCore::ColText, "''", "7<Return>", "Beschreibung", "7"},
        {CInvoiceGridCore::ColText, "'Duct'", "<F2><End>2<Return>", "Beschreibung", "Duct2"},
        // Refused, a click on the empty line, the editor still on the price, its text selected:
        // what is typed next replaces it.
        {CInvoiceGridCore::ColPrice, "100", "1e3<Return><click>7<Return>", "Einzelpreis", "7.0"},
        // The same with a right click and with a click on another cell of the row.
        {CInvoiceGridCore::ColPrice, "100", "1e3<Return><right click>8<Return>", "Einzelpreis", "8.0"},
        {CInvoiceGridCore::ColPrice, "100", "1e3<Return><click text>9<Return>", "Einzelpreis", "9.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 typed %2").arg(c.before, c.keys).toStdString());
        Sqlite3(QStringLiteral("UPDATE Invoice_Data SET %1=%2 WHERE InvoiceNo=%3").arg(c.column, c.before).arg(no));
        UI()->Reset();
        UI()->SetRecordLimit(200);
        bool closed = false;
        Edit([&](CDialog& d, CGridCtrl* grid) {
            CGridCore* core = grid->Core();
            const auto click = [&](int col, long row, Qt::MouseButton button) {
                grid->EnsureVisible(col, row);
                QTest::mouseClick(grid->viewport(), button, Qt::NoModifier, grid->CellRect(col, row).center());
            };
            click(c.col, 0, Qt::LeftButton);
            const QString keys = QString::fromLatin1(c.keys);
            for (int i = 0; i < keys.size(); ++i) {
                if (keys[i] != QLatin1Char('<')) {
                    QTest::keyClick(QApplication::focusWidget(), keys[i].toLatin1());
                    continue;
                }
                const int end = int(keys.indexOf(QLatin1Char('>'), i));
                const QString name = keys.mid(i + 1, end - i - 1);
                i = end;
                if (name.contains(QLatin1String("click"))) {
                    // Refused: the editor stays with the cursor on row 0, whatever is clicked.
                    ASSERT_TRUE(grid->Editor());
                    click(name == "click text" ? int(CInvoiceGridCore::ColText) : c.col, name == "click text" ? 0 : 1,
                          name == "right click" ? Qt::RightButton : Qt::LeftButton);
                    EXPECT_EQ(core->GetCurrentRow(), 0);
                    EXPECT_EQ(core->GetCurrentCol(), c.col);
                    ASSERT_TRUE(grid->Editor());
                    EXPECT_EQ(grid->Editor()->geometry(), grid->CellRect(c.col, 0));
                    EXPECT_EQ(QApplication::focusWidget(), grid->Editor());
                    continue;
                }
                QTest::keyClick(QApplication::focusWidget(), name == "Return" ? Qt::Key_Return
                                                             : name == "F2"   ? Qt::Key_F2
                                                             : name == "End"  ? Qt::Key_End
                                                                              : Qt::Key_Backspace);
            }
            EXPECT_EQ(grid->Editor(), nullptr);
            // Keys and double clicks start edits again.
            grid->setFocus();
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                               grid->CellRect(CInvoiceGridCore::ColUnit, 0).center());
            ASSERT_TRUE(grid->Editor());
            EXPECT_EQ(grid->Editor()->geometry(), grid->CellRect(CInvoiceGridCore::ColUnit, 0));
            QTest::keyClick(grid->Editor(), Qt::Key_Escape);
            d.close();
            closed = d.HasEnded();
        });
        EXPECT_TRUE(closed);
        const QString read = QStringLiteral("SELECT %1 FROM Invoice_Data WHERE InvoiceNo=%2").arg(c.column).arg(no);
        EXPECT_EQ(Sqlite3(read), QString::fromLatin1(c.stored));
        EXPECT_EQ(Sqlite3(QStringLiteral("SELECT count(*) FROM Invoice_Data WHERE InvoiceNo=%1").arg(no)), "1");
    }
}

// After Ctrl+A, a click on the corner or on a column heading, a click on a cell makes it the current
// cell: what is typed next lands there. Real clicks and keys through the X server (xdotool) under
// Xvfb with a window manager (invoice.TypingUnderXvfb; the offscreen runs skip it).
TEST_F(InvoiceTyping, AClickMakesTheCellItPointsAtCurrent)
{
    if (!CXInput::Available())
        GTEST_SKIP() << "runs on the xcb platform under Xvfb with xdotool";
    const char* const ways[] = {"ctrl+a", "corner", "heading"};
    int n = 0;
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const QString typed = QStringLiteral("u%1").arg(++n);
        const QString text = Sqlite3(QStringLiteral("SELECT Beschreibung FROM Invoice_Data WHERE InvoiceNo=%1").arg(no));
        bool closed = false;
        Edit([&](CDialog& d, CGridCtrl* grid) {
            CGridCore* core = grid->Core();
            CXInput::ClickCell(grid, CInvoiceGridCore::ColText, 0);
            ASSERT_TRUE(CXInput::WaitFor([&] { return core->GetCurrentCol() == CInvoiceGridCore::ColText; }));
            CXInput::SelectAll(grid, way, CInvoiceGridCore::ColUnit);
            CXInput::ClickCell(grid, CInvoiceGridCore::ColUnit, 0);
            CXInput::Type(typed);
            ASSERT_TRUE(CXInput::WaitFor([&] { return grid->Editor() && grid->Editor()->text() == typed; }));
            EXPECT_EQ(grid->Editor()->geometry(), grid->CellRect(CInvoiceGridCore::ColUnit, 0));
            CXInput::Keys({QStringLiteral("Return")});
            ASSERT_TRUE(CXInput::WaitFor([&] { return !core->IsEditing(); }));
            d.close();
            closed = d.HasEnded();
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(Sqlite3(QStringLiteral("SELECT Einheit FROM Invoice_Data WHERE InvoiceNo=%1").arg(no)), typed);
        EXPECT_EQ(Sqlite3(QStringLiteral("SELECT Beschreibung FROM Invoice_Data WHERE InvoiceNo=%1").arg(no)), text);
    }
}

}  // namespace
