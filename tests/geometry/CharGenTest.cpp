// The stroke font, drawn on the recording surface.
#include "geometry/CadItems.h"
#include "geometry/CharGen.h"
#include "platform/DrawSurface.h"
#include <cmath>
#include <gtest/gtest.h>

namespace {

using KSegment = QPair<QPoint, QPoint>;

// Only drawn lines are collected, as pairs of start and end in drawing order; pen-up moves are
// left out.
QVector<KSegment> Segments(const CRecordingSurface& dc)
{
    QVector<KSegment> out;
    for (const auto& c : dc.CallsOf(CRecordingSurface::LineCall))
        out.append({c.points[0], c.points[1]});
    return out;
}

} // namespace

TEST(CharGen, Glyphs)
{
    EXPECT_EQ(CCharGen::GlyphCount(), 44);
    // The backslash is drawn like the slash, the underscore like the minus.
    auto strokes = [](char c) {
        // Strokes run up to an entry with a negative pen. The character must have a glyph, since
        // the pointer is used without a check.
        QVector<int> v;
        for (const KGlyphStroke* s = CCharGen::FindGlyph(QLatin1Char(c))->strokes; s->pen >= 0; ++s)
            v << s->pen << s->x << s->y;
        return v;
    };
    EXPECT_EQ(strokes('\\'), strokes('/'));
    EXPECT_EQ(strokes('_'), strokes('-'));
    EXPECT_EQ(strokes('Q').last(), -1);   // the tail of the Q reaches below the cell
    // The dollar has no glyph of its own, yet DrawText gives it a meaning; the others are simply
    // unknown.
    for (QChar c : {QChar('a'), QChar('$'), QChar('#'), QChar(0xC4)})
        EXPECT_EQ(CCharGen::FindGlyph(c), nullptr);
}

TEST(CharGen, DrawText)
{
    // At the default size a grid unit is 15, so the advance of 9 units is 135. The second A starts
    // there and ends 90 further on, at 225: the pen stays where the last stroke ended and does not
    // move on by another advance. At a quarter turn the 1, which ends at (16, 90) when level, ends
    // at (-90, 16) plus the blank's advance (0, 135), or (-90, 151).
    struct Case {
        const char* name;
        QString text;
        double angle;
        QVector<KSegment> firstSegments;   // the first lines drawn
        QPoint end;                        // pen position after the text
    } cases[] = {
        {"a glyph that starts drawing at its origin", "7", 0,
         {{QPoint(0, 0), QPoint(90, 119)}, {QPoint(90, 119), QPoint(0, 119)}}, QPoint(0, 119)},
        {"two glyphs: the advance of 9 grid units", "AA", 0, {{QPoint(0, 0), QPoint(0, 60)}}, QPoint(225, 0)},
        {"lower case and unknown characters are skipped without a gap", "A#a\u00C4A", 0,
         {{QPoint(0, 0), QPoint(0, 60)}}, QPoint(225, 0)},
        {"upwards at a quarter turn: the advance is (0, 135)", " 1", M_PI / 2, {{QPoint(0, 135), QPoint(0, 225)}},
         QPoint(-90, 151)},
        {"nothing known", "a", 0, {}, QPoint(0, 0)},
        {"the empty text", "", 0, {}, QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCharGen gen;
        gen.SetAngle(c.angle);
        CRecordingSurface dc;
        EXPECT_EQ(gen.DrawText(dc, 0, 0, c.text), c.end);
        const QVector<KSegment> got = Segments(dc);
        ASSERT_GE(got.size(), c.firstSegments.size());
        EXPECT_EQ(got.mid(0, c.firstSegments.size()), c.firstSegments);
        if (c.firstSegments.isEmpty()) {
            // Text without a known glyph must not leave even a pen move on the surface.
            EXPECT_TRUE(dc.Calls().isEmpty());
        }
    }
}

TEST(CharGen, DollarSuppressesTheAdvance)
{
    CCharGen gen;
    CRecordingSurface dc;
    gen.DrawText(dc, 0, 0, QStringLiteral("1$2"));
    const auto moves = dc.CallsOf(CRecordingSurface::MoveToCall);
    // The 1 ends at (16, 90); the 2 starts there with its pen-up move to its grid point (0, 7).
    bool found = false;
    // The second move is measured from the end of the 1, not from the usual advance at x = 135: 90
    // + 7 * 15 = 195.
    for (int i = 0; i + 1 < moves.size(); ++i)
        if (moves[i].points[0] == QPoint(16, 90) && moves[i + 1].points[0] == QPoint(16, 195))
            found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(dc.CallsOf(CRecordingSurface::LineCall).size(), 4 + 8);
}

TEST(CharGen, ScaleAndSize)
{
    CCharGen gen;
    gen.SetHeight(10);   // the 8-unit cell becomes 100 units high
    CRecordingSurface dc;
    gen.DrawText(dc, 5, 7, QStringLiteral("L"));
    const QVector<KSegment> got = Segments(dc);
    ASSERT_EQ(got.size(), 2);
    // A grid unit is now 12.5. Added to the origin (5, 7), the stem starts at 7 + 100 = 107 and
    // the foot ends at 5 + 6 * 12.5 = 80.
    EXPECT_EQ(got[0], KSegment(QPoint(5, 107), QPoint(5, 7)));
    EXPECT_EQ(got[1], KSegment(QPoint(5, 7), QPoint(80, 7)));
}

TEST(CharGen, TrueSizeTextUsesTheFont)
{
    // The lower-case letter works because the text item turns it to upper case; handed to the
    // stroke font as it is, it would be skipped.
    const CCadText text(XY(10.9, 20.2), 4, QStringLiteral("l"), 0);
    CRecordingSurface dc;
    CCadText::c_bTrueSize = true;
    text.Draw(dc);
    // The flag is shared by all text items, so it goes back at once; the drawing further down
    // needs it off.
    CCadText::c_bTrueSize = false;
    const QVector<KSegment> got = Segments(dc);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], KSegment(QPoint(10, 60), QPoint(10, 20)));   // 8 grid units of 5: height 4 mm

    CRecordingSurface screen(2.0);   // two logical units per device pixel
    text.Draw(screen);
    const auto texts = screen.CallsOf(CRecordingSurface::TextCall);
    // With the flag off the text goes out as a single text call, not as strokes.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].text, QStringLiteral("L"));
    EXPECT_EQ(texts[0].font.family, QStringLiteral("Arial"));
    EXPECT_EQ(texts[0].font.height, 24);
    EXPECT_EQ(texts[0].font.width, 20);
    EXPECT_EQ(texts[0].points[0], QPoint(10, 40));
}
