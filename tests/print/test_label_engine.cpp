// The label engine through Labelpress.so's exports: the label grid, page counts, first, extra and
// repeated labels, the measurements keyword, lines, the compass and preview outlines.
#include "EngineTestEnv.h"
#include "platform/Language.h"

#include <functional>

namespace {

class LabelEngine : public CEngineTest {
protected:
    // A label definition over the Nums or Parts rows: the layout and main-section keys given,
    // each label printing "&labelno:<key>".
    void Def(const QString& main, const QString& layout, const QString& labels = "N = 0, 0, Number\n")
    {
        QFile f(Path("labels.rpt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Init]\n" + main + "\n[Layout]\n" + layout + "\n[Formats]\nNumber = \"&labelno:%s\", k\n"
                 "[Labels]\n" + labels + "[First]\nF = 0, 0, \"first\"\n[Extra]\nE = 0, 0, \"extra\"\n").toUtf8());
    }
    int Job(QString* error = nullptr)
    {
        return Init(Label(), "labels", Rows(), nullptr, error);
    }
};

TEST_F(LabelEngine, PagesAndCells)
{
    const struct { const char* main; int perRow, rows, pages; } cases[] = {
        {"SQL = SELECT i AS k FROM Nums WHERE i <= 7", 2, 3, 2},
        {"SQL = SELECT i AS k FROM Nums WHERE i <= 7\nFirst Label = First", 2, 3, 2},
        {"SQL = SELECT i AS k FROM Nums WHERE i <= 6\nFirst Label = First", 2, 3, 2},
        {"SQL = SELECT i AS k FROM Nums WHERE i <= 151", 10, 15, 2},
        {"SQL = SELECT i AS k FROM Nums WHERE i <= 5", 0, 3, 0},
    };
    for (const auto& c : cases) {
        Def(c.main, QStringLiteral("Labels Per Row = %1\nRows Per Page = %2\n").arg(c.perRow).arg(c.rows));
        EXPECT_EQ(Label().pages(Job()), c.pages) << c.main;
    }
    // With a first label the first record's label is in cell 1 of page 1; cells run left to
    // right, top down, from the logical origin (the page area is not used).
    Def("SQL = SELECT i AS k FROM Nums WHERE i <= 7\nFirst Label = First",
        "Labels Per Row = 2\nRows Per Page = 3\nLeft Margin = 10\nTop Margin = 5\nHorizontal Gap = 2\n"
        "Vertical Gap = 1\nLabel Width = 50\nLabel Height = 30\nLabel Left Margin = 1\nLabel Top Margin = 2\n");
    const int job = Job();
    auto page1 = Page(Label(), job, 1);
    QStringList placed;
    for (const auto& c : page1->CallsOf(CRecordingSurface::TextCall))
        placed << QStringLiteral("%1 %2,%3").arg(c.text).arg(c.points[0].x()).arg(c.points[0].y());
    EXPECT_EQ(placed, (QStringList{"first 110,-70", "1:1 630,-70", "2:2 110,-380", "3:3 630,-380", "4:4 110,-690",
                                   "5:5 630,-690"}));
    EXPECT_EQ(Texts(*Page(Label(), job, 2)), (QStringList{"6:6", "7:7"}));
}

TEST_F(LabelEngine, RepeatedAndExtraLabels)
{
    // Pieces 2, 0, 1, -1 with factor 2: 4, 0, 2 labels and none; numbers run on.
    Def("SQL = SELECT k, Pieces, g FROM Parts ORDER BY k\nRepeat Labels = Pieces, 2", "Labels Per Row = 2\nRows Per Page = 2\n");
    int job = Job();
    EXPECT_EQ(Label().pages(job), 2);
    EXPECT_EQ(Texts(*Page(Label(), job, 1)), (QStringList{"1:1", "2:1", "3:1", "4:1"}));
    EXPECT_EQ(Texts(*Page(Label(), job, 2)), (QStringList{"5:3", "6:3"}));
    // An extra label whenever g changes: before records 1 and 3.
    Def("SQL = SELECT k, g FROM Parts WHERE k <= 3 ORDER BY k\nExtra Label = g, Extra", "Labels Per Row = 5\nRows Per Page = 1\n");
    job = Job();
    EXPECT_EQ(Label().pages(job), 1);
    EXPECT_EQ(Texts(*Page(Label(), job, 1)), (QStringList{"extra", "1:1", "2:2", "extra", "3:3"}));
}

// A database error when a page starts leaves the page empty and is no failure; a later page
// whose rows are back draws its labels. No rows at all count no pages and no error.
TEST_F(LabelEngine, APageWhoseRowsCannotBeReachedIsEmpty)
{
    Def("SQL = SELECT i AS k FROM Nums WHERE i <= 5", "Labels Per Row = 2\nRows Per Page = 2\n");
    const int job = Job();
    ASSERT_EQ(Label().pages(job), 2);
    const struct {
        const char* what;
        std::function<void(CDbRecordset&)> spoil;
    } cases[] = {
        {"the rows closed", [](CDbRecordset& rows) { rows.Close(); }},
        {"the rows gone", [](CDbRecordset& rows) { rows.Open(CDbRecordset::dbOpenSnapshot, "SELECT i AS k FROM Nums WHERE i < 0"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(*m_rows);
        QString error;
        auto dc = std::make_unique<CRecordingSurface>();
        const KRect area{0, 0, 2100, -2970};
        EXPECT_EQ(Label().printPage(job, dc.get(), 1, &area), 1);
        EXPECT_EQ(Label().Error(), QString());
        EXPECT_TRUE(dc->Calls().isEmpty());
        m_rows->Open(CDbRecordset::dbOpenSnapshot, "SELECT i AS k FROM Nums WHERE i <= 5");
        EXPECT_EQ(Texts(*Page(Label(), job, 2)), (QStringList{"5:5"}));
    }
    Def("SQL = SELECT i AS k FROM Nums WHERE i < 0", "Labels Per Row = 2\nRows Per Page = 2\n");
    const int none = Job();
    EXPECT_EQ(Label().pages(none), 0);
    EXPECT_EQ(Label().Error(), QString());
}

TEST_F(LabelEngine, MeasurementsLinesAndFields)
{
    Def("SQL = SELECT k, TeileID, M1, M2, M3, M4, f FROM Parts WHERE k <= 2 ORDER BY k",
        "Labels Per Row = 1\nRows Per Page = 5\n",
        "A = 0, 0, \"&measurements()\"\nB = 1, 0, \"&measurements(B)\"\nL = 2, 0, \"one^two\"\nF = 3, 0, f\n");
    const int job = Job();
    auto dc = Page(Label(), job, 1);
    QStringList texts;
    for (const auto& c : dc->CallsOf(CRecordingSurface::TextCall))
        texts << QStringLiteral("%1:%2").arg(c.points[0].x()).arg(c.text);
    // Each name takes the value of its own column (part 3: A in M1, B in M2, L in M3); a column
    // holding "x" leaves its name out, so the second row's B line prints nothing.
    QStringList expected{"0:A=10, B=20, L=30", "1:B=20", "2:one", "2:two", "0:A=10, L=30", "2:one", "2:two"};
    texts.sort();
    expected.sort();
    EXPECT_EQ(texts, expected);
}

TEST_F(LabelEngine, CompassAndOutlines)
{
    Def("SQL = SELECT 1 AS k", "Labels Per Row = 1\nRows Per Page = 1\nLabel Width = 20\nLabel Height = 10\n",
        "C = 500, 300, \"&compass(50,90)\"\nS = 100, 100, \"&compass(2,0)\"\n");
    const int job = Job();
    auto paper = Page(Label(), job, 1);
    const auto darts = paper->CallsOf(CRecordingSurface::PolygonCall);
    ASSERT_EQ(darts.size(), 1);
    const QPolygon dart(darts[0].points);
    // The tip, up the page (the angle's constant and the truncation may leave x one unit off).
    EXPECT_NEAR(dart.point(0).x(), 500, 1);
    EXPECT_EQ(dart.point(0).y(), -300 + 50);
    EXPECT_EQ(dart.boundingRect().height(), 100 + 1);
    EXPECT_EQ(darts[0].brush.color, RGB(63, 63, 63));
    EXPECT_TRUE(paper->CallsOf(CRecordingSurface::LineCall).isEmpty());
    // A preview shows the cell's raised outline: light top and left, dark bottom and right.
    auto preview = Page(Label(), job, 1, true);
    const auto edges = preview->CallsOf(CRecordingSurface::LineCall);
    ASSERT_EQ(edges.size(), 4);
    EXPECT_GT(edges[0].pen.color, edges[2].pen.color);
}

TEST_F(LabelEngine, BarcodeTypesInAnyCaseDrawAndAnUnknownOneIsReported)
{
    const struct {
        const char* type;
        bool known;
    } cases[] = {{"code39", true}, {"CODE128", true}, {"Qr", false}};
    for (const auto& c : cases) {
        Def("SQL = SELECT 1 AS k", "Labels Per Row = 1\nRows Per Page = 1\n",
            QStringLiteral("B = 10, 10, \"&barcode(4711,%1)\"\nT = 0, 0, \"text\"\n").arg(c.type));
        QString error;
        const auto dc = Page(Label(), Job(), 1, false, &error);
        EXPECT_EQ(error, c.known ? QString() : FormatStr(60813, c.type)) << c.type;
        EXPECT_EQ(dc->CallsOf(CRecordingSurface::PolygonCall).isEmpty(), !c.known) << c.type;
        EXPECT_EQ(Texts(*dc), QStringList{"text"}) << c.type;
    }
}

TEST_F(LabelEngine, SetUpAndVersion)
{
    EXPECT_EQ(Label().version(), 300);
    Def("Labels = Labels", "Labels Per Row = 1\n");
    QString error;
    EXPECT_EQ(Job(&error), -1);
    EXPECT_EQ(error, "No rows query: the main section has neither SQL nor Select.");
    EXPECT_EQ(Init(Label(), "nofile", Rows(), nullptr, &error), -1);
    EXPECT_EQ(error, "File not found: nofile.RPT");
}

} // namespace
