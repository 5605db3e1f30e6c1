// Cutting shapes for production: the request's script, variables and macro, genpart with its
// options, the production words, failures, and the script shape generator.
#include "ShapesTestSupport.h"
#include "platform/Language.h"
#include "geometry/Cutouts.h"
#include "views/ScriptShapeGenerator.h"

namespace {

// A triangle piece: not symmetric, so a mirrored piece differs.
const char* const kTriangle = "macro %1 / pset 0, 0 / rline 1, 100, 0 / rline 1, -100, 50 / rline 1, 0, -50 / endm";

// Builds a whole script text: the main lines as given, one triangle macro under each piece name,
// then the production words as the body of macro Plasma. Only the pieces and the production go
// through Slashed, so callers put real line breaks in main and " / " in production.
QString Script(const QString& main, const QStringList& pieces, const QString& production)
{
    QString text = main + u'\n';
    for (const QString& p : pieces)
        text += Slashed(QString::fromLatin1(kTriangle).arg(p).toLatin1().constData()) + u'\n';
    return text + QStringLiteral("macro Plasma\n") + Slashed(production.toLatin1().constData()) + QStringLiteral("\nendm\n");
}

// A request ready to run. Its macro name must match the one Script() writes, symbols and values
// pair up by position (A is 300, B is 200), and the part name KG is what the error texts are
// compared with.
struct CRequest : CShapeList {
    CRequest(const QString& script, const QString& params = QString())
    {
        m_sMacro = QStringLiteral("Plasma");
        m_sScript = script;
        m_sParams = params;
        m_sSymbols = QStringLiteral("A,B");
        m_sValues = QStringLiteral("300,200");
        m_sPartName = QStringLiteral("KG");
    }
    CShape* At(int i) const
    {
        // GetNext gets a local copy of the index, so whatever it does to position does not reach
        // the caller.
        int position = i;
        return GetNext(position);
    }
};

// Collects the start points of part 0's items, in order, until GetNext returns null. Comparing two
// such lists tells whether a piece was mirrored, because the triangle is not symmetric.
QVector<XY> PieceStarts(const CShape& shape)
{
    QVector<XY> out;
    int position = 0;
    while (CCadItem* item = shape.GetNext(0, position))
        out.append(item->m_ptStart);
    return out;
}

} // namespace

class ShapesProduction : public CViewsTest {};
KESTRIN_VIEWS_SUITE(ShapesProduction);

TEST_P(ShapesProduction, TheRequestsScriptVariablesAndPieces)
{
    CShapesRunner runner;
    CRequest request(Script(QStringLiteral("defparts W, C\nlet seen = mode"),
                            {"W", "C"}, QStringLiteral("let p1 = part / genpart W / let p2 = part / genpart C / genpart W")),
                     QStringLiteral("x = A + 1, y = max(B, 7)"));
    // Appended after A and B, so the new names and values still match by position: mat is 2.7 and
    // dicke is 0.8.
    request.m_sSymbols += QStringLiteral(",mat,dicke");
    request.m_sValues += QStringLiteral(",2.7,0.8");
    ASSERT_TRUE(runner.GenerateShapes(request)) << g_sLastError.toStdString();
    ASSERT_EQ(request.GetCount(), 3);
    EXPECT_EQ(request.At(0)->GetShapeName(), QStringLiteral("W"));
    EXPECT_EQ(request.At(1)->GetShapeName(), QStringLiteral("C"));
    EXPECT_EQ(request.At(2)->GetShapeName(), QStringLiteral("W"));
    // The material 2.7 is cut down to 2, not rounded to 3, while the thickness keeps its fraction.
    EXPECT_EQ(request.At(0)->m_nMaterial, 2);
    EXPECT_EQ(request.At(0)->m_dThickness, 0.8);
    EXPECT_EQ(request.m_dMaterial, 2);
    EXPECT_GT(request.At(0)->GetNumParts(), 0);
    double v = 0;
    CScriptEngine& e = runner.GetEngine();
    e.GetVar("params", v);
    // Two assignments are counted: the comma inside max(B, 7) does not split the parameters. With
    // B at 200, y becomes max(200, 7) = 200.
    EXPECT_EQ(v, 2);
    e.GetVar("y", v);
    EXPECT_EQ(v, 200);
    e.GetVar("seen", v);
    EXPECT_EQ(v, -1);
    e.GetVar("p1", v);
    EXPECT_EQ(v, 0);   // defparts set it
    e.GetVar("p2", v);
    EXPECT_EQ(v, 1);   // the first genpart's number
    e.GetVar("part", v);
    // Three genparts have run by now, so the counter that began at 0 stands at 3.
    EXPECT_EQ(v, 3);

    // An empty macro or script: nothing runs, no shapes, no failure.
    CRequest empty{QString()};
    EXPECT_TRUE(runner.GenerateShapes(empty));
    // Now the script is there and only the macro name is empty, so each of the two conditions is
    // tried by itself.
    empty.m_sScript = request.m_sScript;
    empty.m_sMacro.clear();
    EXPECT_TRUE(runner.GenerateShapes(empty));
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST_P(ShapesProduction, OptionLetters)
{
    g_nRotateParts = 2;
    const QString script = Script(QStringLiteral("defparts T"), {"T"},
                                  QStringLiteral("genpart T, \"xn\" / genpart T, \"p\" / genpart T, \"s$Grp 1\" / genpart T, \"xNd\""));
    QVector<QVector<XY>> starts[2];
    // Runner and request are new in each pass, so the mirror setting is the only difference
    // between starts[0] and starts[1].
    for (bool mirror : {false, true}) {
        g_bAllowMirror = mirror;
        CShapesRunner runner;
        CRequest request(script);
        ASSERT_TRUE(runner.GenerateShapes(request)) << g_sLastError.toStdString();
        ASSERT_EQ(request.GetCount(), 4);
        EXPECT_EQ(request.At(1)->m_nMachine, 1);   // b then p: the p kept
        // The "p" in "Grp" lies behind the '$' and is not read as an option; otherwise the machine
        // would be 1 as for the piece before.
        EXPECT_EQ(request.At(2)->m_nMachine, 0);
        EXPECT_EQ(request.At(2)->m_sNestParam, QStringLiteral("grp 1"));   // after '$', lower case
        EXPECT_EQ(request.At(3)->m_nMachine, 2);   // options are read in lower case
        for (int i = 0; i < 4; ++i)
            starts[mirror ? 1 : 0].append(PieceStarts(*request.At(i)));
    }
    // "x" mirrors only where mirroring is allowed.
    EXPECT_NE(starts[0][0], starts[1][0]);
    EXPECT_NE(starts[0][3], starts[1][3]);
    // These are globals and outlive the test body, so the values set above must not stay in force
    // for later tests.
    g_nRotateParts = 0;
    g_bAllowMirror = true;
}

TEST_P(ShapesProduction, NegatedAnglesHoldForTheRestOfThatRunOnly)
{
    CShapesRunner runner;
    // g0 is taken in the main part, before any genpart, and serves as the plain angle for all
    // later comparisons. The second genpart has no "-", so g2 shows that the sign neither flips
    // back nor resets within the run.
    CRequest request(Script(QStringLiteral("defparts T\nlet g0 = angle(1, 1)"), {"T"},
                            QStringLiteral("genpart T, \"-\" / let g1 = angle(1, 1) / genpart T / let g2 = angle(1, 1)")));
    ASSERT_TRUE(runner.GenerateShapes(request));
    double g0 = 0, g1 = 0, g2 = 0;
    runner.GetEngine().GetVar("g0", g0);
    runner.GetEngine().GetVar("g1", g1);
    runner.GetEngine().GetVar("g2", g2);
    // With g0 at zero, the comparisons with -g0 would hold even if nothing were negated.
    EXPECT_NE(g0, 0);
    EXPECT_EQ(g1, -g0);
    EXPECT_EQ(g2, -g0);
    // The next run, and a display run, start with plain angles.
    CRequest next(Script(QStringLiteral("defparts T"), {"T"}, QStringLiteral("let g3 = angle(1, 1)")));
    ASSERT_TRUE(runner.GenerateShapes(next));
    double g3 = 0;
    runner.GetEngine().GetVar("g3", g3);
    EXPECT_EQ(g3, g0);
    // Runs the negating request again, so that the display run below follows a run that ended with
    // negated angles.
    ASSERT_TRUE(runner.GenerateShapes(request));
    ASSERT_TRUE(runner.SetPart(QString(), QStringLiteral("let g4 = angle(1, 1)"), QString(), QString(), false));
    double g4 = 0;
    runner.GetEngine().GetVar("g4", g4);
    EXPECT_EQ(g4, g0);
}

TEST_P(ShapesProduction, FailuresFailTheRow)
{
    struct Case {
        QString script;
        QString error;
    };
    // Each script goes with the text its error must end in. The missing macro is reported in
    // capitals although the request says Plasma, and the last case fails after a genpart that had
    // already worked.
    const Case cases[] = {
        // A genpart inside a piece macro.
        {Slashed("defparts A / macro A / genpart A / endm / macro Plasma / genpart A / endm"), _str(60202)},
        // A piece that gives no cutting shape.
        {Slashed("defparts A / macro A / pset 0, 0 / endm / macro Plasma / genpart A / endm"), FormatStr(60204, "A", "KG")},
        // The production macro is missing.
        {Slashed("defparts A / macro A / rline 1, 10, 0 / endm"), QStringLiteral("Macro not found 'PLASMA'")},
        {Slashed("defparts A / macro A / rline 1, 10, 0 / endm / macro Plasma / genpart A / throw \"stop\" / endm"), QStringLiteral("stop")},
    };
    for (const Case& c : cases) {
        CShapesRunner runner;
        CRequest request(c.script);
        // Cleared for each case, so a message left by the case before cannot satisfy the checks.
        // Only the start and end are compared, which leaves the line number between them open.
        g_sLastError.clear();
        EXPECT_FALSE(runner.GenerateShapes(request)) << c.script.toStdString();
        EXPECT_TRUE(g_sLastError.startsWith(QStringLiteral("Shape Line "))) << g_sLastError.toStdString();
        EXPECT_TRUE(g_sLastError.endsWith(c.error)) << g_sLastError.toStdString();
        EXPECT_EQ(runner.GetCurrentShape(), nullptr);
    }
    // The shapes made before the failure stay in the request for the run to take back.
    CShapesRunner runner;
    // A is declared and drawn, B is neither, so the second genpart fails with one shape already in
    // the list.
    CRequest request(Slashed("defparts A / macro A / rline 1, 10, 0 / endm / macro Plasma / genpart A / genpart B / endm"));
    EXPECT_FALSE(runner.GenerateShapes(request));
    EXPECT_EQ(request.GetCount(), 1);
}

TEST_P(ShapesProduction, ProductionWordsAndCutouts)
{
    // Declared before the runner and the request, which both get a pointer to it, so it is
    // destroyed after them.
    CCutoutList cutouts;
    // Two records for T and one for X: the main part sees all 3, after genpart T the variable is
    // 2, and U has none.
    cutouts.SetText(QStringLiteral("T:0,1,1,2,2;T:1,5,5,3,0;X:0,0,0,1,1"), 3);
    CShapesRunner runner;
    runner.SetCutouts(&cutouts);
    g_bPreNesting = false;
    CRequest request(Script(QStringLiteral("defparts T, U\nlet all = cutouts"), {"T", "U"},
                            QStringLiteral("genpart T / let nt = cutouts / genpart U / let nu = 0 / ifdef cutouts / let nu = 1 / endif / "
                                           "nest T, U, 0, 0, 0 / rotate T / rotate U, 90 / mirror T, x / mirror U")));
    ASSERT_TRUE(runner.GenerateShapes(request)) << g_sLastError.toStdString() << request.m_sScript.toStdString();
    double all = 0, nt = 0;
    runner.GetEngine().GetVar("all", all);
    runner.GetEngine().GetVar("nt", nt);
    EXPECT_EQ(all, 3);
    EXPECT_EQ(nt, 2);
    // Starts at a value the script never assigns, so the check for 0 passes only if GetVar has
    // written the variable.
    double nu = -1;
    runner.GetEngine().GetVar("nu", nu);
    EXPECT_EQ(nu, 0);   // "cutouts" was removed for U
    EXPECT_EQ(request.At(0)->m_sNestParam, QStringLiteral("c"));
    EXPECT_EQ(request.At(1)->m_sNestParam, QString());
    EXPECT_TRUE(request.At(0)->m_bHasCutouts);
    EXPECT_EQ(request.m_pCutouts, &cutouts);
    EXPECT_EQ(request.At(1)->GetNumParts(), 1);   // nest did nothing without pre-nesting
    int type = 0;
    QString piece;
    double w = 0, h = 0;
    // Records count from 0 over the whole list, so index 1 is "T:1,5,5,3,0": type 1, position 5, 5
    // and width 3.
    ASSERT_TRUE(request.m_pCutouts->GetRecord(1, type, piece, w, h));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(w, 3);
}

// The generator is stricter than the runner, which accepts an empty script or macro name as a run
// without shapes; here both are failures.
TEST_P(ShapesProduction, TheScriptGeneratorNeedsAScriptAndAMacro)
{
    CScriptShapeGenerator generator;
    CRequest request{QString()};
    g_sLastError.clear();
    EXPECT_FALSE(generator.GenerateShapes(request));
    EXPECT_EQ(g_sLastError, FormatStr(60205, "KG"));
    request.m_sScript = Script(QStringLiteral("defparts T"), {"T"}, QStringLiteral("genpart T"));
    request.m_sMacro.clear();
    EXPECT_FALSE(generator.GenerateShapes(request));
    request.m_sMacro = QStringLiteral("Plasma");
    // The same generator and request work after two failed calls, and the count of 1 shows that
    // those calls left no shapes behind.
    EXPECT_TRUE(generator.GenerateShapes(request)) << g_sLastError.toStdString();
    EXPECT_EQ(request.GetCount(), 1);
}
