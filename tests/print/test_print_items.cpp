// The part, plate and 2D-view print items on recording and painter surfaces: placement and
// proportions, text scale, part numbers, pens on paper and in previews, and silence on missing
// files.
#include "CutFixtures.h"
#include "PrintTest.h"
#include "catalog/CatalogFixture.h"
#include "common/TestEnv.h"
#include "modules/print/CadItems.h"
#include "modules/print/CharGen.h"
#include "modules/print/PrintItems.h"
#include "platform/DrawSurface.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace {

// The box, in the page's units, of the lines a surface recorded (optionally of one pen colour).
QRectF PageBox(const CRecordingSurface& dc, int color = -1)
{
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& call : dc.CallsOf(CRecordingSurface::LineCall)) {
        if (color >= 0 && call.pen.color != COLORREF(color))
            continue;
        for (const QPoint& p : call.points) {
            const QPointF q = call.mapping.map(QPointF(p));
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
    }
    return x1 < x0 ? QRectF() : QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

class PrintItems : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        QDir(Dir()).mkdir("data");
        cutfixtures::WriteRun(Path("data"), 4711);
        WriteMachineString("Config", "Data Path", Path("data"));
    }
    void TearDown() override
    {
        kprint::g_clrPen = 0;
        CTestEnv::TearDown();
    }
};

} // namespace

TEST_F(PrintItems, PartKeepsItsProportionsAtTheTopLeft)
{
    CRecordingSurface dc;
    kprint::DrawPartItem(dc, 1000, -1000, "4711,1,500,300");
    const QRectF box = PageBox(dc);
    // The 100 mm square into 50 x 30 mm: 30 x 30 mm, its top left at the item's position.
    EXPECT_NEAR(box.left(), 1000, 1);
    EXPECT_NEAR(box.bottom(), -1000, 1);   // y up: the top edge is the largest y
    EXPECT_NEAR(box.width(), 300, 1);
    EXPECT_NEAR(box.height(), 300, 1);
    EXPECT_EQ(dc.MappingDepth(), 0);

    // A narrow, high rectangle: the width decides.
    CRecordingSurface high;
    kprint::DrawPartItem(high, 0, 0, "4711,1,100,900");
    EXPECT_NEAR(PageBox(high).width(), 100, 1);
    EXPECT_NEAR(PageBox(high).height(), 100, 1);
}

TEST_F(PrintItems, TextScaleEnlargesTextsOnly)
{
    kprint::g_clrPen = 0x0000FF;   // the part's texts in their own colour
    CRecordingSurface one, two;
    kprint::DrawPartItem(one, 0, 0, "4711,2,1500,500");
    kprint::DrawPartItem(two, 0, 0, "4711,2,1500,500,2");
    const QRectF textOne = PageBox(one, 0x0000FF), textTwo = PageBox(two, 0x0000FF);
    ASSERT_GT(textOne.width(), 0);
    EXPECT_NEAR(textTwo.width() / textOne.width(), 2.0, 0.05);
    EXPECT_NEAR(textTwo.height() / textOne.height(), 2.0, 0.05);
    // The contours still fill the rectangle.
    EXPECT_NEAR(PageBox(one, 0).width(), PageBox(two, 0).width(), 1);
    EXPECT_NEAR(PageBox(one, 0).width(), 1500, 2);
    EXPECT_EQ(kprint::GetCharGen().GetSize(), 1.0);   // put back after the item
}

TEST_F(PrintItems, NothingAndSilenceWithoutAFile)
{
    for (const char* args : {"4712,1,500,300", "4711,99,500,300", "4711,1,0,300", "", "x"}) {
        CRecordingSurface dc;
        kprint::DrawPartItem(dc, 0, 0, args);
        EXPECT_TRUE(dc.Calls().isEmpty()) << args;
        CRecordingSurface plate;
        kprint::DrawPlateItem(plate, 0, 0, QString(args).replace("4711,99", "4711,2"));
        EXPECT_TRUE(plate.Calls().isEmpty()) << args;
    }
    WriteMachineString("Config", "Data Path", "");
    CRecordingSurface dc;
    kprint::DrawPartItem(dc, 0, 0, "4711,1,500,300");
    kprint::DrawPlateItem(dc, 0, 0, "4711,1,500,300");
    EXPECT_TRUE(dc.Calls().isEmpty());
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 0);
}

TEST_F(PrintItems, PlateWithAndWithoutPartNumbers)
{
    auto numbers = [](const CRecordingSurface& dc) {
        QStringList texts;
        for (const auto& c : dc.CallsOf(CRecordingSurface::TextCall))
            texts << c.text;
        return texts;
    };
    CRecordingSurface with, without, missing;
    kprint::DrawPlateItem(with, 0, 0, "4711,1,2000,1000,1,1");
    kprint::DrawPlateItem(without, 0, 0, "4711,1,2000,1000,1,0");
    kprint::DrawPlateItem(missing, 0, 0, "4711,1,2000,1000");
    EXPECT_EQ(numbers(with), (QStringList{"1", "2", "1"}));
    EXPECT_TRUE(numbers(without).isEmpty());
    EXPECT_TRUE(numbers(missing).isEmpty());
    // The plate's 2000 x 1000 mm fill the 200 x 100 mm of the item: its background first.
    const auto polygons = with.CallsOf(CRecordingSurface::PolygonCall);
    ASSERT_FALSE(polygons.isEmpty());
    const QPointF far = polygons[0].mapping.map(QPointF(polygons[0].points[2]));
    EXPECT_NEAR(far.x(), 2000, 1);
    EXPECT_NEAR(far.y(), 0, 1);
}

TEST_F(PrintItems, PensOnPaperAndInPreviews)
{
    const struct {
        bool preview;
        bool plate;
        int width;
    } cases[] = {{false, false, kprint::PART_ITEM_PAPER_PEN}, {true, false, 1},
                 {false, true, kprint::PLATE_ITEM_PAPER_PEN}, {true, true, 1}};
    for (const auto& c : cases) {
        CRecordingSurface dc;
        dc.SetPreview(c.preview);
        if (c.plate)
            kprint::DrawPlateItem(dc, 0, 0, "4711,1,2000,1000");
        else
            kprint::DrawPartItem(dc, 0, 0, "4711,1,500,300");
        const auto lines = dc.CallsOf(CRecordingSurface::LineCall);
        ASSERT_FALSE(lines.isEmpty());
        for (const auto& l : lines)
            EXPECT_EQ(l.pen.width, c.width) << c.preview << c.plate;
    }
    EXPECT_EQ(kprint::PART_ITEM_PAPER_PEN, 47);
    EXPECT_EQ(kprint::PLATE_ITEM_PAPER_PEN, 30);
}

TEST_F(PrintItems, PartItemOnPaperDrawsInsideItsRectangle)
{
    // 0.1 mm page units at 300 dpi, y up; the item 40 x 40 mm at (10 mm, -10 mm).
    const double px = 300.0 / 254.0;
    QImage image(800, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CPainterSurface dc(painter, QTransform::fromScale(px, -px));
        kprint::DrawPartItem(dc, 100, -100, "4711,1,400,400");
    }
    const QRect item = QRectF(QPointF(100 * px, 100 * px), QPointF(500 * px, 500 * px)).toAlignedRect();
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                (item.adjusted(-12, -12, 12, 12).contains(x, y) ? inside : outside)++;
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(outside, 0);
}

namespace {

// A 2D engine that keeps what it was asked to draw.
struct KDrawn {
    QRect rect;
    QString script, symbols, values;
    QTransform transform;
    int calls = 0;
};
KDrawn g_drawn;

class CRecordingDraw2D : public CDraw2DEngine {
public:
    void SetMonochrome(bool) override {}
    void SetBackColor(unsigned int) override {}
    void SetSizeFactor(double) override {}
    void Draw(QPainter* dc, const QRect& rect, const QString& script, const QString& symbols,
              const QString& values) override
    {
        g_drawn.rect = rect;
        g_drawn.script = script;
        g_drawn.symbols = symbols;
        g_drawn.values = values;
        g_drawn.transform = dc->worldTransform();
        ++g_drawn.calls;
    }
};

class PrintItemsDemo : public CCatalogTest {
protected:
    void SetUp() override
    {
        CCatalogTest::SetUp();
        g_drawn = KDrawn();
        SetDraw2DFactory([] { return std::make_unique<CRecordingDraw2D>(); });
        ASSERT_TRUE(OpenDemo());
    }
    void TearDown() override
    {
        SetDraw2DFactory(nullptr);
        CCatalogTest::TearDown();
    }
};

} // namespace

TEST_F(PrintItemsDemo, View2DHandsTheDeviceRectangleToTheCatalogue)
{
    const double px = 300.0 / 254.0;
    QImage image(1000, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    const QTransform page = QTransform::fromScale(px, -px);
    CPainterSurface dc(painter, page);
    kprint::DrawView2DItem(dc, 100, -50, "3,400,300,0");
    ASSERT_EQ(g_drawn.calls, 1);
    // (x, y) to (x + 400, y - 300) in device pixels, normalised.
    const QRect expected = page.mapRect(QRectF(QPointF(100, -350), QPointF(500, -50))).toRect();
    EXPECT_NEAR(g_drawn.rect.left(), expected.left(), 1);
    EXPECT_NEAR(g_drawn.rect.top(), expected.top(), 1);
    EXPECT_NEAR(g_drawn.rect.width(), expected.width(), 1);
    EXPECT_NEAR(g_drawn.rect.height(), expected.height(), 1);
    EXPECT_TRUE(g_drawn.transform.isIdentity());   // the rectangle is in device pixels
    // Part 3 with its default values (row 0).
    EXPECT_EQ(g_drawn.symbols, "A,B,C,D,L,E,F");
    EXPECT_EQ(g_drawn.values, "600,400,400,300,500,0,0");
    EXPECT_FALSE(g_drawn.script.isEmpty());
    EXPECT_EQ(painter.worldTransform(), page);   // the page's transform is back

    // An unknown part draws nothing; a recording surface has no painter to hand on.
    kprint::DrawView2DItem(dc, 0, 0, "999,400,300");
    CRecordingSurface recording;
    kprint::DrawView2DItem(recording, 0, 0, "3,400,300");
    EXPECT_EQ(g_drawn.calls, 1);
}
