// The modules' cutting-file readers: the input as a part library and as a plate file (with
// itself as the plate's part library), each with the code of its kind's header in its first byte
// so that the readers look past it (the viewer's targets feed the files as they come); every
// part, turned and not, and every plate is read and drawn.
#include "FuzzTarget.h"
#include "modules/print/CadFiles.h"
#include "platform/DrawSurface.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

namespace {

QTemporaryDir* g_dir = nullptr;

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString brn = g_dir->filePath(QStringLiteral("1.BRN")), taf = g_dir->filePath(QStringLiteral("1.TAF"));
    auto headed = [&bytes](char code) {
        QByteArray b = bytes;
        if (!b.isEmpty())
            b[0] = code;
        return b;
    };
    Write(brn, headed(' '));
    Write(taf, headed('#'));

    kprint::CSilentReport silent;
    kprint::CPartFile parts(&silent);
    // A file that is no part library (or no plate file) is refused when opened.
    const bool partLibrary = parts.Open(brn);
    FUZZ_CHECK(partLibrary || (parts.WasRefused() && !parts.IsOpen()));
    const int count = partLibrary ? parts.GetCount() : -1;
    FUZZ_CHECK(!partLibrary || count >= 0);
    for (int n = 0; partLibrary && n <= std::min(count, 40) + 1; ++n) {
        for (const bool turned : {false, true}) {
            if (!parts.IsOpen())
                FUZZ_CHECK(parts.Open(brn));
            kprint::CPart part;
            if (parts.Load(&part, n, turned))
                FUZZ_CHECK(n >= 1 && n <= count);
            CRecordingSurface dc;
            part.Draw(dc);
            QString info;
            part.GetInfo(info);
        }
    }

    kprint::CPlateFile plates(&silent);
    if (!plates.Open(taf)) {
        FUZZ_CHECK(plates.WasRefused() && !plates.IsOpen());
        return 0;
    }
    const int plateCount = plates.GetCount();
    for (int n = 0; n <= std::min(plateCount, 8) + 1; ++n) {
        kprint::CPlate plate(false);
        if (plates.Load(&plate, n, false)) {
            FUZZ_CHECK(n >= 1 && n <= plateCount);
            FUZZ_CHECK(plate.GetCount() >= 0 && plate.GetCount() <= 255);
            FUZZ_CHECK(int(plate.Parts().size()) <= plate.GetCount());
        }
        CRecordingSurface dc;
        plate.DrawBackground(dc);
        plate.Draw(dc);
        kprint::CStringLineWriter dxf;
        plate.ExportDXF(dxf, 0, 0);
    }
    return 0;
}
