// The part file writer: 4,999 parts of about ten drawing items each, then the refused
// 5,000th part. One iteration writes the whole file.
#include "geometry/CadItems.h"
#include "geometry/CuttingFiles.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Builds one sheet outline with its cut-outs and markings, ten items in all. The caller owns them,
// and the benchmark writes the same set for every part.
std::vector<std::unique_ptr<CCadItem>> PieceItems()
{
    std::vector<std::unique_ptr<CCadItem>> items;
    const XY corners[] = {XY(0, 0), XY(4000, 0), XY(4000, 1500), XY(2500, 2500), XY(0, 2500)};
    // The modulo closes the outline: for i = 4 the line runs from corner 4 back to corner 0.
    for (int i = 0; i < 5; ++i)
        items.push_back(std::make_unique<CCadLine>(corners[i], corners[(i + 1) % 5], TOOL_TORCH));
    items.push_back(std::make_unique<CCadArc>(XY(1000, 1000), XY(1300, 1000), XY(1000, 1300)));
    items.back()->m_nTool = TOOL_TORCH;
    // Same centre and radius 300 as the arc before, with its two end points swapped.
    items.push_back(std::make_unique<CCadArc>(XY(1000, 1000), XY(1000, 1300), XY(1300, 1000)));
    items.back()->m_nTool = TOOL_TORCH;
    items.push_back(std::make_unique<CCadCircle>(XY(3000, 800), 150));
    items.back()->m_nTool = TOOL_TORCH;
    items.push_back(std::make_unique<CCadLine>(XY(200, 200), XY(800, 200), TOOL_PEN));
    items.push_back(std::make_unique<CCadText>(XY(200, 300), 5, QStringLiteral("4711-12 K3"), 0));
    items.back()->m_nTool = TOOL_PEN;
    return items;
}

void BM_PartFile4999(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("1.BRN"));
    const auto owned = PieceItems();
    std::vector<const CCadItem*> items;
    // Borrowed pointers: `owned` must stay alive and unchanged for as long as parts are written
    // from this list.
    for (const auto& i : owned)
        items.push_back(i.get());
    int refused = 0;
    for (auto _ : state) {
        CPartFile file;
        if (!file.Open(path)) {
            state.SkipWithError("cannot create the part file");
            break;
        }
        for (int i = 0; i < CPartFile::MaxParts; ++i)
            file.WritePart(1, 1.5, items);
        // The file is full here, so this extra part is expected to throw. Only this call is
        // guarded; an exception while filling the file would leave the benchmark.
        try {
            file.WritePart(1, 1.5, items);
        } catch (const CCuttingFileError&) {
            ++refused;
        }
        file.Close();
    }
    state.counters["parts"] = CPartFile::MaxParts;
    // Averaged over the iterations: 1 means that every file refused its extra part, a lower figure
    // that some accepted it.
    state.counters["refused"] = benchmark::Counter(refused, benchmark::Counter::kAvgIterations);
    state.counters["records/part"] = double(CPartFile::PartRecords(1, 1.5, items).size());
}
BENCHMARK(BM_PartFile4999)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
