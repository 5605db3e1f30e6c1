// Conifold's fixed points against the tee they come from, through Conifold.so into a real
// cutting shape: the developed lower half and the flat triangles beside it (read from the
// marking lines, which the shape keeps as drawn), at 90, 180 and 360 divisions per half turn.
#include "PatternFixture.h"
#include <cstdio>

namespace {

// The marking lines' start points: PA, PB, PC, PD, PF, PE.
struct CTeeCorners {
    XY PA, PB, PC, PD, PF, PE;
};

CTeeCorners Corners(const std::vector<double>& args, double divisions)
{
    CModuleRun run(QStringLiteral("Conifold"));
    EXPECT_EQ(run.SetParams(args), 1);
    EXPECT_EQ(run.SetOption(0, divisions), 1);
    EXPECT_EQ(run.SetOption(1, 1), 1);
    CShape shape;
    EXPECT_EQ(run.Draw(0, 1, shape, XY(0, 0)), 1);
    const CItemList& marks = shape.Layer(5);
    CTeeCorners c;
    if (marks.size() != 6) {
        ADD_FAILURE() << marks.size() << " marking lines";
        return c;
    }
    XY* points[] = {&c.PA, &c.PB, &c.PC, &c.PD, &c.PF, &c.PE};
    for (size_t i = 0; i < 6; ++i)
        *points[i] = XY(marks[i]->m_ptFrom.x / 10, marks[i]->m_ptFrom.y / 10);
    return c;
}

double Dist(const XY& a, const XY& b)
{
    return (a - b).Length();
}

} // namespace

class TeeFidelityTest : public PatternTest {};

TEST_F(TeeFidelityTest, LowerHalfAndFlatTriangles)
{
    const double A = 400, H = 300, D1 = 250, D2 = 160;
    const double r1 = D1 / 2, r2 = D2 / 2;
    // From the outlet's point above a side line to the side line's ends, on the tee.
    const double slant = Norm(P3{0, r2, H} - P3{A / 2, r1, 0});
    for (double divisions : {90.0, 180.0, 360.0}) {
        SCOPED_TRACE(divisions);
        const CTeeCorners c = Corners({0, A, H, D1, D2}, divisions);
        EXPECT_NEAR(Dist(c.PB, c.PC), A, 1e-6);
        EXPECT_NEAR(Dist(c.PE, c.PF), A, 1e-6);
        EXPECT_NEAR(Dist(c.PB, c.PE), M_PI * r1, 1e-6);
        EXPECT_NEAR(Dist(c.PC, c.PF), M_PI * r1, 1e-6);
        EXPECT_NEAR((c.PC.x - c.PB.x) * (c.PE.x - c.PB.x) + (c.PC.y - c.PB.y) * (c.PE.y - c.PB.y), 0, 1e-6);
        for (double side : {Dist(c.PA, c.PB), Dist(c.PA, c.PC), Dist(c.PD, c.PE), Dist(c.PD, c.PF)})
            EXPECT_NEAR(side, slant, 1e-6);
    }
}

TEST_F(TeeFidelityTest, ReducingTeeTrapeziumAndTriangles)
{
    const double A = 400, H = 300, D1 = 300, D2 = 200, D3 = 160;
    const double r1 = D1 / 2, r2 = D2 / 2, r3 = D3 / 2;
    const double Ta = Norm(P3{0, r3, H} - P3{A / 2, r1, 0});
    const double Tb = Norm(P3{0, r3, H} - P3{A / 2, r2, 0});
    for (double divisions : {90.0, 180.0, 360.0}) {
        SCOPED_TRACE(divisions);
        const CTeeCorners c = Corners({2, A, H, D1, D2, D3}, divisions);
        EXPECT_NEAR(Dist(c.PB, c.PE), M_PI * r1, 1e-6);
        EXPECT_NEAR(Dist(c.PC, c.PF), M_PI * r2, 1e-6);
        EXPECT_NEAR(c.PB.x, c.PE.x, 1e-9);
        EXPECT_NEAR(c.PC.x, c.PF.x, 1e-9);
        EXPECT_NEAR(c.PC.x - c.PB.x, A, 1e-6);
        EXPECT_NEAR(Dist(c.PA, c.PB), Ta, 1e-6);
        EXPECT_NEAR(Dist(c.PA, c.PC), Tb, 1e-6);
        EXPECT_NEAR(Dist(c.PD, c.PE), Ta, 1e-6);
        EXPECT_NEAR(Dist(c.PD, c.PF), Tb, 1e-6);
        // The trapezium's side line spans the half circumferences' difference, not the
        // duct's taper: the one side of the flat triangle that is not true.
        EXPECT_NEAR(Dist(c.PB, c.PC), std::hypot(A, M_PI * (r1 - r2) / 2), 1e-6);
        if (divisions == 90)
            std::printf("reducing tee %g, %g, %g, %g, %g: side line %.3f mm in the pattern, %.3f mm on the tee\n", A,
                        H, D1, D2, D3, Dist(c.PB, c.PC), std::hypot(A, r1 - r2));
    }
}
