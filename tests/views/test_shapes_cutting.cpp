// The shape, text and piece words of the shapes script, and the DXF exchange of flat patterns.
#include "ShapesTestSupport.h"
#include "DemoViewsFixture.h"
#include "geometry/EzdxfReadback.h"
#include "platform/Language.h"

#include <QJsonArray>
#include "geometry/Cutouts.h"

#include <QFile>

class ShapesPieces : public CViewsTest {};
KESTRIN_VIEWS_SUITE(ShapesPieces);

TEST_P(ShapesPieces, PieceNamesAndTheShownPiece)
{
    CShapesRunner runner;
    const QString macros = QStringLiteral("\nmacro a\nendm\nmacro b\nendm\nmacro c\nendm\n");
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("defparts a, b, , c") + macros, QString(), QString(), false));
    EXPECT_EQ(runner.GetShapeList(), (QStringList{"a", "b"}));
    EXPECT_EQ(runner.GetShownPiece(), QStringLiteral("a"));
    ASSERT_TRUE(runner.SetPart(QStringLiteral("b"), QStringLiteral("defparts a, b") + macros, QString(), QString(), false));
    EXPECT_EQ(runner.GetShownPiece(), QStringLiteral("b"));
    // A piece the script does not define shows the first; "showpart" chooses in the script.
    ASSERT_TRUE(runner.SetPart(QStringLiteral("zz"), QStringLiteral("defparts a, b") + macros, QString(), QString(), false));
    EXPECT_EQ(runner.GetShownPiece(), QStringLiteral("a"));
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("defparts a, b\nshowpart b") + macros, QString(), QString(), false));
    EXPECT_EQ(runner.GetShownPiece(), QStringLiteral("b"));
    // No pieces: nothing is shown and a paint builds an empty shape.
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("defparts , a\nlet part = 5\ndefparts"), QString(), QString(), false));
    EXPECT_TRUE(runner.GetShapeList().isEmpty());
    EXPECT_EQ(runner.GetShownPiece(), QString());
    double part = -1;
    runner.GetEngine().GetVar(QStringLiteral("part"), part);
    EXPECT_EQ(part, 0);
    EXPECT_TRUE(runner.BuildPiece());
    EXPECT_TRUE(runner.GetCurrentShape()->Layer(1).empty());
    // "mode" tells the script whether the parts editor is open.
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("let m = mode"), QString(), QString(), true));
    double mode = 0;
    runner.GetEngine().GetVar(QStringLiteral("m"), mode);
    EXPECT_EQ(mode, 1);
    // A missing piece macro is an error at paint time; the rest of the paint goes on.
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("defparts x"), QString(), QString(), false));
    g_sLastError.clear();
    EXPECT_FALSE(runner.BuildPiece());
    EXPECT_TRUE(g_sLastError.contains(QStringLiteral("Macro not found")));
    EXPECT_NE(runner.GetCurrentShape(), nullptr);
}

TEST_P(ShapesPieces, CuttingAttributesOfTheShape)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("size 100, 100 / nosplit 1 / usesplit 3 / platesize 1000, 500 / accessory 4, 2.5 / "
                                "hsplit 30, 0 / vsplit 20, 1 / tag 1, \"%i-%i\", 7, 8 / useseam 2, 1"))) << g_sLastError.toStdString();
    CShape& shape = run.Shape();
    EXPECT_EQ(shape.m_nSplitMode, int(SPLIT_VERTICAL));
    EXPECT_EQ(shape.m_nSplitSeam, 3);
    EXPECT_EQ(shape.m_nPlateW, 1000);
    EXPECT_EQ(shape.Accessories().value(4), 2.5);
    EXPECT_EQ(shape.GetTag(1), QStringLiteral("7-8"));
    // (Without a catalogue there is no plate to split for: the automatic split fails, the
    // shape stays as built.)
    for (const auto& c : {std::make_pair("nosplit 2", int(SPLIT_HORIZONTAL)), std::make_pair("nosplits 3", int(SPLIT_NONE))}) {
        run.Piece(QLatin1String(c.first));
        EXPECT_EQ(run.Shape().m_nSplitMode, c.second) << c.first;
    }
    // Seams in millimetres times the scale.
    ASSERT_TRUE(run.Piece(Slashed("seam 7, 0 / rline 1, 100, 0 / seam 0, 0")));
    EXPECT_EQ(run.Items(1)[0]->m_nOffset, 70);
}

TEST_P(ShapesPieces, TextsAnglesAndTheLabelMacro)
{
    // The program's text macros; without a catalogue bar "$" is the runner's label.
    CShapesRun run;
    run.runner.SetLabel(QStringLiteral("LBL"));
    ASSERT_TRUE(run.Piece(Slashed("pset 1, 2 / text 5, M1 / text 5, 30, \"A\" / text 5, \"%i\", 12 / label 20, \"$\"")));
    std::vector<const CCadText*> texts;
    for (const auto& item : run.Items(5))
        texts.push_back(dynamic_cast<const CCadText*>(item.get()));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->m_sText, QStringLiteral("M1"));   // two parameters: no angle
    EXPECT_EQ(texts[0]->m_dAngle, 0);
    EXPECT_EQ(texts[1]->m_sText, QStringLiteral("A"));
    EXPECT_NEAR(texts[1]->m_dAngle, M_PI / 6, 1e-12);
    EXPECT_EQ(texts[2]->m_sText, QStringLiteral("12"));
    EXPECT_TRUE(NearXY(texts[0]->m_ptFrom, XY(10, 20)));
    EXPECT_EQ(run.Shape().m_sAutoLabel, QStringLiteral("LBL"));
    EXPECT_EQ(run.Shape().m_nLabelHeight, 20);

    // A text that used the label is a label; the next plain one is a text again.
    g_bDrawTexts = false;
    ASSERT_TRUE(run.Piece(Slashed("text 5, \"$\" / text 5, \"plain\"")));
    ASSERT_EQ(run.Items(5).size(), 1u);
    EXPECT_EQ(dynamic_cast<const CCadText*>(run.Items(5)[0].get())->m_sText, QStringLiteral("LBL"));
    g_bDrawTexts = true;

    // The count macro runs 1, 2, 3 and starts again after defparts and a piece switch.
    ASSERT_TRUE(run.Piece(Slashed("tag 1, \"&count;\" / tag 2, \"&count;\" / tag 3, \"&count; &partno;\"")));
    EXPECT_EQ(run.Shape().GetTag(1), QStringLiteral("1"));
    EXPECT_EQ(run.Shape().GetTag(3), QStringLiteral("3 1"));
    ASSERT_TRUE(run.Piece(QStringLiteral("tag 1, \"&count;\"")));
    EXPECT_EQ(run.Shape().GetTag(1), QStringLiteral("1"));
    run.runner.BuildPiece();
    EXPECT_EQ(run.Shape().GetTag(1), QStringLiteral("2"));
    ASSERT_TRUE(run.runner.SetShownPiece(0));
    run.runner.BuildPiece();
    EXPECT_EQ(run.Shape().GetTag(1), QStringLiteral("1"));
    EXPECT_FALSE(run.runner.SetShownPiece(1));
}

TEST_P(ShapesPieces, TheScriptsCutoutsAreNotKept)
{
    CCutoutList cutouts;
    cutouts.SetText(QStringLiteral("P:0,5,5,20,10"), 9);
    CShapesRun run;
    run.runner.SetCutouts(&cutouts);
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / pset 10, 10 / rline 1, 100, 0 / cutout 1, 30, 30, 12, 0")));
    ASSERT_EQ(cutouts.GetSize(), 2);
    EXPECT_FALSE(cutouts.GetAt(1)->m_bKept);
    EXPECT_EQ(cutouts.GetAt(1)->m_sPiece, QStringLiteral("P"));
    EXPECT_EQ(cutouts.GetAt(1)->m_sExpr[2], QStringLiteral("12"));
    // Both are cut into the piece at point 1, the reference corner.
    EXPECT_EQ(run.Items(4).size(), 4u + 1u);
    EXPECT_TRUE(NearXY(run.Items(4)[0]->m_ptFrom, XY(150, 150)));
    EXPECT_TRUE(run.Shape().m_bHasCutouts);
    // The next paint removes the script's cutouts before it runs the macro again.
    ASSERT_TRUE(run.runner.BuildPiece());
    EXPECT_EQ(cutouts.GetSize(), 2);
    QString text;
    cutouts.GetText(text);
    EXPECT_EQ(text, QStringLiteral("P:0,5,5,20,10;"));
}

class ShapesMachine : public CDemoViewsTest {};
KESTRIN_VIEWS_SUITE(ShapesMachine);

TEST_P(ShapesMachine, MachineOfTheRunOnly)
{
    g_nDefaultMachineID = 5;
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("machine 1 / rline 1, 10, 0"), nullptr, QStringLiteral("machine 1")));
    EXPECT_EQ(run.Shape().m_nMachine, 1);
    EXPECT_EQ(run.runner.GetMachine(), 1);
    EXPECT_EQ(g_nDefaultMachineID, 5);
    // The next part without "machine": the configured machine.
    ASSERT_TRUE(run.Piece(QStringLiteral("rline 1, 10, 0")));
    EXPECT_EQ(run.Shape().m_nMachine, 5);
    EXPECT_FALSE(run.Piece(QStringLiteral("machine x")));
    EXPECT_TRUE(g_sLastError.endsWith(QStringLiteral("Bad machine!")));
    EXPECT_FALSE(run.Piece(QStringLiteral("machine 7")));
    EXPECT_TRUE(g_sLastError.endsWith(QStringLiteral("Invalid machine!")));
}

TEST_P(ShapesPieces, DxfDrawingsOnTheScriptsLayers)
{
    WriteFile(QStringLiteral("pattern.dxf"), Fixture(QStringLiteral("pattern.dxf")));
    WriteFile(QStringLiteral("named.plan"), Fixture(QStringLiteral("pattern.dxf")));
    CShapesRun run;
    // No extents: a 3000 x 1500 area left of the origin.
    ASSERT_TRUE(run.Piece(Slashed("layers 3, , , , , , , 4, , , , , , , , , 6, 6 / import pattern")));
    EXPECT_EQ(run.runner.GetSize(), QSize(3000, 1500));
    // layer 1 -> 1, 7 -> 4, a layer group stays for the next entity, a word is layer 0 -> 3.
    const double x0 = -30000;
    auto onLayer = [&](int layer, const XY& from) {
        for (const auto& item : run.Items(layer))
            if (NearXY(item->m_ptFrom, from, 1e-6) || NearXY(item->m_ptTo, from, 1e-6))
                return true;
        return false;
    };
    EXPECT_TRUE(onLayer(1, XY(x0 + 1000, 0)));
    EXPECT_TRUE(onLayer(4, XY(x0 + 1000, 500)));   // "7" and the entity after it
    EXPECT_TRUE(onLayer(3, XY(x0, 0)));            // "CUT"
    // ARC 0 -> 270: two arcs meeting at 135 degrees; ARC 200 -> 100: 260 degrees counter-clockwise.
    std::vector<const CCadArc*> arcs;
    for (const auto& item : run.Items(2))
        if (auto* a = dynamic_cast<const CCadArc*>(item.get()))
            arcs.push_back(a);
    ASSERT_GE(arcs.size(), 4u);
    EXPECT_NEAR(arcs[0]->GetSweep() + arcs[1]->GetSweep(), 1.5 * M_PI, 1e-9);
    EXPECT_NEAR(std::atan2(arcs[0]->m_ptTo.y - arcs[0]->m_ptCenter.y, arcs[0]->m_ptTo.x - arcs[0]->m_ptCenter.x), 0.75 * M_PI, 1e-9);
    double sweep = 0;
    for (size_t i = 2; i < arcs.size(); ++i)
        sweep += arcs[i]->GetSweep();
    EXPECT_NEAR(sweep, 260 * M_PI / 180, 1e-9);
    // A closed polyline of four vertices is four lines, an open one three; TEXT is 20 mm high,
    // upright; LWPOLYLINE adds nothing.
    const CItemList& polylines = run.Items(4);
    EXPECT_EQ(polylines.size(), 2u + 4u + 3u);
    ASSERT_EQ(run.Items(5).size(), 1u);
    const auto* text = dynamic_cast<const CCadText*>(run.Items(5)[0].get());
    EXPECT_EQ(text->m_nHeight, 200);
    EXPECT_EQ(text->m_dAngle, 0);

    // A factor of 2 doubles the area and the coordinates; a name with a dot is taken as it is.
    ASSERT_TRUE(run.Piece(QStringLiteral("import named.plan, 0, 2")));
    EXPECT_EQ(run.runner.GetSize(), QSize(6000, 3000));
    bool found = false;
    for (const auto& item : run.Items(1))
        found |= NearXY(item->m_ptTo, XY(-60000 + 2000, 0), 1e-6);
    EXPECT_TRUE(found);
    // A refused name imports nothing and says so.
    EXPECT_TRUE(run.Piece(QStringLiteral("import \"../pattern\"")));
    EXPECT_TRUE(run.Items(1).empty());
    EXPECT_EQ(g_sLastError, FormatStr(60200, QStringLiteral("../pattern")));
}

TEST_P(ShapesPieces, FlatPatternWrittenAsDxf)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("pset 0, 0 / rline 1, 100, 0 / circle 1, 50, 90, 0, 180 / rline 1, 0, -10 / rline 1, -100, 0 / "
                                "rline 1, 0, 10 / circle 4, 10, *, 0, 360 / text 5, \"P\"")));
    const QString path = Path("P.dxf");
    ASSERT_TRUE(run.runner.WriteDXF(path));
    EZDXF_READ_BACK(path, result);
    EXPECT_EQ(result.value("errors").toInt(), 0);
    const QJsonArray entities = result.value("entities").toArray();
    QMap<QString, int> perLayer;
    for (const QJsonValue& v : entities)
        ++perLayer[v.toObject().value("layer").toString()];
    EXPECT_EQ(perLayer.value("1"), int(run.Items(1).size()));
    EXPECT_EQ(perLayer.value("4"), 1);
    EXPECT_EQ(perLayer.value("5"), 1);
    EXPECT_FALSE(CShapesRunner().WriteDXF(Path("none.dxf")));   // no shape: nothing written
    EXPECT_FALSE(QFile::exists(Path("none.dxf")));
}
