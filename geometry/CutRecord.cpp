// The cutting-file record codec.
#include "geometry/CutRecord.h"
#include "platform/BinaryIO.h"
#include <QBuffer>
#include <QtEndian>

// Turns records into their bytes and back, singly through a stream or as a block packed in memory.
// Both ways keep the field order code, a, b, c, so a change to one has to be made in the other.
void CCutRecord::Write(CLEWriter& out) const
{
    out.WriteU8(code);
    out.WriteF32(a);
    out.WriteF32(b);
    out.WriteF32(c);
}

CCutRecord CCutRecord::Read(CLEReader& in)
{
    CCutRecord r;
    r.code = in.ReadU8();
    r.a = in.ReadF32();
    r.b = in.ReadF32();
    r.c = in.ReadF32();
    return r;
}

QByteArray CCutRecord::EncodeAll(const CCutRecord* records, int count)
{
    // The same bytes as Write: packed directly, because a run writes thousands of records.
    QByteArray bytes(qsizetype(count) * Size, Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    for (int i = 0; i < count; ++i, out += Size) {
        out[0] = records[i].code;
        qToLittleEndian(records[i].a, out + 1);
        qToLittleEndian(records[i].b, out + 5);
        qToLittleEndian(records[i].c, out + 9);
    }
    return bytes;
}

QByteArray CCutRecord::Encode() const
{
    return EncodeAll(this, 1);
}

bool CCutRecord::Decode(const QByteArray& bytes, qint64 offset, CCutRecord& out)
{
    // The last record may end exactly at the end of the data: in 26 bytes, offset 13 is accepted
    // and 14 refused, with out left as it was.
    if (offset < 0 || offset + Size > bytes.size())
        return false;
    QByteArray slice = bytes.mid(offset, Size);
    QBuffer buffer(&slice);
    buffer.open(QIODevice::ReadOnly);
    CLEReader in(&buffer);
    out = Read(in);
    return true;
}
