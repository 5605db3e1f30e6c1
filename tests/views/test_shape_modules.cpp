// Part-shape modules driven by the shapes script: Shapeprobe.so records its calls in the
// machine setting [Shapeprobe] "Calls", Shapebare.so has no optional entry points.
#include "ShapesTestSupport.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QFile>

namespace {

QStringList Calls()
{
    return GetMachineString(QStringLiteral("Shapeprobe"), QStringLiteral("Calls"), QString())
        .split(u';', Qt::SkipEmptyParts);
}

void ClearCalls()
{
    WriteMachineString(QStringLiteral("Shapeprobe"), QStringLiteral("Calls"), QString());
}

// Whether the process has the library mapped (a module once loaded stays until the program ends).
bool Mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

class ShapeModules : public CViewsTest {
protected:
    void SetUp() override
    {
        CViewsTest::SetUp();
        ClearCalls();
    }
};
KESTRIN_VIEWS_SUITE(ShapeModules);

TEST_P(ShapeModules, ParametersSizesDrawingAndOptions)
{
    CShapesRun run;
    ASSERT_TRUE(run.Piece(Slashed("load Shapeprobe.dll / setparams 2, 100, 50 / getsize 1, w, h / pset 5, 6 / draw 1, 3 / "
                                "setoption 4, 2.5")))
        << g_sLastError.toStdString();
    const QStringList calls = Calls();
    ASSERT_EQ(calls.size(), 6) << calls.join(u'|').toStdString();
    EXPECT_EQ(calls[0], QStringLiteral("InitModule"));
    // The selector as an integer, then every value times the scale; the rest zero.
    QStringList expected{"2", "20", "1000", "500"};
    while (expected.size() < 30)
        expected << "0";
    EXPECT_EQ(calls[1], QStringLiteral("SetParams ") + expected.join(u','));
    EXPECT_EQ(calls[2], QStringLiteral("GetSize 1"));
    EXPECT_NEAR(run.Var("w"), 123.4, 1e-12);
    EXPECT_NEAR(run.Var("h"), 56.7, 1e-12);
    EXPECT_EQ(calls[3], QStringLiteral("Draw 1,3,10,50,60"));   // the pen is the origin, the scale 10
    EXPECT_EQ(calls[4], QStringLiteral("SetOption 4,2.5"));     // unscaled
    EXPECT_EQ(calls[5], QStringLiteral("ExitModule"));           // the paint's end lets go
    ASSERT_EQ(run.Items(3).size(), 1u);
    EXPECT_TRUE(NearXY(run.Items(3)[0]->m_ptTo, XY(50 + 1000, 60 + 500)));
    EXPECT_FALSE(run.runner.IsModuleLoaded());
    // Let go; the file stays loaded until the program ends.
    EXPECT_TRUE(Mapped("Shapeprobe.so"));
}

TEST_P(ShapeModules, FailuresSayWhereInTheModulesWords)
{
    struct Case {
        const char* body;
        QString error;
    };
    QString thirty = QStringLiteral("setparams 1");
    for (int i = 0; i < 29; ++i)
        thirty += QStringLiteral(", 1");
    const Case cases[] = {
        {"load Shapeprobe / load / setparams 1, 2", QStringLiteral("No part library was loaded!")},
        {"getsize 1, w, h", QStringLiteral("No library was loaded!")},
        {"setoption 1, 1", QStringLiteral("No library was loaded!")},
        {"load ../Shapeprobe", QStringLiteral("Cannot load DLL: ../Shapeprobe")},
        {"load sub/Shapeprobe", QStringLiteral("Cannot load DLL: sub/Shapeprobe")},
        {"load NoSuchModule", QStringLiteral("Cannot load DLL: NoSuchModule")},
        {"load Shapebare / getsize 1, w, h", QStringLiteral("No procedure \"GetSize\" in Shapebare")},
        {"load Shapebare / setparams -1", QStringLiteral("Error in 'SetParams' in Shapebare")},
        {"load Shapebare / draw 1, 1", QStringLiteral("Draw failed for part 1 in Shapebare")},
        {"load Shapeprobe / setoption 99, 3 / draw 2, 1", QStringLiteral("Shapeprobe refuses Draw")},
        {"load Shapeprobe / setoption 99, 2 / getsize 1, w, h", QStringLiteral("Shapeprobe refuses GetSize")},
    };
    for (const Case& c : cases) {
        CShapesRun run;
        const QString body = Slashed(c.body);
        EXPECT_FALSE(run.Piece(body)) << c.body;
        EXPECT_EQ(g_sLastError, ScriptErrorText(10021, 3 + body.count(u'\n'), c.error)) << c.body;
        EXPECT_FALSE(run.runner.IsModuleLoaded()) << c.body;
    }
    // 29 values fit the 30 doubles; a 30th fails before the module is called.
    CShapesRun run;
    EXPECT_TRUE(run.Piece(QStringLiteral("load Shapeprobe\n") + thirty.left(thirty.size() - 3))) << g_sLastError.toStdString();
    ClearCalls();
    EXPECT_FALSE(run.Piece(QStringLiteral("load Shapeprobe\n") + thirty));
    EXPECT_TRUE(g_sLastError.endsWith(_str(60201)));
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "ExitModule"}));
    EXPECT_TRUE(Mapped("Shapeprobe.so"));
}

TEST_P(ShapeModules, OneHoldAndAFreshModuleForEveryRun)
{
    CShapesRun run;
    // Loading the loaded name again (compared case-blind): InitModule again, no second hold.
    ASSERT_TRUE(run.Piece(Slashed("load Shapeprobe / load shapeprobe / load SHAPEPROBE")));
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "InitModule", "InitModule", "ExitModule"}));
    EXPECT_TRUE(Mapped("Shapeprobe.so"));
    // A name written otherwise is another load: the first is let go before.
    ClearCalls();
    ASSERT_TRUE(run.Piece(Slashed("load Shapeprobe / load Shapeprobe.dll")));
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "ExitModule", "InitModule", "ExitModule"}));

    // A module the main section loads stays until the next run starts, which frees it.
    ClearCalls();
    ASSERT_TRUE(run.runner.SetPart(QString(), QStringLiteral("load Shapeprobe\nsetoption 99, 3"), QString(), QString(), false));
    EXPECT_TRUE(run.runner.IsModuleLoaded());
    EXPECT_EQ(run.runner.GetModuleName(), QStringLiteral("Shapeprobe"));
    ASSERT_TRUE(run.runner.SetPart(QString(), QStringLiteral("load Shapeprobe\ndefparts P\nmacro P\nendm"), QString(), QString(), false));
    // The option of the first part does not reach the second: its module is a fresh one.
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "SetOption 99,3", "ExitModule", "InitModule"}));
    ASSERT_TRUE(run.runner.BuildPiece());
    EXPECT_FALSE(run.runner.IsModuleLoaded());

    // Another name: the first is given its ExitModule and freed.
    ClearCalls();
    ASSERT_TRUE(run.Piece(Slashed("load Shapeprobe / load Shapebare")));
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "ExitModule"}));

    // The runner's end frees a loaded module with its ExitModule.
    ClearCalls();
    {
        CShapesRunner runner;
        runner.SetPart(QString(), QStringLiteral("load Shapeprobe"), QString(), QString(), false);
        EXPECT_TRUE(Mapped("Shapeprobe.so"));
    }
    EXPECT_EQ(Calls(), (QStringList{"InitModule", "ExitModule"}));
    EXPECT_TRUE(Mapped("Shapeprobe.so"));
}

TEST_P(ShapeModules, ProductionRowsStartWithoutAModule)
{
    const QString script = Slashed("defparts A / load Shapeprobe / setparams 0, 100, 50 / macro A / pset 0, 0 / draw 1, 1 / endm / "
                                 "macro Run / genpart A / endm");
    CShapesRunner runner;
    for (int row = 0; row < 2; ++row) {
        CShapeList request;
        request.m_sMacro = QStringLiteral("Run");
        request.m_sScript = script + (row == 0 ? QStringLiteral("\nsetoption 99, 3") : QString());
        ClearCalls();
        g_sLastError.clear();
        const bool ok = runner.GenerateShapes(request);
        if (row == 0) {
            EXPECT_FALSE(ok);   // Draw refused
            EXPECT_TRUE(g_sLastError.endsWith(QStringLiteral("Shapeprobe refuses Draw"))) << g_sLastError.toStdString();
            EXPECT_TRUE(runner.IsModuleLoaded());   // a run leaves it loaded ...
        } else {
            // ... and the next row starts with a fresh one: the refusal is gone.
            EXPECT_TRUE(ok) << g_sLastError.toStdString();
            EXPECT_EQ(Calls().first(), QStringLiteral("ExitModule"));
            EXPECT_EQ(Calls().at(1), QStringLiteral("InitModule"));
        }
    }
}

TEST_P(ShapeModules, TheProgramsPartShapeModulesDrawThroughTheScript)
{
    // Conifold's tee (type 0: A, H, D1, D2 and five allowances of 0) and Branchfold's cone cut by
    // two planes (type 3: D1, D2, L, alpha and four allowances), each a closed contour.
    const char* const scripts[] = {
        "load Conifold / setparams 0, 400, 300, 250, 160, 0, 0, 0, 0, 0 / pset 0, 0 / draw 0, 1",
        "load Branchfold.dll / setparams 3, 300, 200, 400, 30, 0, 0, 0, 0 / getsize 1, w, h / pset 0, 0 / draw 1, 1",
    };
    for (const char* script : scripts) {
        CShapesRun run;
        ASSERT_TRUE(run.Piece(Slashed(script))) << script << ": " << g_sLastError.toStdString();
        const CItemList& items = run.Items(1);
        ASSERT_GT(items.size(), 20u) << script;
        EXPECT_LT((items.back()->m_ptEnd - items.front()->m_ptStart).Length(), 1.0) << script;
        EXPECT_FALSE(run.runner.IsModuleLoaded());
    }
}
