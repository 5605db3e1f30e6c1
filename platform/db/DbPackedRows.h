// Rows as the engine gives them, packed into one buffer: what record sets keep of a snapshot, and
// what CDbConnection::SelectEach hands its reader one row at a time. A value is typed (a variant
// of its column's kind) only when it is read, so many rows cost their bytes and no more.
#pragma once
#include "platform/db/DbTypes.h"
#include <QByteArray>
#include <QVariant>
#include <QVector>
#include <cstring>

// One value of a packed row (below), pointing into the row's bytes.
struct CDbPackedRowValue {
    enum Tag : char { Null, Integer, Real, Text, Blob };
    Tag tag = Null;
    qint64 i = 0;
    double d = 0;
    const char* bytes = nullptr;   // text as UTF-8, or the bytes of a blob
    int size = 0;
};

// The value typed by its column's kind, as DbTypedValue types the engine's value.
QVariant DbTypedValue(const CDbPackedRowValue& value, EDbFieldKind kind);

// Rows kept compact, for record sets that hold many of them: each value is a tag byte followed
// by 8 bytes (integer, double) or a 4-byte length and the bytes (text as UTF-8, blobs).
class CDbPackedRows {
public:
    using Tag = CDbPackedRowValue::Tag;
    static constexpr Tag Null = CDbPackedRowValue::Null;
    static constexpr Tag Integer = CDbPackedRowValue::Integer;
    static constexpr Tag Real = CDbPackedRowValue::Real;
    static constexpr Tag Text = CDbPackedRowValue::Text;
    static constexpr Tag Blob = CDbPackedRowValue::Blob;
    using CValue = CDbPackedRowValue;
    // Reads one row's values in column order.
    class CCursor {
    public:
        explicit CCursor(const char* p) : m_p(p) {}
        CValue Next()
        {
            CValue v;
            v.tag = Tag(*m_p++);
            switch (v.tag) {
            case Integer: memcpy(&v.i, m_p, 8); m_p += 8; break;
            case Real: memcpy(&v.d, m_p, 8); m_p += 8; break;
            case Text:
            case Blob:
                memcpy(&v.size, m_p, 4);
                v.bytes = m_p + 4;
                m_p += 4 + v.size;
                break;
            case Null: break;
            }
            return v;
        }

    private:
        const char* m_p;
    };

    int Count() const { return int(m_offsets.size()); }
    // The bytes the rows' values take.
    qint64 Size() const { return m_data.size(); }
    bool IsEmpty() const { return m_offsets.isEmpty(); }
    void Clear()
    {
        m_data.clear();
        m_offsets.clear();
    }
    // Empties the rows but keeps the buffer, for the next row of a reader that takes one at a time.
    void Reuse()
    {
        m_data.resize(0);
        m_offsets.resize(0);
    }
    CCursor Row(int row) const { return CCursor(m_data.constData() + m_offsets[row]); }
    void Remove(int row) { m_offsets.remove(row); }   // its bytes stay until Clear

    void BeginRow() { m_offsets.append(m_data.size()); }
    void AddNull() { *Grow(1) = char(Null); }
    void AddInteger(qint64 v) { AddFixed(Integer, &v); }
    void AddReal(double v) { AddFixed(Real, &v); }
    void AddBytes(Tag tag, const char* p, int size)
    {
        char* out = Grow(5 + qsizetype(size));
        *out = char(tag);
        memcpy(out + 1, &size, 4);
        if (size > 0)
            memcpy(out + 5, p, size_t(size));
    }

private:
    void AddFixed(Tag tag, const void* p)
    {
        char* out = Grow(9);
        *out = char(tag);
        memcpy(out + 1, p, 8);
    }
    // Room for `n` more bytes at the end; the buffer doubles, so adding stays cheap.
    char* Grow(qsizetype n)
    {
        const qsizetype at = m_data.size();
        if (at + n > m_data.capacity())
            m_data.reserve(qMax<qsizetype>(2 * m_data.capacity(), qMax<qsizetype>(at + n, 4096)));
        m_data.resize(at + n);
        return m_data.data() + at;
    }

    QByteArray m_data;
    QVector<qsizetype> m_offsets;
};
