// Cutting files for the viewer's tests: runs written by the production run's own writers, and a
// plate file as the nesting module lays it out, written record by record.
#pragma once
#include "print/CutFixtures.h"
#include "geometry/CutRecord.h"

#include <QDir>

namespace viewerfixtures {

using namespace cutfixtures;

// "<folder>/<shop>.BRN" (the square and the arc part of the printing tests) and
// "<folder>/<shop>.TAF" with `plates` plates of length x width mm, material 3, 1.5 mm, each
// holding the square at (100, 100) and the arc part at (400, 100).
inline void WritePlates(const QString& folder, int shop, int plates, int length = 3000, int width = 1500)
{
    const QString part = folder + QStringLiteral("/%1.BRN").arg(shop);
    CPartFile parts;
    parts.Open(part);
    const auto square = Square(), arc = ArcPart();
    parts.WritePart(3, 1.5, View(square));
    parts.WritePart(3, 1.5, View(arc));
    parts.Close();
    CPlateFile writer;
    writer.Open(part);
    for (int i = 0; i < plates; ++i) {
        CPlateNfo plate;
        plate.m_nMaterial = 3;
        plate.m_dThickness = 1.5;
        plate.m_nLength = length;
        plate.m_nWidth = width;
        plate.m_Placements = {PLACEMENT{1, 100, 100, 0}, PLACEMENT{2, 400, 100, 0}};
        writer.WritePlate(plate, i);
    }
    writer.Close();
}

// A plate file as the nesting module writes it: directory 1-499, plate 1's header at record 500,
// an 'R' before each 'X'. One plate of length x width mm with part 1 placed at (x, y) turned by
// angle (radians).
inline QByteArray NestedPlateFile(float length, float width, float x, float y, float angle)
{
    QByteArray bytes(13 * 503, '\0');
    auto put = [&bytes](int index, const CCutRecord& r) { bytes.replace(index * 13, 13, r.Encode()); };
    put(0, CCutRecord('#', 1));
    put(1, CCutRecord('*', 500));
    put(500, CCutRecord(1, length, width, 1.5f));
    put(501, CCutRecord('R', 0, 0, angle));
    put(502, CCutRecord('X', x, y, 1));
    return bytes;
}

} // namespace viewerfixtures
