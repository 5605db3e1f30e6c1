// The stroke font: 44 glyphs of straight strokes on a 6 x 8 grid, drawn with MoveTo and
// LineTo, so a label on screen shows exactly the strokes the marking pen follows.
#pragma once
#include <QPoint>
#include <QString>

class CDrawSurface;

// One stroke: pen 0 moves, 1 draws, -1 ends the glyph; grid units from the glyph's origin.
struct KGlyphStroke {
    signed char pen;
    signed char x;
    signed char y;
};

struct KGlyph {
    char ch;
    const KGlyphStroke* strokes;   // ends with pen -1
};

class CCharGen {
public:
    CCharGen();
    virtual ~CCharGen();

    void SetHeight(double h);            // both scales h x 1.25: the 8-unit cell is 10 h high
    void SetAngle(double radians) { m_dAngle = radians; }

    // Draws text with the first glyph's origin at (x, y); returns the final pen position.
    QPoint DrawText(CDrawSurface& dc, int x, int y, const QString& text) const;

    // The glyph table, searched in its order; null for characters it does not hold.
    static const KGlyph* FindGlyph(QChar c);
    static int GlyphCount();
    static constexpr int Advance = 9;   // grid units to the next character

    // Polar angle of an integer step, with the font's ten-digit constants.
    static double StepAngle(int dx, int dy);

    double m_dAngle = 0.0;
    double m_dScaleX = 15.0;
    double m_dScaleY = 15.0;
    double m_dSize = 1.0;
};

// The program's one stroke-font object; the cutting shape refers to it.
CCharGen& GetCharGen();
