// Branchfold on the recording shape: a fresh module state per test and the parameter list as the
// host builds it (element 0 the shape type, element 1 the type times the drawing factor, then the
// part's values, the rest 0). Values here are drawing units; angles tenths of a degree.
#pragma once
#include "Branchfold.h"
#include "modules/PatternGeometry.h"
#include "support/RecordingShape.h"
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

class BranchfoldTest : public ::testing::Test {
protected:
    void SetUp() override { branchfold::ResetModule(); }

    static int Set(double type, const std::vector<double>& values)
    {
        std::array<double, 30> p{};
        p[0] = type;
        p[1] = type * 10;
        for (size_t i = 0; i < values.size(); ++i)
            p[2 + i] = values[i];
        return branchfold::SetParams(p.data());
    }
    static int Size(int piece, double& w, double& h) { return branchfold::GetSize(piece, &w, &h); }
    static int DrawInto(CRecordingShape& shape, int piece, XY origin = XY(), int layer = 1)
    {
        return branchfold::Draw(piece, layer, 10, shape, &origin);
    }
    // GetSize, then Draw at the origin.
    static int Develop(CRecordingShape& shape, int piece, XY origin = XY())
    {
        double w = 0, h = 0;
        if (!Size(piece, w, h))
            return 0;
        return DrawInto(shape, piece, origin);
    }
};

// The outline's corners in drawing order: the start of the first line, then every line's end.
inline std::vector<XY> Vertices(const std::vector<CShapeCall>& lines)
{
    std::vector<XY> v;
    if (lines.empty())
        return v;
    v.push_back(lines.front().from);
    for (const CShapeCall& c : lines)
        v.push_back(c.to);
    return v;
}
