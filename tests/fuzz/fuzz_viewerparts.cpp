// The viewer opening a part library a user chose: every part is read into an item (or the reader
// says why not) and painted as the view paints it.
#include "ViewerFuzz.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace {
QTemporaryDir* g_dir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("4711.BRN"));
    WriteInput(path, data, size);
    CRecordingReport report;
    kprint::CPartFile file(&report);
    if (!file.Open(path)) {
        // No part library: refused, with the reason.
        FUZZ_CHECK(file.WasRefused() && !file.IsOpen() && report.messages.size() == 1);
        return 0;
    }
    const int count = file.GetCount();
    FUZZ_CHECK(count >= 0);
    for (int n = 1; n <= std::min(count, 24); ++n) {
        if (!file.IsOpen())
            FUZZ_CHECK(file.Open(path));
        kprint::CPart part;
        const int before = int(report.messages.size());
        if (!file.Load(&part, n, false))
            FUZZ_CHECK(part.GetCount() == 0 || int(report.messages.size()) > before);
        // A line and a circle per record at the most.
        FUZZ_CHECK(part.GetCount() <= 2 * kprint::CCadFile::MaxPartRecords);
        PaintAsTheViewer(part);
    }
    FUZZ_CHECK(report.waits == 0);
    return 0;
}
