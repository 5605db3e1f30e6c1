// The nesting settings of the per-user profile section "Nesting": one reader with the
// defaults for the built-in nester, the options dialog and the nesting module alike.
// Stored values are tenths of a millimetre; the accessors give whole millimetres.
#pragma once
#include <algorithm>

class CNestingSettings {
public:
    int m_nTopWaste = 2000;      // "Abfall Oben"
    int m_nRightWaste = 2000;    // "Abfall Rechts"
    int m_nLeftMargin = 200;     // "Rand Links"
    int m_nBottomMargin = 200;   // "Rand Unten"
    int m_nGap = 30;             // "Rand zwischen Teile"
    int m_nMode = 0;             // "Optimierungs Modus": 1 = least remaining area, else utilisation
    int m_nPrecision = 0;        // "Optimierungsgenauigkeit": on when not 0

    // Reads the profile; a missing key keeps its default (the nester's above, or the caller's).
    static CNestingSettings Read();
    static CNestingSettings Read(const CNestingSettings& defaults);
    // Writes all keys; false when the profile cannot be written.
    bool Write() const;

    int TopWaste() const { return m_nTopWaste / 10; }
    int RightWaste() const { return m_nRightWaste / 10; }
    int LeftMargin() const { return m_nLeftMargin / 10; }
    int BottomMargin() const { return m_nBottomMargin / 10; }
    int HalfGap() const { return std::max(0, (m_nGap / 10) / 2); }
    int Mode() const { return m_nMode == 1 ? 1 : 0; }
    bool Precision() const { return m_nPrecision != 0; }
};
