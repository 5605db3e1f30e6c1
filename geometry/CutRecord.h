// The 13-byte record of the cutting files: a code byte, then three IEEE single floats
// a, b and c, little-endian. Record n lies at byte n x 13.
#pragma once
#include <QByteArray>
#include <QtGlobal>

class CLEReader;
class CLEWriter;

struct CCutRecord {
    static constexpr int Size = 13;

    quint8 code = 0;
    float a = 0;
    float b = 0;
    float c = 0;

    CCutRecord() = default;
    CCutRecord(quint8 recordCode, float fa = 0, float fb = 0, float fc = 0) : code(recordCode), a(fa), b(fb), c(fc) {}

    void Clear() { *this = CCutRecord(); }
    bool operator==(const CCutRecord& o) const { return code == o.code && a == o.a && b == o.b && c == o.c; }

    void Write(CLEWriter& out) const;
    static CCutRecord Read(CLEReader& in);                 // throws CBinaryError on a short read
    QByteArray Encode() const;
    // The record at byte offset; false when fewer than 13 bytes are there (whole records only).
    static bool Decode(const QByteArray& bytes, qint64 offset, CCutRecord& out);
    // Encodes a run of records into one block.
    static QByteArray EncodeAll(const CCutRecord* records, int count);
};
