// The views' DXF reader through both its importers: the input as a drawing merged into a 2D
// drawing's view, and as a flat pattern read into a shape (on mapped layers, with a factor),
// previewed, drawn and written as DXF again. Every coordinate that reaches the shape is a number.
#include "FuzzTarget.h"
#include "host/Globals.h"
#include "platform/DrawSurface.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "views/Draw2D.h"
#include "views/ShapesRunner.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>

namespace {

QTemporaryDir* g_dir = nullptr;

bool Finite(const XY& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    g_dir = new QTemporaryDir(FuzzFolderTemplate());
    qputenv("KESTRIN_MACHINE_SETTINGS", g_dir->filePath(QStringLiteral("machine.ini")).toUtf8());
    qputenv("XDG_CONFIG_HOME", g_dir->path().toUtf8());
    StartSettings();
    GetHeadlessUI()->SetSilent(true);
    g_sDatabaseName = g_dir->filePath(QStringLiteral("RiduVez.kdb"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(g_dir->filePath(QStringLiteral("fuzz.dxf")));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // The 2D engine's import into view 2 beside a sized view 1.
    {
        CDraw2D draw;
        CRecordingSurface dc;
        draw.Draw(dc, QRect(0, 0, 400, 300), QStringLiteral("size 1, 100, 50\nsize 2, 50, 50\nview 2\nimport fuzz\npset 0, 0"),
                  QString(), QString());
        FUZZ_CHECK(dc.MappingDepth() == 0);
    }
    // The shapes script's import with a layer map and a factor, previewed and drawn.
    CShapesRunner runner;
    FUZZ_CHECK(runner.SetPart(QString(), QStringLiteral("defparts P\nmacro P\nlayers 1, 2, 3, 4, 5, 6, 7, 1\nimport fuzz, 0, 1.5\nendm"),
                              QString(), QString(), false));
    CRecordingSurface preview;
    runner.SetDevice(QSize(400, 300));
    runner.BuildPiece(&preview);
    FUZZ_CHECK(preview.MappingDepth() == 0);
    const CShape* shape = runner.GetCurrentShape();
    FUZZ_CHECK(shape != nullptr);
    for (int layer = 0; layer < CShape::LayerCount; ++layer)
        for (const auto& item : shape->Layer(layer))
            FUZZ_CHECK(Finite(item->m_ptStart) && Finite(item->m_ptEnd) && Finite(item->m_ptFrom) && Finite(item->m_ptTo));
    CRecordingSurface dc;
    runner.DrawPiece(dc, KShapeColors(), true, true);
    runner.WriteDXF(g_dir->filePath(QStringLiteral("out.dxf")));
    return 0;
}
