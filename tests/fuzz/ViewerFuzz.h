// What the viewer's two fuzz targets share: a reporter that records what the readers say, and
// the viewer's own painting of an item (mapping, grid and items) on a recording surface.
#pragma once
#include "FuzzTarget.h"
#include "modules/print/CadFiles.h"
#include "modules/viewer/ViewMapping.h"
#include "modules/viewer/ViewerState.h"
#include "platform/DrawSurface.h"
#include "tests/print/RecordingReport.h"

#include <QFile>
#include <cmath>


// The input as a file of that path.
inline void WriteInput(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(FuzzBytes(data, size));
}

// The item as the view paints it into a window of 640 x 480, zoomed out and zoomed into its box.
inline void PaintAsTheViewer(kprint::CCadThing& item)
{
    kview::g_Settings.Defaults();
    for (const KRect zoom : {KRect(), KRect{kprint::TruncCoord(item.m_dMinX), kprint::TruncCoord(item.m_dMinY),
                                            kprint::TruncCoord(item.m_dMaxX), kprint::TruncCoord(item.m_dMaxY)}}) {
        kview::CViewMapping mapping;
        mapping.SetupScreen(kview::CViewMapping::WindowFor(&item, zoom), QSize(640, 480));
        CRecordingSurface dc;
        kview::PaintItem(dc, &item, mapping, QSize(640, 480), false, 1);
        FUZZ_CHECK(std::isfinite(mapping.Scale()));
    }
}
