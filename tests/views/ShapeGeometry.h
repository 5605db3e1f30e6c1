// Measuring a cutting shape in the tests: whether a layer's cut path is closed, and the area a
// piece's contours enclose, taken from the drawn (construction) lines so that seam allowances,
// notches and the steps back from an allowance do not count.
#pragma once
#include "geometry/CadItems.h"
#include "geometry/Shape.h"

#include <QString>
#include <cmath>
#include <vector>

// The cut path of a layer in list order: every item starts where the one before it ended,
// except where a contour closed and the next one begins. Empty text when it holds.
inline QString OpenPathProblem(const CItemList& items, double tolerance = 0.1)
{
    const CCadItem* loopStart = nullptr;
    const CCadItem* previous = nullptr;
    int index = 0;
    for (const auto& item : items) {
        if (dynamic_cast<const CCadText*>(item.get()))
            continue;
        if (!loopStart) {
            loopStart = item.get();
        } else if ((item->m_ptStart - previous->m_ptEnd).Length() > tolerance) {
            return QStringLiteral("item %1 starts at (%2, %3), the one before ends at (%4, %5)")
                .arg(index).arg(item->m_ptStart.x).arg(item->m_ptStart.y).arg(previous->m_ptEnd.x).arg(previous->m_ptEnd.y);
        }
        previous = item.get();
        ++index;
        const bool fullCircle = dynamic_cast<const CCadArc*>(item.get()) && static_cast<const CCadArc*>(item.get())->IsFullCircle();
        if (fullCircle || (item->m_ptEnd - loopStart->m_ptStart).Length() <= tolerance) {
            loopStart = nullptr;   // this contour is closed
        }
    }
    if (loopStart)
        return QStringLiteral("the last contour does not close");
    return QString();
}

// The signed area under one construction edge (shoelace term, plus the circular segment of an
// arc on its side of the chord).
inline double EdgeArea(const CCadItem& item)
{
    const XY a = item.m_ptFrom, b = item.m_ptTo;
    double area = (a.x * b.y - b.x * a.y) / 2;
    if (const auto* arc = dynamic_cast<const CCadArc*>(&item)) {
        const double r = (a - arc->m_ptCenter).Length();
        double sweep = arc->GetSweep();
        if (arc->IsFullCircle())
            sweep = sweep < 0 ? -2 * M_PI : 2 * M_PI;
        const double s = std::abs(sweep);
        area += (sweep < 0 ? -1 : 1) * r * r / 2 * (s - std::sin(s));
    }
    return area;
}

// The area the contours of the items enclose, the largest outer minus the others (holes), in
// square drawing units; false when no closed contour is found. Items are chained by their
// construction ends; items that close no contour (steps back from an allowance) are left out.
inline bool ContourArea(const std::vector<const CCadItem*>& all, double& area, double tolerance = 0.1)
{
    std::vector<const CCadItem*> items;
    for (const CCadItem* item : all) {
        if (dynamic_cast<const CCadText*>(item))
            continue;
        const auto* arc = dynamic_cast<const CCadArc*>(item);
        if ((item->m_ptTo - item->m_ptFrom).Length() > tolerance / 10 || (arc && arc->IsFullCircle()))
            items.push_back(item);
    }
    std::vector<bool> used(items.size(), false);
    std::vector<double> loops;
    for (size_t start = 0; start < items.size(); ++start) {
        if (used[start])
            continue;
        std::vector<size_t> chain{start};
        std::vector<bool> taken = used;
        taken[start] = true;
        XY end = items[start]->m_ptTo;
        const XY begin = items[start]->m_ptFrom;
        bool closed = (end - begin).Length() <= tolerance;
        while (!closed) {
            size_t best = items.size();
            double bestLength = -1;
            for (size_t i = 0; i < items.size(); ++i) {
                if (taken[i] || (items[i]->m_ptFrom - end).Length() > tolerance)
                    continue;
                const double length = (items[i]->m_ptTo - items[i]->m_ptFrom).Length();
                if (length > bestLength) {
                    best = i;
                    bestLength = length;
                }
            }
            if (best == items.size())
                break;
            taken[best] = true;
            chain.push_back(best);
            end = items[best]->m_ptTo;
            closed = (end - begin).Length() <= tolerance;
        }
        if (!closed)
            continue;
        double loop = 0;
        for (size_t i : chain) {
            used[i] = true;
            loop += EdgeArea(*items[i]);
        }
        loops.push_back(std::abs(loop));
    }
    if (loops.empty())
        return false;
    double largest = 0, sum = 0;
    for (double l : loops) {
        largest = std::max(largest, l);
        sum += l;
    }
    area = largest - (sum - largest);
    return true;
}

// The torch items of a layer.
inline std::vector<const CCadItem*> TorchItems(const CItemList& items)
{
    std::vector<const CCadItem*> out;
    for (const auto& item : items)
        if (!dynamic_cast<const CCadText*>(item.get()))
            out.push_back(item.get());
    return out;
}
