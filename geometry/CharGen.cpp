// The stroke font and its glyph table.
#include "geometry/CharGen.h"
#include "platform/DrawSurface.h"
#include <cmath>

namespace {

// The glyphs: pen 0 moves, 1 draws, -1 ends; every glyph starts at its origin (0, 0).
const KGlyphStroke g_0[] = {{0, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 7}, {1, 5, 8}, {1, 1, 8}, {1, 0, 7}, {1, 0, 1}, {1, 1, 0}, {1, 5, 8}, {-1, 0, 0}};
const KGlyphStroke g_1[] = {{1, 6, 0}, {1, 3, 0}, {1, 3, 8}, {1, 1, 6}, {-1, 0, 0}};
// The first entry draws rather than moves, so the line starts at the glyph's origin: (0, 0) to (6,
// 0), back to (3, 0), up the stem to (3, 8) and down to (1, 6).
const KGlyphStroke g_2[] = {{0, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 5}, {1, 5, 4}, {1, 0, 4}, {1, 0, 0}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_3[] = {{0, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 3}, {1, 5, 4}, {1, 1, 4}, {1, 5, 4}, {1, 6, 5}, {1, 6, 7}, {1, 5, 8}, {1, 1, 8}, {1, 0, 7}, {-1, 0, 0}};
// After the stem the pen goes back over the middle bar, from (1, 4) to (5, 4), so the upper bowl
// can follow without a pen-up move.
const KGlyphStroke g_4[] = {{0, 5, 0}, {1, 5, 8}, {1, 0, 3}, {1, 6, 3}, {-1, 0, 0}};
const KGlyphStroke g_5[] = {{0, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 4}, {1, 5, 5}, {1, 0, 5}, {1, 0, 8}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_6[] = {{0, 0, 4}, {1, 5, 4}, {1, 6, 3}, {1, 6, 1}, {1, 5, 0}, {1, 1, 0}, {1, 0, 1}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {-1, 0, 0}};
const KGlyphStroke g_7[] = {{1, 6, 8}, {1, 0, 8}, {-1, 0, 0}};
const KGlyphStroke g_8[] = {{0, 1, 4}, {1, 0, 5}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 5}, {1, 5, 4}, {1, 1, 4}, {1, 0, 3}, {1, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 3}, {1, 5, 4}, {-1, 0, 0}};
const KGlyphStroke g_9[] = {{0, 6, 0}, {1, 6, 7}, {1, 5, 8}, {1, 1, 8}, {1, 0, 7}, {1, 0, 5}, {1, 1, 4}, {1, 6, 4}, {-1, 0, 0}};
const KGlyphStroke g_A[] = {{1, 0, 4}, {1, 6, 4}, {1, 0, 4}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_B[] = {{1, 0, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 5}, {1, 5, 4}, {1, 0, 4}, {1, 5, 4}, {1, 6, 3}, {1, 6, 1}, {1, 5, 0}, {1, 0, 0}, {-1, 0, 0}};
const KGlyphStroke g_C[] = {{0, 6, 1}, {1, 5, 0}, {1, 1, 0}, {1, 0, 1}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {-1, 0, 0}};
const KGlyphStroke g_D[] = {{1, 0, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 1}, {1, 5, 0}, {1, 0, 0}, {-1, 0, 0}};
const KGlyphStroke g_E[] = {{0, 6, 0}, {1, 0, 0}, {1, 0, 4}, {1, 4, 4}, {1, 0, 4}, {1, 0, 8}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_F[] = {{1, 0, 4}, {1, 4, 4}, {1, 0, 4}, {1, 0, 8}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_G[] = {{0, 3, 4}, {1, 6, 4}, {1, 6, 1}, {1, 5, 0}, {1, 1, 0}, {1, 0, 1}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {-1, 0, 0}};
const KGlyphStroke g_H[] = {{1, 0, 8}, {1, 0, 4}, {1, 6, 4}, {1, 6, 8}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_I[] = {{1, 6, 0}, {1, 3, 0}, {1, 3, 8}, {1, 0, 8}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_J[] = {{1, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 8}, {1, 0, 8}, {-1, 0, 0}};
const KGlyphStroke g_K[] = {{1, 0, 8}, {0, 6, 8}, {1, 0, 4}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_L[] = {{0, 0, 8}, {1, 0, 0}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_M[] = {{1, 0, 8}, {1, 3, 0}, {1, 6, 8}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_N[] = {{1, 0, 8}, {1, 6, 0}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_O[] = {{0, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 7}, {1, 5, 8}, {1, 1, 8}, {1, 0, 7}, {1, 0, 1}, {1, 1, 0}, {-1, 0, 0}};
const KGlyphStroke g_P[] = {{1, 0, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 5}, {1, 5, 4}, {1, 0, 4}, {-1, 0, 0}};
const KGlyphStroke g_Q[] = {{0, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 7}, {1, 5, 8}, {1, 1, 8}, {1, 0, 7}, {1, 0, 1}, {1, 1, 0}, {0, 4, 2}, {1, 6, -1}, {-1, 0, 0}};
// The tail is drawn after a pen-up move to (4, 2) and ends at y = -1, the one point in the font
// below the baseline.
const KGlyphStroke g_R[] = {{1, 0, 8}, {1, 5, 8}, {1, 6, 7}, {1, 6, 5}, {1, 5, 4}, {1, 0, 4}, {1, 2, 4}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_S[] = {{0, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 3}, {1, 5, 4}, {1, 1, 4}, {1, 0, 5}, {1, 0, 7}, {1, 1, 8}, {1, 5, 8}, {1, 6, 7}, {-1, 0, 0}};
const KGlyphStroke g_T[] = {{0, 3, 0}, {1, 3, 8}, {1, 0, 8}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_U[] = {{0, 0, 8}, {1, 0, 1}, {1, 1, 0}, {1, 5, 0}, {1, 6, 1}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_V[] = {{0, 0, 8}, {1, 3, 0}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_W[] = {{0, 0, 8}, {1, 1, 0}, {1, 3, 8}, {1, 5, 0}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_X[] = {{1, 6, 8}, {0, 0, 8}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_Y[] = {{0, 0, 8}, {1, 3, 4}, {1, 3, 0}, {1, 3, 4}, {1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_Z[] = {{0, 0, 8}, {1, 6, 8}, {1, 0, 0}, {1, 6, 0}, {-1, 0, 0}};
const KGlyphStroke g_Blank[] = {{-1, 0, 0}};
// A space holds nothing but the end mark, which DrawText turns into a plain advance.
const KGlyphStroke g_Minus[] = {{0, 0, 3}, {1, 6, 3}, {-1, 0, 0}};
const KGlyphStroke g_Plus[] = {{0, 0, 3}, {1, 6, 3}, {0, 3, 6}, {1, 3, 0}, {-1, 0, 0}};
const KGlyphStroke g_Slash[] = {{1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_Backslash[] = {{1, 6, 8}, {-1, 0, 0}};
const KGlyphStroke g_Stop[] = {{0, 3, 0}, {1, 4, 0}, {1, 4, 1}, {1, 3, 1}, {1, 3, 0}, {-1, 0, 0}};
const KGlyphStroke g_Colon[] = {{0, 3, 0}, {1, 4, 0}, {1, 4, 1}, {1, 3, 1}, {1, 3, 0}, {0, 3, 5}, {1, 4, 5}, {1, 4, 6}, {1, 3, 6}, {1, 3, 5}, {-1, 0, 0}};
const KGlyphStroke g_Underscore[] = {{0, 0, 3}, {1, 6, 3}, {-1, 0, 0}};

// Searched from the top by FindGlyph. Letters are present as capitals only, so lower-case text
// finds no glyph. Each stroke list must finish with a pen of -1, because DrawText has no other
// bound on its walk.
const KGlyph g_Glyphs[] = {
    {'0', g_0},
    {'1', g_1},
    {'2', g_2},
    {'3', g_3},
    {'4', g_4},
    {'5', g_5},
    {'6', g_6},
    {'7', g_7},
    {'8', g_8},
    {'9', g_9},
    {'A', g_A},
    {'B', g_B},
    {'C', g_C},
    {'D', g_D},
    {'E', g_E},
    {'F', g_F},
    {'G', g_G},
    {'H', g_H},
    {'I', g_I},
    {'J', g_J},
    {'K', g_K},
    {'L', g_L},
    {'M', g_M},
    {'N', g_N},
    {'O', g_O},
    {'P', g_P},
    {'Q', g_Q},
    {'R', g_R},
    {'S', g_S},
    {'T', g_T},
    {'U', g_U},
    {'V', g_V},
    {'W', g_W},
    {'X', g_X},
    {'Y', g_Y},
    {'Z', g_Z},
    {' ', g_Blank},
    {'-', g_Minus},
    {'+', g_Plus},
    {'/', g_Slash},
    {'\\', g_Backslash},
    {'.', g_Stop},
    {':', g_Colon},
    {'_', g_Underscore},
};

} // namespace

CCharGen::CCharGen() = default;
CCharGen::~CCharGen() = default;

// Both axes get the same factor. DrawText applies the factors after adding the text angle, so
// unequal ones would distort slanted text. A stem of 8 font units comes out as 8 * 1.25 * h = 10 *
// h, times m_dSize.
void CCharGen::SetHeight(double h)
{
    m_dScaleX = h * 1.25;
    m_dScaleY = h * 1.25;
}

int CCharGen::GlyphCount()
{
    return int(sizeof(g_Glyphs) / sizeof(g_Glyphs[0]));
}

const KGlyph* CCharGen::FindGlyph(QChar c)
{
    // Rejecting these before the narrowing below keeps a wide character from passing as an ASCII
    // one: U+0141 cut to eight bits would be 0x41, an 'A'.
    if (c.unicode() > 0x7F)
        return nullptr;
    const char ch = char(c.unicode());
    for (const KGlyph& g : g_Glyphs)
        if (g.ch == ch)
            return &g;
    return nullptr;
}

// Direction of a step in radians, counter-clockwise from +x, in the range 0 up to but not
// including a full turn.
double CCharGen::StepAngle(int dx, int dy)
{
    // The font's own constants; its strokes are reproduced with them to the unit.
    const double pi = 3.141592654, twoPi = 6.283185308, halfPi = 1.570796327, threeHalfPi = 4.712388981;
    if (dx != 0 && dy != 0) {
        // The arctangent covers only the right half plane, so the quadrant is restored by hand.
        // Step (-2, -2) gives 0.785 + pi = 3.927; step (1, -1) gives -0.785 + 2 pi = 5.498.
        double a = std::atan(double(dy) / double(dx));
        if (dx < 0)
            a += pi;
        else if (dy < 0)
            a += twoPi;
        return a;
    }
    // A step of (0, 0) also lands here and gets angle 0, which is harmless because its length is 0
    // as well.
    if (dy == 0)
        return dx < 0 ? pi : 0.0;
    return dy > 0 ? halfPi : threeHalfPi;
}

// Walks each glyph as relative steps, turning every step into a length and an angle so that the
// text angle can simply be added. Returns the pen position after the last step; without a closing
// advance that is the end of the last stroke. Characters without a glyph draw nothing and take no
// width.
QPoint CCharGen::DrawText(CDrawSurface& dc, int x, int y, const QString& text) const
{
    QPoint pen(x, y);
    for (int i = 0; i < text.size(); ++i) {
        const KGlyph* glyph = FindGlyph(text.at(i));
        if (!glyph)
            continue;
        // Position within the glyph in font units, back at zero for each character because the
        // previous advance left the pen on the new origin.
        int prevX = 0, prevY = 0;
        for (const KGlyphStroke* s = glyph->strokes;; ++s) {
            int drawn = s->pen, gx = s->x, gy = s->y;
            if (drawn < 0) {
                // No advance after the last character or in front of '$'.
                if (i + 1 >= text.size() || text.at(i + 1) == QLatin1Char('$'))
                    break;
                // The end mark becomes a pen-up step to (Advance, 0), measured from wherever the
                // last stroke stopped. After '1', which ends at (1, 6), that is dx = Advance - 1
                // and dy = -6.
                drawn = 0;
                gx = Advance;
                gy = 0;
            }
            const int dx = gx - prevX, dy = gy - prevY;
            const double dist = std::sqrt(double(dx * dx + dy * dy));
            const double theta = StepAngle(dx, dy) + m_dAngle;
            // The cast cuts toward zero, 3.9 to 3 and -3.9 to -3, and the pen adds up the cut
            // steps, so the lost fractions accumulate along the text.
            const int stepX = int(std::cos(theta) * m_dScaleX * dist * m_dSize);
            const int stepY = int(std::sin(theta) * m_dScaleY * dist * m_dSize);
            // Must come before the pen is advanced, so that a drawn stroke runs from the old
            // position to the new one.
            dc.MoveTo(pen.x(), pen.y());
            pen += QPoint(stepX, stepY);
            if (drawn == 1)
                dc.LineTo(pen.x(), pen.y());
            prevX = gx;
            prevY = gy;
            // Tests the table entry, not drawn, which was set to 0 for the advance; otherwise the
            // walk would run past the end of the list.
            if (s->pen < 0)
                break;
        }
    }
    return pen;
}

// One generator shared by all callers, built on the first call. A height set through it stays in
// force until the next SetHeight, so set it before drawing.
CCharGen& GetCharGen()
{
    static CCharGen s_CharGen;
    return s_CharGen;
}
