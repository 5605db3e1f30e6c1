// The nesting module's readers of a run's files: the input as the run's plate file (is it the
// module's own?) and as its part file, whose every part is walked to a recording engine in each of
// the walk's modes. The walk hands the engine a well-formed description whatever the file holds.
#include "FuzzTarget.h"
#include "modules/postprocess/tessellor/NestBinding.h"
#include "modules/postprocess/tessellor/NestResults.h"
#include "modules/print/CadFiles.h"
#include "modules/print/CadItems.h"
#include "support/RecordingNestEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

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
    const QByteArray bytes = FuzzBytes(data, size);
    CNestResults::IsNestedPlateFile(bytes);

    const QString brn = g_dir->filePath(QStringLiteral("1.BRN"));
    {
        QFile f(brn);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    kprint::CSilentReport silent;
    kprint::CPartFile parts(&silent);
    if (!parts.Open(brn)) {
        FUZZ_CHECK(parts.WasRefused() && !parts.IsOpen());   // no part library
        return 0;
    }
    const int count = std::min(parts.GetCount(), 20);
    for (int n = 0; n <= count + 1; ++n) {
        if (!parts.IsOpen())
            FUZZ_CHECK(parts.Open(brn));
        kprint::CPart part;
        parts.Load(&part, n, false);
        for (int mode = 0; mode < 4; ++mode) {
            CNestBinding::KGeometryOptions o;
            o.profiles = mode & 1;
            o.lastContourOnly = mode & 2;
            o.closeContours = true;
            o.skipHoles = 2;
            CRecordingNestEngine engine;
            CNestBinding::SendGeometry(engine, part, o);
            const auto& calls = engine.m_Calls;
            FUZZ_CHECK(calls.size() >= 4 && calls.front() == "NDwgGeomStart()" && calls.back() == "NDwgGeomEnd()");
            int open = 0;
            for (const std::string& c : calls) {
                if (c.rfind("NDwgClosedProfStart", 0) == 0)
                    FUZZ_CHECK(o.profiles && ++open == 1);
                else if (c == "NDwgClosedProfEnd()")
                    FUZZ_CHECK(--open == 0);
                else if (c.rfind("NDwgAdd", 0) == 0)
                    FUZZ_CHECK(!o.profiles || open == 1);
            }
            FUZZ_CHECK(open == 0);
        }
    }
    return 0;
}
