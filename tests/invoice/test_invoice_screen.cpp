// The invoice windows as a user sees them, on the xcb platform under Xvfb (ctest runs them as
// invoice.WindowsUnderXvfb; elsewhere they are skipped): the create dialog beside the job
// window, the editing dialog with its grid (a missing price shown dark) and the journal with an
// invoice opened, each screen saved by build/bin/screengrab into build/screenshots. Files only:
// its subject is what the windows look like.
#include "InvoiceDlgTestEnv.h"
#include "jobs/windows/JobWindow.h"
#include "modules/invoice/InvoiceCommandIds.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QProcess>
#include <QAction>
#include <QMenuBar>
#include <QTreeView>

namespace {

class InvoiceScreen : public CInvoiceDlgTest {
protected:
    void SetUp() override
    {
        CInvoiceDlgTest::SetUp();
        area = new QMdiArea;
        area->resize(900, 800);
        area->move(0, 0);
        area->show();
        tmpl = std::make_unique<CDocTemplate>(101);
        tmpl->SetMdiArea(area);
        tmpl->SetFactories([] { return new CJobDoc; }, [] { return new CChildFrame; });
    }
    void TearDown() override
    {
        delete area;
        area = nullptr;
        tmpl.reset();
        CInvoiceDlgTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 30; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 30);
    }
    // The screen saved as <name>.png; the image for checks.
    QImage Grab(const QString& name)
    {
        Settle();
        const QString shots = qEnvironmentVariable("KESTRIN_SCREENSHOTS", Path("screenshots"));
        QDir().mkpath(shots);
        const QString png = QDir(shots).filePath(name + ".png");
        EXPECT_EQ(QProcess::execute(QDir(BinDir()).filePath("screengrab"), {png}), 0);
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }
    static int Colours(const QImage& image, const QRect& r)
    {
        QSet<QRgb> seen;
        for (int y = r.top(); y < r.bottom(); y += 3)
            for (int x = r.left(); x < r.right(); x += 3)
                seen.insert(image.pixel(x, y));
        return seen.size();
    }
    QMdiArea* area = nullptr;
    std::unique_ptr<CDocTemplate> tmpl;
};

TEST_F(InvoiceScreen, CreateEditAndJournal)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on the xcb platform under Xvfb";
    CJobDoc* doc = Open("Test A", "S1");
    ASSERT_TRUE(doc);
    ASSERT_TRUE(tmpl->ShowDocument(doc, true));
    CJobDoc::SetCurrentDocument(doc);
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 30009) {
            d.Press(32035);
            doc->GotoSheet("S2");
            d.Press(32035);
            d.move(910, 0);
            d.resize(360, 300);
            d.show();
            const QImage screen = Grab("invoice_create");
            EXPECT_GT(Colours(screen, QRect(910, 0, 360, 300)), 4);
            d.Press(IDOK);
        } else if (d.TemplateId() == 30005) {
            Inv().Execute("INSERT INTO Invoice_Data (InvoiceNo, Position, Beschreibung, Menge, Einheit, Einzelpreis, "
                          "Gesamtpreis) VALUES (1000, '9.1', 'Montage', 8, 'h', 0, 0)");
            d.Press(IDM_CLOSE);   // one position without a price, seen dark in the journal's editing
        }
    });
    ASSERT_EQ(Call("CreateInvoice"), 1);
    CDialog::SetModalHandler([&](CDialog& d) {
        if (d.TemplateId() == 30005) {
            d.move(0, 0);
            d.resize(1270, 700);
            d.show();
            const QImage screen = Grab("invoice_edit");
            EXPECT_GT(Colours(screen, QRect(0, 0, 1270, 700)), 6);
            d.Press(IDM_CLOSE);
            return;
        }
        auto* tree = d.findChild<QTreeView*>("32000");
        ASSERT_TRUE(tree);
        const QModelIndex inv = tree->model()->index(0, 0);
        tree->setCurrentIndex(inv);
        d.findChild<QMenuBar*>()->findChild<QAction*>(QString::number(IDM_EDIT))->trigger();   // the editing dialog
        tree->expand(inv);
        Settle();
        tree->expand(tree->model()->index(2, 0, inv));
        tree->expand(tree->model()->index(3, 0, inv));
        d.move(100, 50);
        d.resize(900, 600);
        d.show();
        const QImage screen = Grab("invoice_journal");
        EXPECT_GT(Colours(screen, QRect(100, 50, 900, 600)), 6);
        d.Press(IDOK);
    });
    ASSERT_EQ(Call("Journal"), 1);
}

}  // namespace
