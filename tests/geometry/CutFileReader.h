// A reader of the cutting files that follows the reader rules of docs/cutting-files.md to
// the letter; the tests read every file the writers produce with it.
#pragma once
#include "geometry/CutRecord.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVector>
#include <cmath>

namespace cutread {

inline bool Record(const QByteArray& file, qint64 index, CCutRecord& r)
{
    return index >= 0 && CCutRecord::Decode(file, index * CCutRecord::Size, r);
}

inline int Trunc(float v)
{
    return std::isfinite(v) && std::abs(v) < 2e9f ? int(v) : 0;
}

inline int Count(const QByteArray& file)
{
    CCutRecord r;
    return Record(file, 0, r) ? std::max(0, Trunc(r.a)) : 0;
}

struct KPart {
    int material = 0;
    float thickness = 0;
    int repeat = 1;
    QVector<CCutRecord> items;   // between the 'M'/'N' records and the 'E'
};

// Part n (1-based) of a part file.
inline bool ReadPart(const QByteArray& file, int n, KPart& part)
{
    const int count = Count(file);
    CCutRecord r;
    if (n < 1 || n > count || !Record(file, n, r))
        return false;
    const qint64 m = Trunc(r.a) - 1;   // the directory holds the record number + 1
    if (m <= count || !Record(file, m, r) || (r.code != 'M' && r.code != 'm'))
        return false;
    part = KPart();
    part.material = Trunc(r.a);
    part.thickness = r.b;
    qint64 i = m + 1;
    if (!Record(file, i, r))
        return false;
    if (r.code == 'N' || r.code == 'n') {
        part.repeat = Trunc(r.a);
        ++i;
    }
    for (;; ++i) {
        if (!Record(file, i, r))
            return false;   // ends before its 'E'
        if (r.code == 'E' || r.code == 'e')
            return true;
        part.items.append(r);
    }
}

struct KPlacement {
    float x = 0, y = 0;
    int part = 0;
    bool quarter = false;   // 'Y'
    bool turned = false;    // an 'R' came before it
    float angle = 0;        // the 'R' angle
};

struct KPlate {
    int placements = 0;     // the header byte, unsigned
    float length = 0, width = 0, thickness = 0;
    QVector<KPlacement> parts;
};

// Plate n (1-based) of a plate file, whatever record its data starts at.
inline bool ReadPlate(const QByteArray& file, int n, KPlate& plate)
{
    const int count = Count(file);
    CCutRecord r;
    if (n < 1 || n > count || !Record(file, n, r))
        return false;
    const qint64 h = Trunc(r.a);   // the directory holds the record number itself
    if (h <= count || !Record(file, h, r))
        return false;
    plate = KPlate();
    plate.placements = r.code;
    plate.length = r.a;
    plate.width = r.b;
    plate.thickness = r.c;
    bool pending = false;
    float angle = 0;
    for (qint64 i = h + 1; plate.parts.size() < plate.placements && Record(file, i, r); ++i) {
        if (r.code == 'R') {
            pending = true;
            angle = r.c;
            continue;
        }
        KPlacement p;
        p.x = r.a;
        p.y = r.b;
        p.part = Trunc(r.c);
        p.quarter = r.code == 'Y';
        p.turned = pending;
        p.angle = angle;
        pending = false;
        plate.parts.append(p);
    }
    return true;
}

// The temporary files beside target that a writer of it has open (a cutting file is under its
// own name only once it is whole).
inline QStringList TempFilesOf(const QString& target)
{
    const QFileInfo info(target);
    return QDir(info.absolutePath()).entryList({"." + info.fileName() + ".kestrin-*.part"}, QDir::Files | QDir::Hidden);
}

// What the one open writer of target has written so far; empty when there is not exactly one.
inline QByteArray WrittenSoFar(const QString& target)
{
    const QStringList temps = TempFilesOf(target);
    if (temps.size() != 1)
        return QByteArray();
    QFile f(QFileInfo(target).absolutePath() + '/' + temps.first());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace cutread
