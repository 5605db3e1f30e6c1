// The modules' stroke font over the host's glyph table.
#include "modules/print/CharGen.h"
#include "modules/print/CadItems.h"
#include "geometry/CharGen.h"
#include "platform/DrawSurface.h"

#include <algorithm>
#include <cmath>

namespace kprint {

// Turns a text into pen steps. Walk looks up each character's strokes, rotates and scales every
// step, and hands its start, end and pen state to a callback. DrawText's callback moves and draws
// on a surface, GetTextExtent's keeps the largest end coordinates, so both rest on the same walk.
// Angle, scale and size sit in the one font object GetCharGen returns, so callers set them before
// drawing or measuring.
template<class Step>
void CCharGen::Walk(const QString& text, double size, Step step) const
{
    int x = 0, y = 0;
    for (int i = 0; i < text.size(); ++i) {
        const KGlyph* glyph = ::CCharGen::FindGlyph(text.at(i));
        if (!glyph)
            continue;   // no glyph: skipped without an advance
        int gx = 0, gy = 0;
        for (const KGlyphStroke* s = glyph->strokes;; ++s) {
            int nx = s->x, ny = s->y;
            bool down = s->pen == 1;
            if (s->pen < 0) {
                // The advance, unless the text ends or a '$' follows.
                if (i + 1 >= text.size() || text.at(i + 1) == QLatin1Char('$'))
                    break;
                nx = ::CCharGen::Advance;
                ny = 0;
                down = false;
            }
            const int dgx = nx - gx, dgy = ny - gy;
            // The step is taken as length and angle so the text angle can simply be added: at
            // angle 0, scale 15 and size 1, a step from (0, 0) to (2, 0) gives sx = 30, sy = 0.
            const double length = std::sqrt(double(dgx * dgx + dgy * dgy));
            double theta = std::atan2(double(dgy), double(dgx));
            if (theta < 0)
                theta += 2 * M_PI;
            // Held to coordinates a surface takes, whatever size a damaged file gives a text.
            const int sx = TruncCoord(std::cos(theta + m_dAngle) * m_dScaleX * length * size);
            const int sy = TruncCoord(std::sin(theta + m_dAngle) * m_dScaleY * length * size);
            // Positions add up already truncated steps, so computing the sum in floating point and
            // truncating once would shift later glyphs.
            const int nextX = TruncCoord(double(x) + sx), nextY = TruncCoord(double(y) + sy);
            step(x, y, nextX, nextY, down);
            x = nextX;
            y = nextY;
            gx = nx;
            gy = ny;
            if (s->pen < 0)
                break;
        }
    }
}

int CCharGen::DrawText(CDrawSurface& dc, int x, int y, const QString& text) const
{
    Walk(text, m_dSize, [&](int x0, int y0, int x1, int y1, bool down) {
        dc.MoveTo(x + x0, y + y0);
        if (down)
            dc.LineTo(x + x1, y + y1);
    });
    return int(text.size());
}

QSize CCharGen::GetTextExtent(const QString& text) const
{
    int maxX = 0, maxY = 0;
    // Pen-up moves count as well, and size 1.0 is passed on purpose: m_dSize has no effect here.
    Walk(text, 1.0, [&](int, int, int x1, int y1, bool) {
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
    });
    return QSize(maxX, maxY);
}

CCharGen& GetCharGen()
{
    static CCharGen s_charGen;
    return s_charGen;
}

} // namespace kprint
