// Connection, seam, guide-vane, plate and machine lookups, and the scripts' catalogue queries.
#include "RulesFixture.h"
#include "platform/Settings.h"
#include "script/ScriptEngine.h"
#include "script/ScriptError.h"

namespace {

// Runs a script with the variables given and returns the engine's variable of a name.
struct CScriptRun {
    CScriptEngine engine;
    explicit CScriptRun(const QString& script, const QString& names = QString(), const QString& values = QString())
    {
        engine.Load(script);
        if (!names.isEmpty())
            engine.SetVars(names, values);
        engine.RunMacro(QString(), true);
    }
    double Var(const char* name) const
    {
        double v = -12345;
        engine.GetVar(QLatin1String(name), v);
        return v;
    }
    bool Has(const char* name) const
    {
        double v = 0;
        return engine.GetVar(QLatin1String(name), v);
    }
};

} // namespace

TEST_F(CRulesTest, ScriptCatalogueQueries)
{
    // US has ends ER and Anschlüße "B,H,D".
    {
        CScriptRun r("getconnect 1, w, h\ngetconnect 2, d, z\ngetconnect 3, q, r", "pid,B,H,D", "2,400,300,250");
        EXPECT_EQ(r.Var("w"), 400);
        EXPECT_EQ(r.Var("h"), 300);
        EXPECT_EQ(r.Var("d"), 250);
        EXPECT_EQ(r.Var("z"), 0);
        EXPECT_EQ(r.Var("q"), 0);
    }
    EXPECT_EQ(Cat().GetConnection(2, 2), "");
    {
        CScriptRun r("getweight 1, g\ngetiso 2, i\ngetiso 9, j\ngetframe 12, a, b, c, d\ngetdefault \"Rahmen_Rund\", rr\n"
                     "getdefault \"x' OR 'a'='a\", v");
        EXPECT_DOUBLE_EQ(r.Var("g"), 7.85);
        EXPECT_EQ(r.Var("i"), 50);
        EXPECT_EQ(r.Var("j"), 0);
        EXPECT_EQ(r.Var("a"), 120);
        EXPECT_EQ(r.Var("b"), 30);
        EXPECT_EQ(r.Var("c"), 6);
        EXPECT_EQ(r.Var("d"), 12);
        EXPECT_EQ(r.Var("rr"), 21);
        EXPECT_EQ(r.Var("v"), -1);
    }
    {
        // Two outputs: those two and SID only. Three parameters: the first is the seam id.
        CScriptRun r("getseam a, b\ngetseam 2, c, e, f, g", "mat,dicke", "1,0.8");
        EXPECT_EQ(r.Var("SID"), 2);
        EXPECT_EQ(r.Var("a"), 7);
        EXPECT_EQ(r.Var("b"), 14);
        EXPECT_DOUBLE_EQ(r.Var("c"), 1.6);   // xDicke: 2 x 0.8
        EXPECT_DOUBLE_EQ(r.Var("e"), 3.2);
        EXPECT_EQ(r.Var("f"), 3);
        EXPECT_EQ(r.Var("g"), 5);
    }
    {
        CScriptRun r("getseam a, b", "mat,dicke", "1,0.8");
        EXPECT_EQ(r.Var("SID"), 1);
        EXPECT_EQ(r.Var("a"), 7);
        EXPECT_FALSE(r.Has("c"));
    }
    {
        CScriptRun r("getholes 1, 750, n, dm, ab\ngethole 1, 800, 1, p");
        EXPECT_EQ(r.Var("n"), 2);
        EXPECT_EQ(r.Var("dm"), 12);
        EXPECT_EQ(r.Var("ab"), 200);
        EXPECT_EQ(r.Var("p"), 600);
    }
    // "getplate" never asks: the next thickness is taken quietly.
    plates.stock = {{1, {1.25, 3000, 1500}}};
    {
        CScriptRun r("getplate 0, 0, l, w", "mat,dicke", "1,1.0");
        EXPECT_DOUBLE_EQ(r.Var("dicke"), 1.25);
        EXPECT_EQ(r.Var("l"), 2980);
        EXPECT_EQ(r.Var("w"), 1480);
    }
    EXPECT_TRUE(Boxes().isEmpty());
    // An undefined MAT is the evaluator's failure.
    EXPECT_THROW(CScriptRun("getseam a, b"), CScriptError);
}

TEST_F(CRulesTest, SeamsHolesFramesAndMachines)
{
    CCatalog& c = Cat();
    double b = 0, f = 0, nb = 0, nf = 0, x = 0;
    int what = 0;
    EXPECT_EQ(c.DetSeam(1, 0.7, b, f, nb, nf), -1);   // no sheet of 0.7
    EXPECT_EQ(c.DetSeam(1, 1.25, b, f, nb, nf), 2);
    EXPECT_DOUBLE_EQ(b, 2.5);
    EXPECT_TRUE(c.GetSeam(2, 1.5, b, f, nb, nf, what));
    EXPECT_DOUBLE_EQ(b, 3.0);   // Bord x thickness
    EXPECT_DOUBLE_EQ(f, 6.0);
    EXPECT_EQ(what, 2);
    EXPECT_TRUE(c.GetSeam(1, 1.5, b, f, nb, nf, what));
    EXPECT_DOUBLE_EQ(b, 7.0);
    EXPECT_FALSE(c.GetSeam(9, 1.5, b, f, nb, nf, what));
    EXPECT_EQ(b, 0);

    double n = 0, d = 0, a = 0;
    EXPECT_TRUE(c.GetHoleInfo(1, 750, n, d, a));
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(c.GetHoleInfo(1, 1000, n, d, a));
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(c.GetHoleInfo(7, 1000, n, d, a));
    EXPECT_EQ(n, 0);
    double p = -1;
    EXPECT_TRUE(c.GetHolePos(1, 800, 1, p));
    EXPECT_DOUBLE_EQ(p, 600);
    EXPECT_TRUE(c.GetHolePos(1, 800, 5, p));
    EXPECT_EQ(p, 0);
    // A faulty position is reported, not placed at the edge's start.
    UI()->Reset();
    EXPECT_FALSE(c.GetHolePos(1, 1200, 2, p));
    EXPECT_EQ(p, 0);
    EXPECT_EQ(Errors().size(), 1);

    EXPECT_TRUE(c.GetFrame(11, x, n, d, a));
    EXPECT_EQ(x, 100);
    EXPECT_FALSE(c.GetFrame(99, x, n, d, a));
    EXPECT_EQ(x, 0);

    EXPECT_TRUE(c.IsValidMachine(2));
    EXPECT_FALSE(c.IsValidMachine(3));
    QString name, path;
    long l = 0, w = 0, lm = 0, bm = 0;
    int nest = -1;
    EXPECT_TRUE(c.GetMachineInfo(2, name, l, w, lm, bm, nest, path));
    EXPECT_EQ(name, "Laser");
    EXPECT_EQ(l, 2500);
    EXPECT_EQ(nest, 0);
    EXPECT_EQ(path, "/srv/laser");
    bool nests = false;
    EXPECT_TRUE(c.CheckNesting(1, nests));
    EXPECT_TRUE(nests);
    EXPECT_FALSE(c.CheckNesting(5, nests));
}

TEST_F(CRulesTest, LargestPlateAndTheThickerPlateQuestion)
{
    CCatalog& c = Cat();
    plates.stock = {{1, {1.25, 3000, 1500}}, {2, {1.25, 2500, 1250}}};
    double t = 1.0;
    long l = 0, w = 0;
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(c.GetMaxPlate(1, t, l, w, false));
    ASSERT_EQ(Boxes().size(), 1);
    const QString asked = FormatStr(10118, "galvanised steel", "1.00", "1.25");
    EXPECT_EQ(Boxes()[0].text, asked);
    EXPECT_DOUBLE_EQ(t, 1.25);
    EXPECT_EQ(l, 2980);
    EXPECT_EQ(w, 1480);
    t = 1.0;
    EXPECT_TRUE(c.GetMaxPlate(1, t, l, w, false));   // accepted for material 1 and 1.0
    EXPECT_EQ(Boxes().size(), 1);
    t = 1.0;
    UI()->QueueAnswer(IDOK);
    EXPECT_TRUE(c.GetMaxPlate(2, t, l, w, false));   // another material asks again
    EXPECT_EQ(Boxes().size(), 2);

    // Cancel: false, and the next call asks again.
    c.ResetNextThicknessAnswers();
    UI()->Reset();
    UI()->QueueAnswers({IDCANCEL, IDCANCEL});
    t = 1.0;
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, false));
    t = 1.0;
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, false));
    EXPECT_EQ(Boxes().size(), 2);

    // Margins from the profile, in tenths of a millimetre.
    WriteProfileInt("Nesting", "Rand Links", 100);
    WriteProfileInt("Nesting", "Rand Unten", 55);
    t = 1.25;
    EXPECT_TRUE(c.GetMaxPlate(1, t, l, w, false));
    EXPECT_EQ(l, 2990);
    EXPECT_EQ(w, 1495);
}

TEST_F(CRulesTest, NoPlatesAtAll)
{
    CCatalog& c = Cat();
    double t = 1.25;
    long l = 0, w = 0;
    // No larger sheet: nothing is asked, 10116.
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, false));
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_EQ(Boxes()[0].text, FormatStr(10116, "galvanised steel", "1.25"));
    // A larger sheet without stock: the question, then 10116 for it.
    UI()->Reset();
    UI()->QueueAnswer(IDOK);
    t = 1.0;
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, false));
    EXPECT_EQ(Boxes().size(), 2);
    // Quiet: no message at all, and the standard size stays.
    UI()->Reset();
    c.ResetNextThicknessAnswers();
    t = 1.0;
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, true));
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(l, 3000);
    EXPECT_EQ(w, 1500);
    // Without a plate stock the same holds.
    c.SetPlateStockProvider(nullptr);
    t = 1.0;
    EXPECT_FALSE(c.GetMaxPlate(1, t, l, w, true));
}
