// The flat-pattern view: pieces and their menu, builds and paints, zoom, printing, the cutouts
// commands with the clipboard, and the DXF export with its save dialog.
#include "ViewsGuiFixture.h"
#include "geometry/EzdxfReadback.h"
#include "platform/Language.h"
#include "geometry/Cutouts.h"
#include "views/widgets/ViewMenu.h"
#include "views/widgets/WndShapes.h"
#include "views/ViewCommandIds.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMap>
#include <QMimeData>

namespace {

// Two rectangular pieces; the second point of each is the cutouts' reference corner.
QString TwoPieces(const char* extra = "")
{
    // Each macro draws a closed rectangle, A 100 by 50 and B 200 by 50, inside a stated size of
    // 140 by 90 and 240 by 90. The extra text takes the place of %1, on its own line between
    // defparts and the first macro.
    return QString::fromUtf8("defparts A, B\n%1\n"
                             "macro A\nsize 140, 90\npset -120, 20\nrline 1, 0, 50\nrline 1, 100, 0\nrline 1, 0, -50\n"
                             "rline 1, -100, 0\nendm\n"
                             "macro B\nsize 240, 90\npset -220, 20\nrline 1, 0, 50\nrline 1, 200, 0\nrline 1, 0, -50\n"
                             "rline 1, -200, 0\nendm\n").arg(QString::fromUtf8(extra));
}

// Returns the texts of the piece entries in menu order. The tests call UpdateMenu first, because
// the entries reflect the state at that call.
QStringList ExtraTexts(CWndShapes& view)
{
    QStringList r;
    for (QAction* a : view.Menu()->Extra())
        r << a->text();
    return r;
}

} // namespace

// Fixture with a flat-pattern view inside a host widget, whose window title serves as the caption
// the view sets. The cutout list belongs to the fixture; a test that wants it in play passes its
// address with SetCutouts.
class ViewShapes : public CViewsGuiTest {
protected:
    void SetUp() override
    {
        CViewsGuiTest::SetUp();
        m_host.resize(800, 600);
        m_view = new CWndShapes(&m_host);
        m_view->resize(800, 600);
        // The list starts with two cutouts for piece A and one for piece B.
        m_list.SetText("A:0,10,10,20,20;0,40,10,20,20;B:1,50,25,10,0", 5);
        m_list.SetEditable(true);
    }
    void TearDown() override
    {
        // The view is deleted by hand while the list it may point to still exists. Left to its
        // parent, it would go only with m_host, which is destroyed after m_list. Deleting a child
        // takes it off its parent, so it is not deleted twice.
        delete m_view;
        CViewsGuiTest::TearDown();
    }
    QWidget m_host;
    CWndShapes* m_view = nullptr;
    CCutoutList m_list;
};
KESTRIN_VIEWS_SUITE(ViewShapes);

TEST_P(ViewShapes, PiecesCaptionAndMenu)
{
    // An empty piece name selects the first piece of the script.
    ASSERT_TRUE(m_view->SetPart(QString(), TwoPieces(), "", ""));
    EXPECT_EQ(m_host.windowTitle(), "A");
    m_view->SetCutouts(&m_list);
    m_view->UpdateMenu();
    // A plus sign marks a piece that has cutouts in the list. Once B's cutout is gone from the
    // text, the next UpdateMenu drops its sign.
    EXPECT_EQ(ExtraTexts(*m_view), QStringList({"A+", "B+"}));
    m_list.SetText("A:0,10,10,20,20", 5);
    m_view->UpdateMenu();
    EXPECT_EQ(ExtraTexts(*m_view), QStringList({"A+", "B"}));
    EXPECT_TRUE(m_view->Menu()->Extra()[0]->isChecked());
    // Choosing B: built anew, the caption follows, the checked entry too.
    const int builds = m_view->BuildCount();
    m_view->Menu()->Extra()[1]->trigger();
    QCoreApplication::processEvents();   // a chosen entry's command runs once the menu has closed
    EXPECT_EQ(m_view->GetShownPiece(), "B");
    EXPECT_EQ(m_host.windowTitle(), "B");
    // Choosing a piece must cost one build, not one for the choice and another for the caption or
    // the menu.
    EXPECT_EQ(m_view->BuildCount(), builds + 1);
    m_view->UpdateMenu();
    EXPECT_FALSE(m_view->Menu()->Extra()[0]->isChecked());
    EXPECT_TRUE(m_view->Menu()->Extra()[1]->isChecked());
    // A name the script does not define shows the first piece.
    ASSERT_TRUE(m_view->SetPart("C", TwoPieces(), "", ""));
    EXPECT_EQ(m_view->GetShownPiece(), "A");
    // A script without pieces: the bar's own title, not the piece shown before and not none.
    ASSERT_TRUE(m_view->SetPart(QString(), "size 100, 100\n", "", ""));
    EXPECT_EQ(m_view->GetShownPiece(), "");
    // The title is the third field of the string, as section() counts from 0.
    EXPECT_EQ(m_host.windowTitle(), _str(60996).section('|', 2, 2));
    EXPECT_FALSE(m_host.windowTitle().isEmpty());
}

TEST_P(ViewShapes, EveryPieceOfFourteenReachable)
{
    QString script = "defparts P1";
    for (int i = 2; i <= 14; ++i)
        script += QStringLiteral(", P%1").arg(i);
    script += '\n';
    // A single arg() call fills both %1 markers, so macro P7 draws a line of length 7 and every
    // piece has its own geometry.
    for (int i = 1; i <= 14; ++i)
        script += QStringLiteral("macro P%1\nsize 100, 100\npset -80, 20\nrline 1, %1, 0\nendm\n").arg(i);
    ASSERT_TRUE(m_view->SetPart(QString(), script, "", ""));
    m_view->UpdateMenu();
    ASSERT_EQ(m_view->Menu()->Extra().size(), 14);
    // Indexes count from 0, so these entries are P11, P12 and P14, the last one included.
    for (int i : {10, 11, 13}) {
        m_view->Menu()->Extra()[i]->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_view->GetShownPiece(), QStringLiteral("P%1").arg(i + 1));
    }
}

TEST_P(ViewShapes, MissingPieceMacroReportedOncePerBuild)
{
    // Z is announced by defparts but has no macro. Setting the part still succeeds, because the
    // piece shown first is A.
    ASSERT_TRUE(m_view->SetPart(QString(), "defparts A, Z\nmacro A\nsize 100, 100\nendm\n", "", ""));
    m_view->show();
    EXPECT_TRUE(Errors().isEmpty());
    // Showing Z returns true although its macro is missing; the failure is reported as an error
    // and not through the result.
    ASSERT_TRUE(m_view->ShowPiece(1));
    const int paints = m_view->PaintCount();
    for (int i = 0; i < 3; ++i)
        Grab(m_view);
    // Each grab has to paint once, which proves that the single error below is not due to the view
    // having skipped its paints.
    EXPECT_EQ(m_view->PaintCount(), paints + 3);
    EXPECT_EQ(Errors().size(), 1) << Errors().join(" | ").toStdString();
}

TEST_P(ViewShapes, CtrlDragZoomsIntoTheRectangleAndAnEmptyDragReturns)
{
    ASSERT_TRUE(m_view->SetPart(QString(), TwoPieces(), "", ""));
    // Painting first gives the view a mapping from drawing to window, which the drag needs to turn
    // pixels into drawing coordinates.
    Grab(m_view);
    Press(m_view, QPoint(200, 150), Qt::ControlModifier);
    // The mode is 1 while the rectangle is being dragged, 2 once it has been taken and 0 when the
    // whole drawing is shown.
    EXPECT_EQ(m_view->ZoomMode(), 1);
    MoveTo(m_view, QPoint(400, 300), Qt::ControlModifier);
    Release(m_view, QPoint(400, 300));
    EXPECT_EQ(m_view->ZoomMode(), 2);
    // Read before the next paint, so this is still the mapping under which the rectangle was
    // dragged.
    const QTransform before = m_view->Mapping();
    const QRect dragged = m_view->ZoomRect();
    // The drawing's y axis points up while the window's points down. The smallest y of the
    // rectangle is therefore at its lower edge on screen, and topLeft() corresponds to pixel (200,
    // 300).
    EXPECT_EQ(before.inverted().map(QPoint(200, 300)), dragged.topLeft());
    // Painted zoomed: the dragged rectangle fills the window (same aspect as the window).
    Grab(m_view);
    const QPoint lowerLeft = m_view->Mapping().map(dragged.topLeft());
    EXPECT_NEAR(lowerLeft.x(), 0, 2);
    EXPECT_NEAR(lowerLeft.y(), 600, 2);
    // The drag covered 200 by 150 pixels of an 800 by 600 window, so both directions are enlarged
    // four times; 5 % is allowed for rounding.
    EXPECT_NEAR(m_view->Mapping().m11(), before.m11() * 4, before.m11() * 0.05);
    // An empty drag: the whole drawing again.
    Press(m_view, QPoint(50, 50), Qt::ControlModifier);
    Release(m_view, QPoint(50, 50));
    EXPECT_EQ(m_view->ZoomMode(), 0);
    Grab(m_view);
    // The mapping must be exactly the one from before the zoom, with nothing left of the
    // rectangle.
    EXPECT_EQ(m_view->Mapping(), before);
}

TEST_P(ViewShapes, LargeDrawingKeepsScaleTenAndFits)
{
    ASSERT_TRUE(m_view->SetPart(QString(), "defparts P\nmacro P\nsize 4000, 2000\npset -3980, 20\nrline 1, 0, 1960\n"
                                           "rline 1, 3960, 0\nrline 1, 0, -1960\nendm\n", "", ""));
    Grab(m_view);
    // The runner keeps 10 drawing units per unit of the script even for a size of 4000 by 2000.
    // Fitting the drawing is left to the mapping, which the loop checks point by point.
    EXPECT_EQ(m_view->Runner().GetScale(), 10);
    for (const XY& p : m_view->Runner().GetPoints())
        EXPECT_TRUE(m_view->rect().contains(m_view->Mapping().map(QPointF(p.x, p.y)).toPoint())) << p.x << "," << p.y;
}

TEST_P(ViewShapes, PrintsOnePageAtOnceWithTheStatedArea)
{
    ASSERT_TRUE(m_view->SetPart(QString(), TwoPieces(), "", ""));
    // Cancel: nothing printed.
    EXPECT_TRUE(m_view->Command(ID_SHAPES_PRINT_1000));
    // No answer was queued, so the print dialog was asked once and counted as cancelled.
    EXPECT_EQ(UI()->CountOf(CUiCall::Print), 1);
    // The first three areas are fixed, each twice as wide as high. The last is the stated size of
    // piece A, the piece shown.
    struct { UINT id; int w, h; } sizes[] = {{ID_SHAPES_PRINT_1000, 1000, 500}, {ID_SHAPES_PRINT_2000, 2000, 1000},
                                           {ID_SHAPES_PRINT_3000, 3000, 1500}, {ID_SHAPES_PRINT_DRAWING, 140, 90}};
    QMap<UINT, double> scale;
    for (const auto& s : sizes) {
        KPrintAnswer answer;
        // Each round prints to its own file, so a leftover from an earlier round cannot pass for
        // this one's output.
        answer.outputFile = Path(QStringLiteral("print%1.pdf").arg(s.id));
        UI()->QueuePrint(answer);
        ASSERT_TRUE(m_view->Command(s.id));
        // Written before any paint.
        QFile pdf(answer.outputFile);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << s.id;
        const QByteArray bytes = pdf.readAll();
        // A PDF's page tree states its number of pages as /Count.
        EXPECT_TRUE(bytes.contains("/Count 1")) << s.id;
        // The area fits the page (95 % of its width) and fills it in one direction.
        const double k = m_view->PrintMapping().m11();
        const QSize page = m_view->PrintPage();
        EXPECT_LE(s.w * 10 * k, page.width() * 0.95 + 1) << s.id;
        EXPECT_LE(s.h * 10 * k, page.height() + 1) << s.id;
        // The larger of the two fill ratios must exceed 0.9; otherwise a print far too small would
        // satisfy the two upper limits above.
        EXPECT_GT(std::max(s.w * 10 * k / (page.width() * 0.95), s.h * 10 * k / page.height()), 0.9) << s.id;
        scale[s.id] = k;
    }
    // The three fixed areas have the same proportions, so the same side of the page limits them
    // all and the scale falls in inverse proportion to the width.
    EXPECT_NEAR(scale[ID_SHAPES_PRINT_1000] / scale[ID_SHAPES_PRINT_2000], 2.0, 0.01);
    EXPECT_NEAR(scale[ID_SHAPES_PRINT_1000] / scale[ID_SHAPES_PRINT_3000], 3.0, 0.01);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join(" | ").toStdString();
}

TEST_P(ViewShapes, CutoutCommandsAndTheClipboard)
{
    ASSERT_TRUE(m_view->SetPart(QString(), TwoPieces(), "", ""));
    // Without a cutout list the four items are greyed.
    m_view->UpdateMenu();
    for (UINT id : {ID_SHAPES_CUTOUTS, ID_SHAPES_REMOVE_CUTOUTS, ID_SHAPES_COPY_CUTOUTS, ID_SHAPES_PASTE_CUTOUTS})
        EXPECT_FALSE(m_view->Menu()->Action(id)->isEnabled()) << id;
    m_list.SetText("A:0,10,10,20,20;0,40,10,20,20", 5);
    m_view->SetCutouts(&m_list);
    // An emptied clipboard is the precondition for the greyed paste entry below; content left by
    // another test would enable it.
    QGuiApplication::clipboard()->clear();
    m_view->UpdateMenu();
    EXPECT_TRUE(m_view->Menu()->Action(ID_SHAPES_COPY_CUTOUTS)->isEnabled());
    EXPECT_FALSE(m_view->Menu()->Action(ID_SHAPES_PASTE_CUTOUTS)->isEnabled());   // nothing to paste
    // Copy from A, paste while B is shown.
    ASSERT_TRUE(m_view->Command(ID_SHAPES_COPY_CUTOUTS));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat(kCutoutMimeType));
    const QByteArray copied = data->data(kCutoutMimeType);
    // The copied text names the piece it came from and ends each cutout with a semicolon.
    EXPECT_EQ(copied, "A:0,10,10,20,20;0,40,10,20,20;");
    QString stored;
    m_list.GetText(stored);   // the row took its text
    ASSERT_TRUE(m_view->ShowPiece(1));
    ASSERT_TRUE(m_view->Command(ID_SHAPES_PASTE_CUTOUTS));
    // The clipboard text says A, but the cutouts go to the piece shown. The list held none for B
    // before, so both come from the paste, and A keeps its own two.
    EXPECT_EQ(m_list.CountCutouts("B"), 2);
    EXPECT_EQ(m_list.CountCutouts("A"), 2);
    EXPECT_TRUE(m_list.IsModified());
    // Pasting leaves the clipboard as it was, so the same cutouts can be pasted again.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(kCutoutMimeType), copied);
    // The cut outline of B has the two rectangles: 8 more lines than the plain piece.
    EXPECT_EQ(m_view->Runner().GetCurrentShape()->Layer(4).size(), 8u);
    // ID_SHAPES_REMOVE_CUTOUTS removes them all and builds again.
    const int builds = m_view->BuildCount();
    ASSERT_TRUE(m_view->Command(ID_SHAPES_REMOVE_CUTOUTS));
    // The removal covers the whole list and not just the shown piece: A's two cutouts disappear
    // along with B's two.
    EXPECT_EQ(m_list.GetSize(), 0);
    EXPECT_EQ(m_view->BuildCount(), builds + 1);
    // A list that may not be edited offers nothing.
    m_list.SetEditable(false);
    m_view->UpdateMenu();
    EXPECT_FALSE(m_view->Menu()->Action(ID_SHAPES_CUTOUTS)->isEnabled());
}

TEST_P(ViewShapes, DxfExportAsksBeforeReplacingAndReportsFailures)
{
    ASSERT_TRUE(m_view->SetPart(QString(), TwoPieces(), "", ""));
    // Cancel: nothing.
    ASSERT_TRUE(m_view->Command(ID_SHAPES_DXF_EXPORT));
    // The name suggested in the dialog is that of the shown piece.
    EXPECT_EQ(UI()->LastOf(CUiCall::FileSave).text, "A.dxf");
    const QString path = Path("A.dxf");
    UI()->QueueFileSave(path);
    ASSERT_TRUE(m_view->Command(ID_SHAPES_DXF_EXPORT));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // These bytes are kept as the reference for the refused replacement further down.
    const QByteArray first = written.readAll();
    written.close();
    EXPECT_TRUE(first.startsWith("0\nSECTION\n2\nENTITIES\n") || first.contains("ENTITIES"));
    EXPECT_TRUE(first.trimmed().endsWith("EOF"));
    // An existing file: the question; No keeps it.
    ASSERT_TRUE(m_view->ShowPiece(1));
    // Piece B is shown now, so an export that ignored the No would change the file's content and
    // fail the comparison.
    UI()->QueueFileSave(path);
    UI()->QueueAnswer(IDNO);
    ASSERT_TRUE(m_view->Command(ID_SHAPES_DXF_EXPORT));
    EXPECT_TRUE(Boxes().last().contains(QDir::toNativeSeparators(path)));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), first);
    written.close();
    // A folder that cannot be written: 60210 with the path and the system's text, no file.
    WriteFile("blocker", "a file, not a folder");
    // The parent of this path is an ordinary file, so creating B.dxf must fail whatever rights the
    // user running the test has.
    const QString bad = Path("blocker/B.dxf");
    UI()->QueueFileSave(bad);
    ASSERT_TRUE(m_view->Command(ID_SHAPES_DXF_EXPORT));
    const QString box = Boxes().last();
    // Formatting the message with an empty last argument gives its fixed beginning. The box has to
    // start with that and be longer, the surplus being the system's own text.
    EXPECT_TRUE(box.startsWith(FormatStr(60210, QDir::toNativeSeparators(bad), QString()))) << box.toStdString();
    EXPECT_GT(box.size(), FormatStr(60210, QDir::toNativeSeparators(bad), QString()).size());
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_P(ViewShapes, ExportedPieceReadBackByEzdxf)
{
    const KPart part = DemoPart(11);
    ASSERT_TRUE(m_view->SetPart(QString(), part.shapes, part.symbols, part.values));
    const QString path = Path("part11.dxf");
    UI()->QueueFileSave(path);
    ASSERT_TRUE(m_view->Command(ID_SHAPES_DXF_EXPORT));
    // Reads the file with ezdxf into a JSON object named result, with its errors and its entities.
    EZDXF_READ_BACK(path, result);
    EXPECT_EQ(result.value("errors").toInt(), 0);
    // The same entities as the runner writes without a window.
    CShapesRunner runner;
    // The runner needs the same order as the view: set the part, build the piece, then write the
    // file.
    ASSERT_TRUE(runner.SetPart(QString(), part.shapes, part.symbols, part.values, false));
    ASSERT_TRUE(runner.BuildPiece());
    ASSERT_TRUE(runner.WriteDXF(Path("headless.dxf")));
    EZDXF_READ_BACK(Path("headless.dxf"), headless);
    // Counts entities by type and layer, so two lines on layer 0 become "LINE@0" with the value 2.
    // Coordinates and the order in the file are not compared.
    auto kinds = [](const QJsonObject& r) {
        QMap<QString, int> n;
        for (const QJsonValue& v : r.value("entities").toArray())
            ++n[v.toObject().value("type").toString() + "@" + v.toObject().value("layer").toString()];
        return n;
    };
    // Without this check two exports that were both empty would count as equal.
    EXPECT_FALSE(kinds(result).isEmpty());
    EXPECT_EQ(kinds(result), kinds(headless));
}
