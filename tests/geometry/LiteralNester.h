// The rectangle nester written out the slow, literal way: bubble sorts, a full candidate
// search for every part, growable lists. The tests hold the fast nester to its plates.
#pragma once
#include "geometry/NestingSettings.h"
#include <functional>
#include <vector>

// Nests rectangles onto stock sheets one plate at a time. Stock goes in first, because a part is
// accepted only if some sheet holds it; then Nest runs and the result is read from m_Plates. Each
// trial resets m_Free and m_Trial and places parts one after another, and the best trial becomes a
// plate whose parts leave m_Parts.
class CLiteralNester {
public:
    struct KPlacement {
        int x, y, part;
        bool rotated;
        bool operator==(const KPlacement& o) const
        {
            return x == o.x && y == o.y && part == o.part && rotated == o.rotated;
        }
    };
    struct KPlate {
        int length, width, count, usedLength, usedWidth;
        float utilization;
        std::vector<KPlacement> placements;
    };

    explicit CLiteralNester(const CNestingSettings& settings);
    void AddStock(int length, int width, int amount);
    bool AddPart(int length, int width, int number);
    int Nest(const std::function<int(int)>& callback = {});

    std::vector<KPlate> m_Plates;
    // Lets Nest return 1 when fewer than five parts remain and fit one plate.
    bool m_bFewLeftovers = false;

private:
    struct KStock { int length, width, amount; };
    struct KPart { int length, width, number; };
    struct KRect { int x, y, w, h; };
    struct KCand { int rect; bool rotated; };
    struct KPlace { int x, y, w, h, part; bool rotated; };

    void StartPlate(const KStock& s);
    bool Trial(const KStock& s, int strategy, int k, int first);
    std::vector<KCand> Candidates(const KPart& p, int strategy) const;
    bool Place(int part, const KCand& c);
    bool Add(const KRect& r);

    CNestingSettings m_Settings;
    std::vector<KStock> m_Stock;
    std::vector<KPart> m_Parts;
    // May overlap one another, but none overlaps a placed part.
    std::vector<KRect> m_Free;
    std::vector<KPlace> m_Trial;
    double m_dPlateArea = 0;
};
