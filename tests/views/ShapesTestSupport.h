// Running shapes scripts in the tests: one piece "P" whose macro is the statements under test,
// the items of a layer, and a small text-macro expander standing in for the program's.
#pragma once
#include "ViewsTestSupport.h"
#include "host/HostHelpers.h"
#include "geometry/Shape.h"
#include "views/ShapesRunner.h"

#include <cmath>

struct CShapesRun {
    CShapesRunner runner;

    // The main section names piece P; its macro holds the body. Both results in one.
    bool Piece(const QString& body, CDrawSurface* preview = nullptr, const QString& main = QString())
    {
        g_sLastError.clear();
        const bool set = runner.SetPart(QString(), main + QStringLiteral("\ndefparts P\nmacro P\n") + body + QStringLiteral("\nendm\n"),
                                        QString(), QString(), false);
        const bool built = runner.BuildPiece(preview);
        return set && built;
    }
    CShape& Shape() { return *runner.GetCurrentShape(); }
    const CItemList& Items(int layer) { return Shape().Layer(layer); }
    double Var(const char* name)
    {
        double v = 0;
        runner.GetEngine().GetVar(QLatin1String(name), v);
        return v;
    }
};

// Signed sweep of an arc item from its construction start to its end (the short way, or a
// full turn).
inline double ArcSweep(const CCadItem& item)
{
    const auto* arc = dynamic_cast<const CCadArc*>(&item);
    return arc ? arc->GetSweep() : 0;
}

inline bool NearXY(const XY& a, const XY& b, double tolerance = 1e-6)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}
