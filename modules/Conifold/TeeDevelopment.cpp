// The developments of Conifold's five shape types.
//
// Every pattern is cut open along lines from the outlet down to the tops of the end openings; its
// lower half and the flat triangles beside it are fixed points, and the curved edges (quarters of
// the end openings and of the outlet) are laid out by triangulation: each point of an edge is
// placed from the previous point of the same edge by the chord between their points on the
// fitting, and from the fixed point of its fan by its true distance. So every developed edge is
// as long as the curve of the fitting it joins.
//
// The drawing is planned first (the points in contour order, with the allowances and notches
// between them), then every point is placed, and only when all of them could be placed are the
// lines added to the shape.
#include "TeeDevelopment.h"
#include "Conifold.h"
#include "geometry/Shape.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace conifold {

CMeet IntersectCircles(const XY& c1, double r1, const XY& c2, double r2, XY& first, XY& second)
{
    first = c1;
    second = c1;
    const double dx = c2.x - c1.x;
    const double dy = c2.y - c1.y;
    const double Q = dx * dx + dy * dy;
    double product = (Q - (r2 - r1) * (r2 - r1)) * ((r1 + r2) * (r1 + r2) - Q);
    CMeet meet = CMeet::Crossed;
    if (!(Q > 0) || std::isnan(product))
        return CMeet::Failed;
    const double sum = r1 + r2;
    if (product <= 0) {
        if (!(product >= -1e-9 * sum * sum * sum * sum))
            return CMeet::Failed;
        product = 0;
        meet = CMeet::Touched;
    }
    const double k = std::sqrt(product) / (2 * Q);
    const double q = (r1 * r1 - r2 * r2) / (2 * Q);
    const XY m((c1.x + c2.x) / 2, (c1.y + c2.y) / 2);
    first = XY(m.x + q * dx + k * dy, m.y + q * dy - k * dx);
    second = XY(m.x + q * dx - k * dy, m.y + q * dy + k * dx);
    return std::isfinite(first.x) && std::isfinite(first.y) ? meet : CMeet::Failed;
}

namespace {

using CLength = std::function<double(double)>;

// A curved edge: a quarter of an end opening or of the outlet, laid out as a fan of triangles
// around `fixed`. Its point at angle 0 is `start`; the point at θ lies trueLength(θ) from fixed
// and, on the fitting, on a circle of the given radius. result: which intersection a point at a
// positive angle takes (0 the first, 1 the second); points at negative angles lie on the other
// side of the fan's first ray and take the other one.
struct CEdge {
    XY fixed;
    XY start;
    CLength trueLength;
    double radius = 0;
    int result = 0;
    std::map<double, XY> points;   // angle -> placed point
};

struct CPointRef {
    int edge = -1;                 // -1: a fixed point
    double theta = 0;
    XY fixed;
};

struct COp {
    enum Kind { Seam, MoveTo, LineTo, Notch, Mark } kind;
    int seam = 0;
    CPointRef point;
    XY from, to;                   // Mark
};

// The plan of one drawing: the contour in order, then the placement of its edge points.
class CTeePlan {
public:
    explicit CTeePlan(double step) : m_dStep(step) {}

    int AddEdge(const XY& fixed, const XY& start, CLength length, double radius, int result)
    {
        CEdge e;
        e.fixed = fixed;
        e.start = start;
        e.trueLength = std::move(length);
        e.radius = radius;
        e.result = result;
        m_Edges.push_back(std::move(e));
        return int(m_Edges.size()) - 1;
    }

    void Seam(int allowance) { m_Ops.push_back({COp::Seam, allowance, {}, {}, {}}); }
    void Notch() { m_Ops.push_back({COp::Notch, 0, {}, {}, {}}); }
    void Mark(const XY& a, const XY& b) { m_Ops.push_back({COp::Mark, 0, {}, a, b}); }
    void MoveTo(int edge, double theta) { m_Ops.push_back({COp::MoveTo, 0, Ref(edge, theta), {}, {}}); }
    void LineTo(int edge, double theta) { m_Ops.push_back({COp::LineTo, 0, Ref(edge, theta), {}, {}}); }
    void LineTo(const XY& p)
    {
        CPointRef r;
        r.fixed = p;
        m_Ops.push_back({COp::LineTo, 0, r, {}, {}});
    }
    void MoveTo(const XY& p)
    {
        CPointRef r;
        r.fixed = p;
        m_Ops.push_back({COp::MoveTo, 0, r, {}, {}});
    }

    // A downward run: from theta (π/2 unless given) while θ >= bound, one point per step.
    // Answers the angle after the run.
    double DownRun(int edge, double bound, double theta = M_PI / 2)
    {
        while (theta >= bound) {
            LineTo(edge, theta);
            theta -= m_dStep;
        }
        return theta;
    }

    // An upward run: from theta (0.01 unless given) while θ <= π/2. Answers the angle after it,
    // the angle of the closing point that follows.
    double UpRun(int edge, double theta = 0.01)
    {
        while (theta <= M_PI / 2) {
            LineTo(edge, theta);
            theta += m_dStep;
        }
        return theta;
    }

    // Places every edge point; false when one cannot be placed.
    bool Place();

    // Adds the planned lines, allowances and notches to the shape.
    void Emit(CShape& shape, int layer, double notch) const;

private:
    CPointRef Ref(int edge, double theta)
    {
        CPointRef r;
        r.edge = edge;
        r.theta = theta;
        m_Edges[size_t(edge)].points.emplace(theta, XY());
        return r;
    }
    XY At(const CPointRef& r) const
    {
        return r.edge < 0 ? r.fixed : m_Edges[size_t(r.edge)].points.at(r.theta);
    }
    static bool PlaceEdge(CEdge& e);

    double m_dStep;
    std::vector<CEdge> m_Edges;
    std::vector<COp> m_Ops;
};

bool CTeePlan::PlaceEdge(CEdge& e)
{
    // Outward from the start in both directions: ascending positive angles, descending
    // negative ones, each point from the one before it.
    auto chain = [&e](auto begin, auto end, int result) {
        XY prev = e.start;
        double prevTheta = 0;
        for (auto it = begin; it != end; ++it) {
            const double theta = it->first;
            const double chord = 2 * e.radius * std::fabs(std::sin((theta - prevTheta) / 2));
            XY a, b;
            if (IntersectCircles(e.fixed, e.trueLength(theta), prev, chord, a, b) == CMeet::Failed)
                return false;
            it->second = result == 0 ? a : b;
            prev = it->second;
            prevTheta = theta;
        }
        return true;
    };
    const auto zero = e.points.lower_bound(0.0);
    auto positive = zero;
    if (positive != e.points.end() && positive->first == 0) {
        positive->second = e.start;
        ++positive;
    }
    return chain(positive, e.points.end(), e.result)
        && chain(std::make_reverse_iterator(zero), e.points.rend(), 1 - e.result);
}

bool CTeePlan::Place()
{
    for (CEdge& e : m_Edges)
        if (!PlaceEdge(e))
            return false;
    return true;
}

void CTeePlan::Emit(CShape& shape, int layer, double notch) const
{
    XY pen;
    for (const COp& op : m_Ops) {
        switch (op.kind) {
        case COp::Seam:
            shape.SetSeam(op.seam, 0);
            break;
        case COp::Notch:
            if (notch > 0)
                shape.MakeNotch(int(notch), 0);
            break;
        case COp::Mark:
            shape.AddLine(op.from, op.to, 5, 0);
            break;
        case COp::MoveTo:
            pen = At(op.point);
            break;
        case COp::LineTo: {
            const XY p = At(op.point);
            shape.AddLine(pen, p, layer, 0);
            pen = p;
            break;
        }
        }
    }
}

// The fixed points of a pattern and its eight curved edges (types 0 to 3), in the order
// N from PB, M toward PB, M toward PE, N from PE, N from PF, M toward PF, M toward PC, N from PC.
struct CLayout {
    XY PA, PB, PC, PD, PE, PF;
    CLength length[8];
    double radius[8];
};

// Marking lines of the two flat triangles, before the contour.
void MarkTriangles(CTeePlan& plan, const CLayout& l)
{
    plan.Mark(l.PA, l.PB);
    plan.Mark(l.PB, l.PC);
    plan.Mark(l.PC, l.PA);
    plan.Mark(l.PD, l.PF);
    plan.Mark(l.PF, l.PE);
    plan.Mark(l.PE, l.PD);
}

// The contour of shape types 0 to 3: up the first end's side, across the upper outlet half, down
// the second end's side and back along the lower outlet half. keepAngle: the angle is set once
// and every run goes on from where the one before it stopped (the eccentric tee).
void PlanTee(CTeePlan& plan, const CLayout& l, const int S[5], double step9Bound, bool keepAngle)
{
    const int nBA = plan.AddEdge(l.PB, l.PA, l.length[0], l.radius[0], 0);
    const int mAB = plan.AddEdge(l.PA, l.PB, l.length[1], l.radius[1], 1);
    const int mDE = plan.AddEdge(l.PD, l.PE, l.length[2], l.radius[2], 0);
    const int nED = plan.AddEdge(l.PE, l.PD, l.length[3], l.radius[3], 1);
    const int nFD = plan.AddEdge(l.PF, l.PD, l.length[4], l.radius[4], 0);
    const int mDF = plan.AddEdge(l.PD, l.PF, l.length[5], l.radius[5], 1);
    const int mAC = plan.AddEdge(l.PA, l.PC, l.length[6], l.radius[6], 0);
    const int nCA = plan.AddEdge(l.PC, l.PA, l.length[7], l.radius[7], 1);
    const double half = M_PI / 2;
    double theta = half;
    auto down = [&](int edge, double bound) { theta = plan.DownRun(edge, bound, keepAngle ? theta : half); };
    auto up = [&](int edge) { theta = plan.UpRun(edge, keepAngle ? theta : 0.01); };
    // An end opening: its upper quarter down to the side line, the lower half straight to the
    // other side line (notched at both ends), the other upper quarter up again.
    auto endOpening = [&](int allowance, int first, double bound, const XY& corner, int second) {
        plan.Seam(allowance);
        down(first, bound);
        plan.Notch();
        plan.LineTo(corner);
        plan.Notch();
        up(second);
    };
    // A cut edge: to the closing point at the angle the run before it stopped at.
    auto cutEdge = [&](int allowance, int edge) {
        plan.Seam(allowance);
        plan.LineTo(edge, theta);
    };
    // An outlet half: its two quarters, notched where they meet.
    auto outletHalf = [&](int first, int second) {
        plan.Seam(S[4]);
        down(first, 0);
        plan.Notch();
        up(second);
    };

    plan.Seam(S[0]);                                   // 1: first cut edge
    plan.MoveTo(nBA, half);
    plan.LineTo(mAB, half);
    endOpening(S[2], mAB, 0, l.PE, mDE);               // 2, 3, 4
    cutEdge(S[1], nED);                                // 5
    outletHalf(nED, nFD);                              // 6, 7
    cutEdge(S[0], mDF);                                // 8
    endOpening(S[3], mDF, step9Bound, l.PC, mAC);      // 9, 10, 11
    cutEdge(S[1], nCA);                                // 12
    outletHalf(nCA, nBA);                              // 13, 14, back to the start
    plan.LineTo(nBA, half);
    plan.Seam(0);                                      // 15: the last allowance is closed
}

double Root(double a, double b, double c)
{
    return std::sqrt(a * a + b * b + c * c);
}

} // namespace

bool DrawDevelopment()
{
    const CTee& t = g_Tee;
    const double ox = g_ptOrigin.x;
    const double oy = g_ptOrigin.y;
    const double A = t.A, H = t.H, r1 = t.r1, r2 = t.r2, r3 = t.r3;
    const double a2 = A / 2;
    CTeePlan plan(M_PI / g_dOptions[0]);
    const bool marks = g_dOptions[1] > 0;

    // Distances on the tee and the tee side piece: from an end of the side line to the outlet
    // point N(θ), and from the outlet point N(0) to the end point M(θ).
    const CLength TN = [=](double th) { return Root(a2 - r2 * std::sin(th), r1 - r2 * std::cos(th), H); };
    const CLength TM = [=](double th) { return Root(H - r1 * std::sin(th), r2 - r1 * std::cos(th), a2); };

    if (g_nShapeType == 4) {
        const XY PB(ox - A, oy), PC(ox, oy), PD(ox - a2, oy + t.s);
        if (marks) {
            plan.Mark(PC, PB);
            plan.Mark(PB, PD);
            plan.Mark(PD, PC);
        }
        const int mDB = plan.AddEdge(PD, PB, TM, r1, 0);
        const int nBD = plan.AddEdge(PB, PD, TN, r2, 1);
        const int nCD = plan.AddEdge(PC, PD, TN, r2, 0);
        const int mDC = plan.AddEdge(PD, PC, TM, r1, 1);
        plan.Seam(t.S[2]);
        plan.MoveTo(PB);
        double theta = plan.UpRun(mDB);
        plan.Seam(t.S[1]);
        plan.LineTo(nBD, theta);
        plan.Seam(t.S[4]);
        plan.DownRun(nBD, 0);
        plan.LineTo(PD);
        plan.Notch();
        theta = plan.UpRun(nCD);
        plan.Seam(t.S[0]);
        plan.LineTo(mDC, theta);
        plan.Seam(t.S[3]);
        plan.DownRun(mDC, 0.01);
        plan.LineTo(PC);
        plan.Seam(t.S[0]);
        plan.LineTo(PB);
        plan.Seam(0);
    } else {
        CLayout l;
        double step9Bound = 0;
        if (g_nShapeType == 0 || g_nShapeType == 1) {
            const double low = g_nShapeType == 0 ? t.s : t.t1;
            const double high = g_nShapeType == 0 ? t.s : t.t2;
            l.PA = XY(ox - a2, oy);
            l.PB = XY(ox - A, oy + low);
            l.PC = XY(ox, oy + low);
            l.PE = XY(ox - A, oy + low + M_PI * r1);
            l.PF = XY(ox, oy + low + M_PI * r1);
            l.PD = XY(ox - a2, oy + low + M_PI * r1 + high);
            if (g_nShapeType == 0) {
                step9Bound = 0.01;
                for (int i : {0, 3, 4, 7})
                    l.length[i] = TN;
                for (int i : {1, 2, 5, 6})
                    l.length[i] = TM;
            } else {
                // The eccentric tee: the outlet stands out e beyond the side line of the lower half.
                const double e = t.e, D1 = t.D1, D2 = t.D2;
                const CLength T1N = [=](double th) { return Root(a2 - r2 * std::sin(th), (1 - std::cos(th)) * r2 - e, H); };
                const CLength T1M = [=](double th) { return Root((1 - std::cos(th)) * r1 - e, H - r1 * std::sin(th), a2); };
                const CLength T1Mu = [=](double th) { return Root(D2 - e - (1 + std::cos(th)) * r1, H - r1 * std::sin(th), a2); };
                const CLength T1Nu = [=](double th) { return Root(D1 + e - (1 + std::cos(th)) * r2, a2 - r2 * std::sin(th), H); };
                l.length[0] = l.length[7] = T1N;
                l.length[1] = l.length[6] = T1M;
                l.length[2] = l.length[5] = T1Mu;
                l.length[3] = l.length[4] = T1Nu;
            }
            for (int i : {0, 3, 4, 7})
                l.radius[i] = r2;
            for (int i : {1, 2, 5, 6})
                l.radius[i] = r1;
        } else {
            // The reducing tee: the lower half is a trapezium, the outlet points above its side
            // lines are placed from their true distances to the ends of those lines.
            const double oy2 = oy + t.h / 2;
            l.PB = XY(ox - A, oy2 - M_PI * r1 / 2);
            l.PE = XY(ox - A, oy2 + M_PI * r1 / 2);
            l.PC = XY(ox, oy2 - M_PI * r2 / 2);
            l.PF = XY(ox, oy2 + M_PI * r2 / 2);
            const double Ta = Root(r1 - r3, H, a2);
            const double Tb = Root(r2 - r3, H, a2);
            XY first, second;
            if (IntersectCircles(l.PB, Ta, l.PC, Tb, first, second) == CMeet::Failed)
                return false;
            l.PA = first;
            if (IntersectCircles(l.PE, Ta, l.PF, Tb, first, second) == CMeet::Failed)
                return false;
            l.PD = second;
            const CLength T2N1 = [=](double th) { return Root(a2 - r3 * std::sin(th), r1 - r3 * std::cos(th), H); };
            const CLength T2N2 = [=](double th) { return Root(a2 - r3 * std::sin(th), r2 - r3 * std::cos(th), H); };
            const CLength T2M1 = [=](double th) { return Root(r3 - r1 * std::cos(th), H - r1 * std::sin(th), a2); };
            const CLength T2M2 = [=](double th) { return Root(r3 - r2 * std::cos(th), H - r2 * std::sin(th), a2); };
            l.length[0] = l.length[3] = T2N1;
            l.length[4] = l.length[7] = T2N2;
            l.length[1] = l.length[2] = T2M1;
            l.length[5] = l.length[6] = T2M2;
            for (int i : {0, 3, 4, 7})
                l.radius[i] = r3;
            l.radius[1] = l.radius[2] = r1;
            l.radius[5] = l.radius[6] = r2;
        }
        if (marks)
            MarkTriangles(plan, l);
        PlanTee(plan, l, t.S, step9Bound, g_nShapeType == 1);
    }
    if (!plan.Place())
        return false;
    plan.Emit(*g_pShape, g_nLayer, g_dOptions[2]);
    return true;
}

} // namespace conifold
