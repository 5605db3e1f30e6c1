// Conifold on the recording shape: a fresh module state per test and the parameter list as the
// host builds it (element 0 the shape type, element 1 the type times the drawing factor, then the
// part's values, the rest 0). Values here are drawing units.
#pragma once
#include "Conifold.h"
#include "support/RecordingShape.h"
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

class ConifoldTest : public ::testing::Test {
protected:
    void SetUp() override { conifold::ResetModule(); }

    static std::array<double, 30> Params(double type, const std::vector<double>& values)
    {
        std::array<double, 30> p{};
        p[0] = type;
        p[1] = type * 10;
        for (size_t i = 0; i < values.size(); ++i)
            p[2 + i] = values[i];
        return p;
    }
    static int Set(double type, const std::vector<double>& values)
    {
        const auto p = Params(type, values);
        return conifold::SetParams(p.data());
    }
    static int DrawInto(CRecordingShape& shape, XY origin = XY(), int layer = 1)
    {
        return conifold::Draw(0, layer, 10, shape, &origin);
    }
};

// The tee's values in drawing units.
struct CTeeValues {
    double A, H, D1, D2;
};

// The seam values of the SetSeam calls, in order.
inline std::vector<long> SeamWidths(const CRecordingShape& shape)
{
    std::vector<long> widths;
    for (const CShapeCall& c : shape.Calls())
        if (c.kind == CShapeCall::SetSeam)
            widths.push_back(c.width);
    return widths;
}

// The contour lines between the n-th SetSeam call (from 0) and the next one.
inline std::vector<CShapeCall> SeamGroup(const CRecordingShape& shape, int n, int layer = 1)
{
    std::vector<CShapeCall> lines;
    int seen = -1;
    for (const CShapeCall& c : shape.Calls()) {
        if (c.kind == CShapeCall::SetSeam)
            ++seen;
        else if (seen == n && c.kind == CShapeCall::AddLine && c.layer == layer)
            lines.push_back(c);
    }
    return lines;
}

inline double PolylineLength(const std::vector<CShapeCall>& lines, size_t from = 0, size_t to = size_t(-1))
{
    double sum = 0;
    for (size_t i = from; i < lines.size() && i < to; ++i)
        sum += lines[i].Length();
    return sum;
}

// The angle after an upward run (from 0.01 while θ <= π/2) and its last angle.
inline void UpRunAngles(double step, double& last, double& after)
{
    double theta = 0.01;
    last = theta;
    while (theta <= M_PI / 2) {
        last = theta;
        theta += step;
    }
    after = theta;
}

#define EXPECT_XY_NEAR(a, b, tol)                                                                       \
    do {                                                                                                \
        const XY a_ = (a), b_ = (b);                                                                    \
        EXPECT_NEAR(a_.x, b_.x, tol) << "y " << a_.y << " against " << b_.y;                             \
        EXPECT_NEAR(a_.y, b_.y, tol) << "x " << a_.x << " against " << b_.x;                             \
    } while (0)
