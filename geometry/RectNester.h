// The built-in rectangle nester: places the rectangular footprints of the parts of one
// material and thickness on the stock plates of that group. A maximal-free-rectangles
// packer that tries many candidate orders per plate and keeps the best arrangement.
// Whole millimetres throughout; the working tables are fixed, so nesting allocates nothing.
#pragma once
#include "geometry/NestingSettings.h"
#include <array>
#include <functional>
#include <vector>

class CRectNester {
public:
    static constexpr int MaxStock = 20;
    static constexpr int MaxParts = 1000;
    static constexpr int MaxFree = 600;
    static constexpr int MaxCandidates = 300;
    static constexpr int MaxPlates = 200;
    static constexpr int MaxPlacements = 255;   // what a plate of the plate file holds

    // Results of Nest.
    enum : int {
        NEST_OK = 0,
        NEST_FEW_LEFT = 1,        // stopped with fewer than 5 parts left (few-leftovers flag)
        NEST_OVERFLOW = -1,       // more than 200 plates or a working table overflowed
        NEST_NO_STOCK = -2,       // parts left and no stock left
        NEST_TOO_LARGE = -3,      // parts left that fit no plate, stock left
        NEST_STOPPED = -4,        // the callback asked to stop
    };

    CRectNester(int materialId, double thickness);
    CRectNester(int materialId, double thickness, const CNestingSettings& settings);

    int GetMaterial() const { return m_nMaterial; }
    double GetThickness() const { return m_dThickness; }
    const CNestingSettings& Settings() const { return m_Settings; }

    void ClearStock() { m_nStock = 0; }
    void AddStock(int length, int width, int amount);   // ignored once 20 sizes are held

    // False when 1000 parts are held or when no stock size takes the part with its gap.
    bool AddPart(int length, int width, int partNumber);
    int GetPartCount() const { return m_nParts; }
    void GetPart(int index, int& length, int& width, int& partNumber) const;   // sizes without the gap
    void SetBookmark() { m_nBookmark = m_nParts; }
    void Rewind() { m_nParts = m_nBookmark; m_nBookmark = 0; }
    // Keeps the first `parts` parts; a larger count than held changes nothing.
    void RewindTo(int parts)
    {
        if (parts >= 0 && parts < m_nParts)
            m_nParts = parts;
        if (m_nBookmark > m_nParts)
            m_nBookmark = m_nParts;
    }

    // Nests all parts. The callback gets the number of placements of each plate before the
    // plate is stored; a non-zero answer stops the nesting.
    int Nest(const std::function<int(int)>& callback = {});

    int GetPlateCount() const { return int(m_Plates.size()); }
    bool GetPlate(int plate, int& placements, int& length, int& width, int& usedLength, int& usedWidth,
                  float& utilization) const;
    int GetPlacementCount(int plate) const;
    bool GetPlacement(int plate, int index, int& x, int& y, int& partNumber, bool& rotated) const;

    bool m_bFewLeftovers = false;

private:
    struct KStock { int length, width, amount; };
    struct KPart { int length, width, number; };
    struct KRect { int x, y, w, h; };
    struct KCand { int rect; bool rotated; };
    struct KPlace { int x, y, w, h, part; bool rotated; };
    struct KPlacement { int x, y, part; bool rotated; };
    struct KPlate {
        int length, width, count, usedLength, usedWidth;
        bool trimmed;
        float utilization;
        std::vector<KPlacement> placements;
    };
    struct KArrangement {
        std::array<KPlace, MaxPlacements> place;
        int count = 0;
        int stock = -1;
        int score = 0;
    };

    void StartPlate(int stock);
    // Places parts first ... end taking candidate k; false when a table overflowed.
    bool RunTrial(int stock, int strategy, int k, int first);
    int FindCandidates(const KPart& part, int strategy);
    bool Place(int partIndex, const KCand& cand);
    bool AddFree(int x, int y, int w, int h);
    void UpdateFreeLimits();
    double TrialArea() const;
    void KeepTrial(KArrangement& best, int stock, int score) const;
    bool FinalPass(KArrangement& best);
    void StorePlate(const KArrangement& best, int stock);

    int m_nMaterial;
    double m_dThickness;
    CNestingSettings m_Settings;
    int m_nLeftMargin, m_nBottomMargin, m_nHalfGap, m_nTopWaste, m_nRightWaste, m_nMode;
    bool m_bPrecision;

    std::array<KStock, MaxStock> m_Stock{};
    int m_nStock = 0;
    std::array<KPart, MaxParts> m_Parts{};
    int m_nParts = 0;
    int m_nBookmark = 0;

    // One plate's working state.
    int m_nUsableW = 0, m_nUsableH = 0;
    double m_dPlateArea = 0;
    std::array<KRect, MaxFree> m_Free{};
    int m_nFree = 0;
    int m_nMaxShort = 0, m_nMaxLong = 0;     // largest short and long side among the free rectangles
    std::array<KCand, MaxCandidates> m_Cand{};
    std::array<KPlace, MaxPlacements> m_Trial{};
    int m_nTrial = 0;

    std::vector<KPlate> m_Plates;
};
