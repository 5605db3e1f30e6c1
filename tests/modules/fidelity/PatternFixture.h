// Flat patterns drawn by the real part-shape modules into real cutting shapes, read back in
// millimetres, for the checks against the fittings they come from.
#pragma once
#include "ModuleRun.h"
#include "common/TestEnv.h"
#include "geometry/Shape.h"
#include "modules/PatternGeometry.h"
#include <gtest/gtest.h>
#include <vector>

class PatternTest : public CTestEnv {
protected:
    static constexpr double kFactor = CModuleRun::kFactor;

    // The contour of a layer in millimetres: the first line's start, then every line's end.
    // Allowances are 0 here, so the drawn and the cut points agree. The lines join, but for
    // those the shape drops as shorter than one unit (0.1 mm).
    static std::vector<XY> Outline(const CShape& shape, int layer)
    {
        std::vector<XY> v;
        const CItemList& items = shape.Layer(layer);
        for (size_t i = 0; i < items.size(); ++i) {
            if (i == 0)
                v.push_back(Mm(items[i]->m_ptFrom));
            else
                EXPECT_LT((items[i]->m_ptFrom - items[i - 1]->m_ptTo).Length(), 1.0) << "gap before line " << i;
            v.push_back(Mm(items[i]->m_ptTo));
        }
        return v;
    }
    static XY Mm(const XY& p) { return XY(p.x / kFactor, p.y / kFactor); }

    // Length of the polyline through v[from] .. v[to].
    static double Length(const std::vector<XY>& v, size_t from, size_t to)
    {
        double sum = 0;
        for (size_t i = from + 1; i <= to && i < v.size(); ++i)
            sum += (v[i] - v[i - 1]).Length();
        return sum;
    }

    static double Area(const std::vector<XY>& v)
    {
        double a = 0;
        for (size_t i = 1; i < v.size(); ++i)
            a += Cross(v[i - 1], v[i]);
        return std::fabs(a) / 2;
    }
};
