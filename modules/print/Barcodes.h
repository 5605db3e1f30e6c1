// Barcodes of report and label pages: Code 128 (ISO/IEC 15417), Code 39 (ISO/IEC 16388),
// Interleaved 2 of 5 (ISO/IEC 16390) and Codabar (EN 798). Bars only: no human-readable text,
// no quiet zones. Each element is one filled rectangle of its width, dark or light.
//
// A text a symbology cannot encode draws nothing rather than a symbol that reads back wrong:
// Code 39 and Codabar refuse characters outside their sets, Interleaved 2 of 5 anything but
// digits (an odd count gets a leading "0"), Code 128 characters outside Windows-1252 0-127 and
// the function characters 195-206. Code 128 switches code sets by itself where a character
// needs it. "Code93" draws Code 39.
#pragma once
#include <QString>
#include <QVector>
#include <memory>

class CDrawSurface;

namespace kprint {

class CBarcode {
public:
    virtual ~CBarcode();
    // narrow and height in the caller's units times 10 (so 0.1 mm become 0.01 mm units);
    // a negative height draws downward; wide = narrow x ratio.
    void Init(const QString& text, double narrow, double height, CDrawSurface* dc, int x, int y, double ratio);
    // Draws the whole symbol from (x, y) to the right; false (and nothing drawn) when the text
    // cannot be encoded.
    virtual bool Draw() = 0;

    int Height() const { return m_nHeight; }
    int X() const { return m_nX; }

protected:
    // One character's elements, alternating dark and light, dark first: "n" narrow and "w"
    // wide (Code 128: module counts).
    virtual void DrawPattern(const char* pattern);
    void Element(int width, bool dark);
    // Each pattern in turn, pen and brush kept; false for none.
    bool DrawPatterns(const QVector<const char*>& patterns);

    QString m_sText;
    CDrawSurface* m_pDC = nullptr;
    int m_nNarrow = 0;
    int m_nHeight = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nWide = 0;
};

class CBarcode128 : public CBarcode {
public:
    bool Draw() override;
    // The symbol values from the start symbol to the stop symbol, check value included; empty
    // when the text cannot be encoded.
    QVector<int> Values() const;

protected:
    void DrawPattern(const char* pattern) override;

private:
    int m_nCodeSet = 0;   // 0 A, 1 B, 2 C: where the symbol starts
};

class CBarcode39 : public CBarcode {
public:
    bool Draw() override;
};

class CBarcodeI2of5 : public CBarcode {
public:
    bool Draw() override;
};

class CBarcodeCodabar : public CBarcode {
public:
    bool Draw() override;
};

// The symbology of an item's name: "Code128", "Code39", "Code93", "I2of5", "RationalCodabar",
// in any case; null for any other name.
std::unique_ptr<CBarcode> CreateBarcode(const QString& symbology);

// A barcode item as the pages draw it: at (x, y) in 0.1 mm, narrow and height in 0.1 mm, wide
// elements three narrow ones, drawn under a pushed mapping of 0.01 mm, bars growing downward.
// False when nothing was drawn (unknown symbology, an empty or refused text).
bool DrawBarcodeItem(CDrawSurface& dc, int x, int y, const QString& symbology, const QString& text, double narrow,
                     double height);

} // namespace kprint
