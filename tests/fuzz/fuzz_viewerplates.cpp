// The viewer opening a plate file a user chose, beside a sound part library: every plate is read
// into an item (or the reader says why not) and painted as the view paints it.
#include "ViewerFuzz.h"
#include "geometry/CutRecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace {

QTemporaryDir* g_dir = nullptr;

// Two parts in the run's layout: a 100 mm square, and an arc with a circle and a text.
QByteArray PartLibrary()
{
    QVector<CCutRecord> records(5000);
    records[0] = CCutRecord(' ', 2);
    const CCutRecord square[] = {{'M', 3, 1.5f}, {'N', 1}, {'W', 66}, {'R', 100, 0}, {'R', 0, 100}, {'R', -100, 0},
                                 {'R', 0, -100}, {'W', 48}, {'E'}};
    const CCutRecord arcs[] = {{'M', 3, 1.5f}, {'N', 1}, {'W', 66}, {'K', 0, 20, 3.1415927f}, {'L', 0, 0, 5},
                               {'W', 70}, {'T', 3, 5, 0}, {'&', 65, 66, 32}, {'W', 48}, {'E'}};
    records[1] = CCutRecord(' ', 5001);
    for (const CCutRecord& r : square)
        records << r;
    records[2] = CCutRecord(' ', float(records.size() + 1));
    for (const CCutRecord& r : arcs)
        records << r;
    return CCutRecord::EncodeAll(records.constData(), int(records.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir;
    QFile f(g_dir->filePath(QStringLiteral("4711.BRN")));
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(PartLibrary());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("4711.TAF"));
    WriteInput(path, data, size);
    CRecordingReport report;
    kprint::CPlateFile file(&report);
    if (!file.Open(path)) {
        // No plate file: refused, with the reason.
        FUZZ_CHECK(file.WasRefused() && !file.IsOpen() && report.messages.size() == 1);
        return 0;
    }
    const int count = file.GetCount();
    FUZZ_CHECK(count >= 0);
    for (int n = 1; n <= std::min(count, 8); ++n) {
        kprint::CPlate plate(false);
        if (file.Load(&plate, n, false)) {
            FUZZ_CHECK(plate.GetCount() >= 0 && plate.GetCount() <= 255);
            FUZZ_CHECK(int(plate.Parts().size()) <= plate.GetCount());
        }
        PaintAsTheViewer(plate);
    }
    FUZZ_CHECK(report.waits == 0);
    return 0;
}
