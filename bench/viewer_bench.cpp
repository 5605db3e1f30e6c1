// The viewer's paint: a plate of 255 placements of a part of 400 items (lines, arcs and a text)
// painted into a 1600 x 1000 image the way the plate view paints it. Target: under 50 ms a paint.
#include "modules/viewer/ViewMapping.h"
#include "modules/viewer/ViewerState.h"
#include "platform/DrawSurface.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A part of 400 items: a 396-sided outline of 80 mm, two arcs, a circle and a text.
void FillPart(kprint::CPart& part)
{
    part.SetLayer(1);
    part.MoveTo(80, 40);
    const int sides = 396;
    for (int i = 1; i <= sides; ++i) {
        const double a0 = 2 * M_PI * (i - 1) / sides, a1 = 2 * M_PI * i / sides;
        part.LineRel(40 * (std::cos(a1) - std::cos(a0)), 40 * (std::sin(a1) - std::sin(a0)));
    }
    part.ArcRel(-10, 0, M_PI / 2);
    part.ArcRel(0, -10, M_PI / 2);
    part.AddCircle(5);
    part.SetLayer(2);
    part.AddText(QStringLiteral("A1"), 5, 0);
}

void BM_PaintPlate(benchmark::State& state)
{
    kview::g_Settings.Defaults();
    kprint::CPlate plate(false);
    plate.m_dMaxX = 30000;
    plate.m_dMaxY = 15000;
    plate.m_nPlacements = 255;
    for (int i = 0; i < 255; ++i) {
        kprint::CPart* part = plate.NewPart();
        FillPart(*part);
        part->m_nLibraryIndex = i + 1;
        part->SetOffset(10.0 * (i % 17) * 170, 10.0 * (i / 17) * 95);
    }
    QImage image(1600, 1000, QImage::Format_RGB32);
    kview::CViewMapping mapping;
    mapping.SetupScreen(kview::CViewMapping::WindowFor(&plate, KRect()), image.size());
    kprint::g_dBaseUnitsPerPoint = mapping.Scale() * 10.0 * 96 / 72;
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        CPainterSurface surface(painter, mapping.LogicalToDevice());
        kview::PaintItem(surface, &plate, mapping, image.size(), false, 1);
    }
    state.counters["items"] = double(255 * plate.Parts().front()->GetCount());
}
BENCHMARK(BM_PaintPlate)->Unit(benchmark::kMillisecond);

} // namespace
