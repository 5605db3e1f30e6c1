// Cutouts: the text form of a row's cutouts, copy and paste, and their outlines in a shape.
#include "ViewsTestSupport.h"
#include "geometry/Shape.h"
#include "platform/Language.h"
#include "script/Eval.h"
#include "geometry/Cutouts.h"

#include <cmath>

namespace {

// The four texts go into m_sExpr in the order x, y, width, height and are not evaluated here, so a
// caller can pass numbers, formulas or text the list has to refuse. The unique_ptr hands the
// record over to Add. With kept = false it stands for a script's record: Add answers false for it
// although the list takes it, so check GetSize in that case.
std::unique_ptr<CCutout> Record(const QString& piece, int type, const char* x, const char* y, const char* w,
                                const char* h, bool kept = true)
{
    auto c = std::make_unique<CCutout>();
    c->m_sPiece = piece;
    c->m_nType = type;
    c->m_sExpr[0] = QLatin1String(x);
    c->m_sExpr[1] = QLatin1String(y);
    c->m_sExpr[2] = QLatin1String(w);
    c->m_sExpr[3] = QLatin1String(h);
    c->m_bKept = kept;
    return c;
}

// A shape and an evaluator for one Generate. The shape's name picks the piece, because cutouts of
// other pieces stay out. Items reads layer 4, the layer the Generate calls pass; change both
// together, or the checks look at the wrong layer.
struct CCutShape {
    CShape shape;
    CEval eval;
    explicit CCutShape(const char* name = "A") { shape.SetShapeName(QLatin1String(name)); }
    const CItemList& Items() const { return shape.Layer(4); }
};

// Draws around (0, 0) at 10 units to the millimetre and returns the script error's text, or an
// empty string when Generate ran through. An exception of another type is not caught here and
// fails the test.
QString GenerateError(CCutoutList& list, CCutShape& s)
{
    try {
        list.Generate(s.shape, 4, 0, 0, 10, s.eval);
    } catch (const CScriptError& e) {
        return e.GetErrorText();
    }
    return QString();
}

} // namespace

class Cutouts : public CViewsTest {};
KESTRIN_VIEWS_SUITE(Cutouts);

TEST_P(Cutouts, TextFormReadAndWritten)
{
    CCutoutList list;
    // The second entry has no prefix of its own and takes over piece A from the first. The 5 is
    // the row id the cutouts belong to.
    ASSERT_TRUE(list.SetText(QStringLiteral("A:0,10,20,100,50;1,30,30,20.5,0"), 5));
    ASSERT_EQ(list.GetSize(), 2);   // without a trailing ';' the last entry is read too
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(list.GetAt(i)->m_sPiece, QStringLiteral("A"));
        EXPECT_TRUE(list.GetAt(i)->m_bKept);
    }
    EXPECT_EQ(list.GetAt(1)->m_sExpr[2], QStringLiteral("20.5"));
    EXPECT_FALSE(list.IsModified());

    // An entry before any piece name is dropped; brackets protect their commas.
    list.SetText(QStringLiteral("0,1,1,1,1;B:2,max(1,2),0,W/2,30;"), 7);
    // Loading replaces what was there: two entries before, one now.
    ASSERT_EQ(list.GetSize(), 1);
    // Split at the commas outside brackets, the entry is type 2 and the four expressions max(1,2),
    // 0, W/2 and 30. A plain split would give six fields and shift the rest.
    EXPECT_EQ(list.GetAt(0)->m_sExpr[0], QStringLiteral("max(1,2)"));
    EXPECT_EQ(list.GetRowID(), 7);

    // The piece prefix where the piece changes.
    list.SetText(QStringLiteral("A:0,1,1,1,1;0,2,2,2,2;B:3,1,1,1,1"), 7);
    QString text;
    // The row id comes back as the result and the text through the argument, which is overwritten
    // and not appended to, as the exact comparisons after the next calls show.
    EXPECT_EQ(list.GetText(text), 7);
    EXPECT_EQ(text, QStringLiteral("A:0,1,1,1,1;0,2,2,2,2;B:3,1,1,1,1;"));
    list.GetText(text, QStringLiteral("a"));   // the filter is case-blind
    EXPECT_EQ(text, QStringLiteral("A:0,1,1,1,1;0,2,2,2,2;"));
    list.GetText(text, QStringLiteral("b"));
    EXPECT_EQ(text, QStringLiteral("B:3,1,1,1,1;"));
    EXPECT_TRUE(list.HasCutouts(QStringLiteral("b")));
    EXPECT_EQ(list.CountCutouts(QStringLiteral("a")), 2);
    // An empty name counts over all pieces: two of A and one of B.
    EXPECT_EQ(list.CountCutouts(QString()), 3);

    // Without a row id nothing is loaded, and nothing is added.
    CCutoutList fresh;
    EXPECT_FALSE(fresh.SetText(QStringLiteral("A:0,1,1,1,1"), 0));
    // Adding needs a list that already has its row. The id 3 given here does not make up for that,
    // so the call fails and the list stays empty.
    EXPECT_FALSE(fresh.SetText(QStringLiteral("A:0,1,1,1,1"), 3, true));
    EXPECT_EQ(fresh.GetSize(), 0);
    EXPECT_FALSE(fresh.HasCutouts(QStringLiteral("A")));
}

TEST_P(Cutouts, RecordsThatWouldBreakTheTextAreNotTaken)
{
    CCutoutList list;
    list.SetText(QString(), 1);
    // A ':' ends the piece name, a ',' separates the fields and a ';' ends the entry. Stored
    // unprotected they would change the meaning on reading: x = "1,2" would turn the five fields
    // of an entry into six.
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A:B"), 0, "1", "1", "1", "1")));
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A,B"), 0, "1", "1", "1", "1")));
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A"), 0, "1,2", "1", "1", "1")));
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A"), 0, "1", "x;y", "1", "1")));
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A"), 0, "1", "1", "a:b", "1")));
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A"), 0, "1", "1", "", "1")));
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_FALSE(list.IsModified());
    // Brackets and quotes protect their commas, so both expressions survive the text form. This
    // kept record is also the first that marks the list as changed.
    EXPECT_TRUE(list.Add(Record(QStringLiteral("A"), 0, "min(1,2)", "\"a,b\"", "1", "1")));
    EXPECT_TRUE(list.IsModified());
    EXPECT_FALSE(list.Add(Record(QStringLiteral("A"), 0, "1", "1", "1", "1", false)));   // taken, not kept
    EXPECT_EQ(list.GetSize(), 2);
    // What is written reads back the same.
    QString text;
    list.GetText(text);
    CCutoutList again;
    again.SetText(text, 1);
    // The list holds two records but one comes back, as the script's record is left out of the
    // text.
    ASSERT_EQ(again.GetSize(), 1);
    EXPECT_EQ(again.GetAt(0)->m_sExpr[1], QStringLiteral("\"a,b\""));
    // Removing the script's records keeps the others.
    EXPECT_FALSE(list.GetText(text) == 0 && list.IsModified());
    // With true the records that are not kept go, here one of two; with false, below, the kept one
    // goes as well.
    list.RemoveAll(true);
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_FALSE(list.IsModified());
    EXPECT_TRUE(list.RemoveAll(false));
    EXPECT_EQ(list.GetSize(), 0);
}

TEST_P(Cutouts, CopyKeepsTheChangeAndPasteMovesToTheShownPiece)
{
    CCutoutList list;
    list.SetText(QStringLiteral("A:0,1,1,1,1"), 4);
    list.Add(Record(QStringLiteral("A"), 1, "5", "5", "20", "0"));
    ASSERT_TRUE(list.IsModified());
    const QString copied = list.CopyText(QStringLiteral("A"));
    EXPECT_EQ(copied, QStringLiteral("A:0,1,1,1,1;1,5,5,20,0;"));
    EXPECT_TRUE(list.IsModified());   // the added cutout is still to be stored

    // Pasting swaps the copied piece name for the given one and adds to the list. Two pastes of
    // two cutouts make four for B, and A keeps its two.
    ASSERT_TRUE(list.PasteText(copied, QStringLiteral("B")));
    ASSERT_TRUE(list.PasteText(copied, QStringLiteral("B")));   // the copied text is still there
    EXPECT_EQ(copied, QStringLiteral("A:0,1,1,1,1;1,5,5,20,0;"));
    EXPECT_EQ(list.CountCutouts(QStringLiteral("B")), 4);
    EXPECT_EQ(list.CountCutouts(QStringLiteral("A")), 2);
    EXPECT_FALSE(list.PasteText(QStringLiteral(":0,1,1,1,1"), QStringLiteral("B")));   // no ':' after the first character
}

TEST_P(Cutouts, OutlinesByType)
{
    // Rectangle with a negative x offset: from X = x0 - 200 to the left by the width.
    {
        CCutoutList list;
        list.SetText(QStringLiteral("A:0,-20,5,100,30"), 1);
        CCutShape s;
        // Worked out: x starts at 1000 - 20 * 10 = 800 and y at 2000 + 5 * 10 = 2050. The width of
        // 100 * 10 units runs on to the left, to 800 - 1000 = -200. The last side must end at
        // (800, 2050) again to close the contour.
        list.Generate(s.shape, 4, 1000, 2000, 10, s.eval);
        ASSERT_EQ(s.Items().size(), 4u);
        EXPECT_EQ(s.Items()[0]->m_ptFrom, XY(800, 2050));
        EXPECT_EQ(s.Items()[0]->m_ptTo, XY(-200, 2050));
        EXPECT_EQ(s.Items()[3]->m_ptTo, XY(800, 2050));
        EXPECT_TRUE(s.shape.m_bHasCutouts);
        int type = 0;
        QString piece;
        double w = 0, h = 0;
        // After Generate the record gives the evaluated measures in millimetres, not in the
        // drawing's units: 100 and 30, not 1000 and 300.
        ASSERT_TRUE(list.GetRecord(0, type, piece, w, h));
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 30);
    }
    // Round holes: 100 mm stays a circle, 120 mm (r = 600 units) becomes 180 lines.
    for (const auto& c : {std::make_pair("A:1,0,0,100,0", 1u), std::make_pair("A:1,0,0,120,0", 180u)}) {
        CCutoutList list;
        list.SetText(QLatin1String(c.first), 1);
        CCutShape s;
        list.Generate(s.shape, 4, 0, 0, 10, s.eval);
        ASSERT_EQ(s.Items().size(), c.second) << c.first;
        if (c.second == 1) {
            const auto* arc = dynamic_cast<const CCadArc*>(s.Items()[0].get());
            ASSERT_NE(arc, nullptr);
            EXPECT_TRUE(arc->IsFullCircle());
            EXPECT_DOUBLE_EQ(arc->GetRadius(), 500);
        } else {
            EXPECT_NEAR(s.Items().back()->m_ptTo.x, 600, 1e-9);   // closed at the start
            EXPECT_NEAR(s.Items().back()->m_ptTo.y, 0, 1e-9);
        }
    }
    // Slots: round ends of half the smaller side.
    for (const char* text : {"A:2,0,0,100,30", "A:2,0,0,30,100"}) {
        CCutoutList list;
        list.SetText(QLatin1String(text), 1);
        CCutShape s;
        list.Generate(s.shape, 4, 0, 0, 10, s.eval);
        ASSERT_EQ(s.Items().size(), 6u) << text;
        int arcs = 0;
        for (const auto& item : s.Items())
            if (const auto* arc = dynamic_cast<const CCadArc*>(item.get())) {
                ++arcs;
                EXPECT_NEAR(arc->GetRadius(), 150, 1e-9);
            }
        EXPECT_EQ(arcs, 4);
        // The third argument of ScanSize is true for the first item and starts the box; the others
        // widen it. The address comparison works because item is a reference to the list's own
        // element.
        XY min, max;
        for (const auto& item : s.Items())
            item->ScanSize(min, max, &item == &s.Items().front());
        // Character 8 of the text is the first digit of the width, '1' for the lying slot of 100
        // by 30 and '3' for the standing one.
        EXPECT_NEAR(max.x - min.x, text[8] == '1' ? 1000 : 300, 1e-6) << text;
        EXPECT_NEAR(max.y - min.y, text[8] == '1' ? 300 : 1000, 1e-6) << text;
    }
    // Cut line and ellipse; the cutouts of other pieces stay out.
    CCutoutList list;
    list.SetText(QStringLiteral("A:4,1,1,10,0;3,50,50,40,20;B:0,0,0,10,10"), 1);
    CCutShape s;
    list.Generate(s.shape, 4, 0, 0, 10, s.eval);
    // The cut line is one item and the ellipse 180 lines. The rectangle of B adds nothing, since
    // the shape is named A.
    ASSERT_EQ(s.Items().size(), 1u + 180u);
    EXPECT_EQ(s.Items()[0]->m_ptTo, XY(110, 10));
}

TEST_P(Cutouts, BadParametersStopTheDrawing)
{
    struct Case {
        const char* text;
        QString error;
    };
    const Case cases[] = {
        {"A:0,0,0,0,10", QStringLiteral("Bad cutout parameter: ") + _str(60206)},
        {"A:1,0,0,0,0", QStringLiteral("Bad cutout parameter: ") + _str(60206)},
        {"A:4,0,0,0,0", QStringLiteral("Bad cutout parameter: ") + _str(60206)},
        {"A:7,0,0,10,10", QStringLiteral("Bad cutout parameter: Unknown type 7")},
    };
    for (const Case& c : cases) {
        CCutoutList list;
        list.SetText(QLatin1String(c.text), 1);
        CCutShape s;
        EXPECT_EQ(GenerateError(list, s), c.error) << c.text;
        // The error has to come before anything is put on the layer, so no half-drawn cutout is
        // left behind.
        EXPECT_TRUE(s.Items().empty());
    }
    CCutoutList list;
    list.SetText(QStringLiteral("A:0,0,0,nosuch+1,10"), 1);
    CCutShape s;
    EXPECT_TRUE(GenerateError(list, s).startsWith(QStringLiteral("Bad cutout parameter: ")));
    // Expressions see the part's variables, numbers with a decimal point in every locale.
    list.SetText(QStringLiteral("a:0,0,0,W/2,1.5"), 1);
    // W is set after SetText and still counts, because the expressions are evaluated in Generate.
    // The far corner is then 50 / 2 * 10 = 250 across and 1.5 * 10 = 15 up. The piece "a" matches
    // the shape "A", so case does not matter here either.
    s.eval.SetVar(QStringLiteral("W"), 50);
    EXPECT_EQ(GenerateError(list, s), QString());
    ASSERT_EQ(s.Items().size(), 4u);
    EXPECT_EQ(s.Items()[1]->m_ptTo, XY(250, 15));
}
