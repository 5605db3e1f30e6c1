// The modules' drawing readers: the input as a DXF drawing and as an EXF2 drawing, read into a
// part (questions answered OK and Cancel in turn) and drawn.
#include "FuzzTarget.h"
#include "modules/print/CadFiles.h"
#include "platform/DrawSurface.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* g_dir = nullptr;

class CAlternatingReport : public kprint::CReaderReport {
public:
    void Message(const QString&) override {}
    bool Question(const QString&) override { return (++m_nAsked % 2) == 1; }
    void WaitCursor(bool on) override { m_nWait += on ? 1 : -1; }
    int m_nAsked = 0, m_nWait = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* name : {"drawing.dxf", "drawing.exf"}) {
        const QString path = g_dir->filePath(QString::fromLatin1(name));
        {
            QFile f(path);
            FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(reinterpret_cast<const char*>(data), qint64(size));
        }
        CAlternatingReport report;
        kprint::CPartFile file(&report);
        FUZZ_CHECK(file.Open(path));
        FUZZ_CHECK(file.GetCount() == 1);
        kprint::CPart part;
        if (!file.Load(&part, 1, false))
            FUZZ_CHECK(part.GetCount() == 0);
        FUZZ_CHECK(report.m_nWait == 0);
        CRecordingSurface dc;
        part.Draw(dc);
        kprint::CStringLineWriter dxf;
        part.ExportDXF(dxf, 0, 0);
    }
    return 0;
}
