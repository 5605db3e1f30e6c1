// The modules' stroke font: the 44 glyphs the marking pen writes (the host's glyph table, see
// geometry/CharGen.h), drawn and measured step by step as the cutting texts are. A '$' has no
// glyph and takes the advance of the character before it, so the next glyph is drawn over it.
#pragma once
#include <QSize>
#include <QString>

class CDrawSurface;

namespace kprint {

class CCharGen {
public:
    void SetAngle(double radians) { m_dAngle = radians; }
    void SetHeight(double h) { m_dScaleX = m_dScaleY = h * 1.25; }
    void SetSize(double factor) { m_dSize = factor; }
    double GetSize() const { return m_dSize; }

    // Draws the text with its lower left corner at (x, y); returns where drawing stopped (the
    // text's length).
    int DrawText(CDrawSurface& dc, int x, int y, const QString& text) const;
    // The extent at size factor 1: the largest x and y the steps reach, never negative.
    QSize GetTextExtent(const QString& text) const;

    double m_dAngle = 0;
    double m_dScaleX = 15.0;
    double m_dScaleY = 15.0;
    double m_dSize = 1.0;

private:
    // Walks the steps of the text; draw gets each pen-down step.
    template<class Step> void Walk(const QString& text, double size, Step step) const;
};

// The module's one stroke font; items set angle and height before each use, the print items
// the size factor.
CCharGen& GetCharGen();

} // namespace kprint
