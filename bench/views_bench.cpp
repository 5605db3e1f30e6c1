// The part drawings at work on the demo catalogue: the tee's 2D drawing with its DXF flange on
// an 800 x 600 picture, the round tee's 3D model, one flat-pattern piece, the production shapes
// of the square-to-round transition (cone developments) and of the round tee, and the cutouts
// of a row. Targets (Release): a 2D drawing and a 3D build under 5 ms, a production row under 2 ms.
#include "DemoCopy.h"
#include "geometry/Shape.h"
#include "script/Eval.h"
#include "geometry/Cutouts.h"
#include "views/Draw2D.h"
#include "views/Script3D.h"
#include "views/ShapesRunner.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Plain copies of one part's texts, taken before a timing loop starts, so the loops measure
// drawing and building and not the catalogue lookup.
struct KPart {
    QString symbols, values, draw2D, draw3D, shapes;
};

// The demo catalogue open on a copy, with the drawing files beside it.
class CViewsDemo {
public:
    // The flange drawing is copied into the folder of the catalogue copy before the catalogue
    // opens. The program's folder comes from QCoreApplication, so an application object has to
    // exist by then.
    CViewsDemo()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        const QString folder = QFileInfo(m_demo.Catalogue()).absolutePath();
        QFile::copy(QDir(bin).filePath(QStringLiteral("TS_flange.dxf")), QDir(folder).filePath(QStringLiteral("TS_flange.dxf")));
        // A failed copy of the demo files short-circuits here, so no opening is tried on it.
        m_ok = m_demo.Ok() && GetCatalog().Open(m_demo.Catalogue());
    }
    bool Ok() const { return m_ok; }
    // FindPart comes first because the lists and the three script fields are read from the record
    // set it positions. A closed set or an unknown id gives a KPart with five empty strings.
    KPart Part(int id)
    {
        KPart p;
        CPartInfo* part = GetCatalog().PartSet();
        if (!part || !part->FindPart(id))
            return p;
        p.symbols = GetCatalog().MakeSymList(part);
        p.values = GetCatalog().MakeDefList(part);
        p.draw2D = part->m_Drawing2D;
        p.draw3D = part->m_Drawing3D;
        p.shapes = part->m_Shapes;
        return p;
    }

private:
    CDemoCopy m_demo;
    bool m_ok = false;
};

// The target beside the measured time, and what was measured.
void Report(benchmark::State& state, const char* what, double targetMs)
{
    // The target is only shown as a counter; nothing compares it with the measured time, so a slow
    // run still passes. It stays in milliseconds whatever unit the benchmark reports in.
    state.counters["target_ms"] = targetMs;
    state.SetLabel(what);
}

void BM_Draw2DTeeWithFlange(benchmark::State& state)
{
    CViewsDemo demo;
    if (!demo.Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const KPart part = demo.Part(6);
    QImage image(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        // Painter, surface and drawing object are made anew in each pass and destroyed at its end,
        // before the next fill touches the image; their setup counts in the time.
        QPainter painter(&image);
        CPainterSurface surface(painter);
        CDraw2D draw;
        draw.Draw(surface, QRect(0, 0, 800, 600), part.draw2D, part.symbols, part.values);
    }
    Report(state, "2D drawing of the tee with its flange", 5);
}
BENCHMARK(BM_Draw2DTeeWithFlange)->Unit(benchmark::kMillisecond);

void BM_Build3DRoundTee(benchmark::State& state)
{
    CViewsDemo demo;
    if (!demo.Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const KPart part = demo.Part(10);
    // One script object serves all passes, so its construction is not timed, while each Build call
    // is.
    C3DPartScript script;
    for (auto _ : state)
        benchmark::DoNotOptimize(&script.Build(part.draw3D, part.symbols, part.values, nullptr, K3DSettings()));
    Report(state, "3D build of the round tee", 5);
}
BENCHMARK(BM_Build3DRoundTee)->Unit(benchmark::kMillisecond);

void BM_BuildPieceRoundTeeBranch(benchmark::State& state)
{
    CViewsDemo demo;
    if (!demo.Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const KPart part = demo.Part(10);
    CShapesRunner runner;
    // Handing over the scripts and values happens once, outside the loop; only BuildPiece is
    // measured.
    runner.SetPart(QStringLiteral("Abzweig"), part.shapes, part.symbols, part.values, false);
    for (auto _ : state)
        runner.BuildPiece();
    Report(state, "the round tee's branch built as the view shows it", 2);
}
BENCHMARK(BM_BuildPieceRoundTeeBranch)->Unit(benchmark::kMillisecond);

void BM_GenerateShapes(benchmark::State& state)
{
    CViewsDemo demo;
    if (!demo.Ok()) {
        state.SkipWithError("demo files missing (build kestrin_databases)");
        return;
    }
    const KPart part = demo.Part(int(state.range(0)));
    CShapesRunner runner;
    for (auto _ : state) {
        // A new request each pass keeps anything left in the previous one out of the next; filling
        // its four strings is part of the measured time.
        CShapeList request;
        request.m_sMacro = QStringLiteral("Plasma");
        request.m_sScript = part.shapes;
        request.m_sSymbols = part.symbols;
        request.m_sValues = part.values;
        if (!runner.GenerateShapes(request)) {
            state.SkipWithError(qPrintable(g_sLastError));
            // After SkipWithError the loop must be left at once, as the benchmark library
            // requires.
            break;
        }
    }
    // Only part 4 gets the transition's label, and any other argument the round tee's, so a
    // further Arg needs its own text here.
    Report(state, state.range(0) == 4 ? "a production row of the square-to-round transition" : "a production row of the round tee", 2);
}
BENCHMARK(BM_GenerateShapes)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_CutoutsGenerate(benchmark::State& state)
{
    CCutoutList list;
    QString text = QStringLiteral("P:");
    // Each entry varies with i: for i = 7 it reads "2,220,27,W/10+7,H/10;". With W = 400 and H =
    // 300 below, the last two come to 47 and 30.
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("%1,%2,%3,W/10+%4,H/10;").arg(i % 5).arg(10 + 30 * i).arg(20 + i).arg(i);
    list.SetText(text, 1);
    CEval eval;
    eval.SetVar(QStringLiteral("W"), 400);
    eval.SetVar(QStringLiteral("H"), 300);
    for (auto _ : state) {
        // The shape starts empty in each pass, so cutouts of earlier passes do not pile up in it.
        // Its name matches the "P" before the colon in the list's text.
        CShape shape;
        shape.SetShapeName(QStringLiteral("P"));
        list.Generate(shape, 4, 0, 0, 10, eval);
        // Reads back the layer number passed to Generate; the two 4s belong together.
        benchmark::DoNotOptimize(shape.Layer(4).size());
    }
    Report(state, "20 cutouts cut into a piece", 1);
}
// Reported in microseconds, so the target_ms of 1 stands for 1000 in the time column.
BENCHMARK(BM_CutoutsGenerate)->Unit(benchmark::kMicrosecond);

} // namespace
