// Cutting files for the printing tests, written by the production run's own writers, and
// record-level changes of them for the faults.
#pragma once
#include "geometry/CadItems.h"
#include "geometry/CuttingFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

namespace cutfixtures {

inline std::vector<const CCadItem*> View(const std::vector<std::unique_ptr<CCadItem>>& items)
{
    std::vector<const CCadItem*> out;
    for (const auto& i : items)
        out.push_back(i.get());
    return out;
}

// Part 1: a 100 mm square from the origin, torch.
inline std::vector<std::unique_ptr<CCadItem>> Square()
{
    std::vector<std::unique_ptr<CCadItem>> items;
    const XY c[4] = {XY(0, 0), XY(1000, 0), XY(1000, 1000), XY(0, 1000)};
    for (int i = 0; i < 4; ++i)
        items.push_back(std::make_unique<CCadLine>(c[i], c[(i + 1) % 4], TOOL_TORCH));
    return items;
}

// Part 2: a 150 x 50 mm outline with a quarter arc of 50 mm at its right end, a hole of 10 mm
// radius and the pen text "AB 12" (5 mm) inside.
inline std::vector<std::unique_ptr<CCadItem>> ArcPart()
{
    std::vector<std::unique_ptr<CCadItem>> items;
    items.push_back(std::make_unique<CCadLine>(XY(0, 0), XY(1000, 0), TOOL_TORCH));
    auto arc = std::make_unique<CCadArc>(XY(1000, 500), XY(1000, 0), XY(1500, 500));
    arc->m_nTool = TOOL_TORCH;
    items.push_back(std::move(arc));
    items.push_back(std::make_unique<CCadLine>(XY(1500, 500), XY(0, 500), TOOL_TORCH));
    items.push_back(std::make_unique<CCadLine>(XY(0, 500), XY(0, 0), TOOL_TORCH));
    auto circle = std::make_unique<CCadCircle>(XY(500, 250), 100);
    circle->m_nTool = TOOL_TORCH;
    items.push_back(std::move(circle));
    auto text = std::make_unique<CCadText>(XY(100, 100), 5, QStringLiteral("AB 12"), 0.0);
    text->m_nTool = TOOL_PEN;
    items.push_back(std::move(text));
    return items;
}

// "<folder>/<shop>.BRN" with parts 1 (square) and 2 (arc part), and "<folder>/<shop>.TAF" with
// one plate of 2000 x 1000 mm holding part 1 at (0, 0), part 2 at (200, 0) and part 1 turned at
// (500, 100).
inline void WriteRun(const QString& folder, int shop)
{
    const QString part = folder + QStringLiteral("/%1.BRN").arg(shop);
    CPartFile parts;
    parts.Open(part);
    const auto square = Square(), arc = ArcPart();
    parts.WritePart(3, 1.25, View(square));
    parts.WritePart(3, 1.25, View(arc));
    parts.Close();

    CPlateFile plates;
    plates.Open(part);
    CPlateNfo plate;
    plate.m_nMaterial = 3;
    plate.m_dThickness = 1.25;
    plate.m_nLength = 2000;
    plate.m_nWidth = 1000;
    plate.m_Placements = {PLACEMENT{1, 0, 0, 0}, PLACEMENT{2, 200, 0, 0}, PLACEMENT{1, 500, 100, 1}};
    plates.WritePlate(plate, 0);
    plates.Close();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Record index of a file replaced.
inline void PatchRecord(const QString& path, qint64 index, const CCutRecord& record)
{
    QByteArray bytes = ReadBytes(path);
    const QByteArray r = record.Encode();
    bytes.replace(int(index * CCutRecord::Size), CCutRecord::Size, r);
    WriteBytes(path, bytes);
}

inline QByteArray Records(std::initializer_list<CCutRecord> records)
{
    QByteArray out;
    for (const CCutRecord& r : records)
        out += r.Encode();
    return out;
}

} // namespace cutfixtures
