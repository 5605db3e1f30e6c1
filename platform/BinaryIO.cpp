/*
 * Turns integers and floating-point values into little-endian bytes on a QIODevice and back,
 * whatever the byte order of the machine. Each typed call ends in ReadBytes or WriteBytes, which
 * alone touch the device and throw CBinaryError when it gives or takes too few bytes. Signed types
 * go through the unsigned method of the same width. The device's position is the only progress
 * kept, so values must be read in the order and width they were written.
 */
#include "platform/BinaryIO.h"

#include <QIODevice>
#include <cstring>

CLEReader::CLEReader(QIODevice* dev)
    : m_pDev(dev)
{
}

void CLEReader::ReadBytes(unsigned char* buf, int n)
{
    // A device may deliver less than asked, so reading goes on until n bytes are there; 0 or -1
    // from read ends it. A null device skips the loop and fails below with 0 bytes read.
    int got = 0;
    while (m_pDev && got < n) {
        const qint64 r = m_pDev->read(reinterpret_cast<char*>(buf) + got, n - got);
        if (r <= 0)
            break;
        got += int(r);
    }
    if (got < n)
        throw CBinaryError("short read: " + std::to_string(n) + " bytes expected, " + std::to_string(got) + " read");
}

qint8 CLEReader::ReadI8() { return qint8(ReadU8()); }

quint8 CLEReader::ReadU8()
{
    unsigned char b[1];
    ReadBytes(b, 1);
    return b[0];
}

qint16 CLEReader::ReadI16() { return qint16(ReadU16()); }

quint16 CLEReader::ReadU16()
{
    unsigned char b[2];
    ReadBytes(b, 2);
    return quint16(b[0] | (b[1] << 8));
}

qint32 CLEReader::ReadI32() { return qint32(ReadU32()); }

quint32 CLEReader::ReadU32()
{
    unsigned char b[4];
    ReadBytes(b, 4);
    // Each byte is widened before its shift, so that a top byte of 0x80 or more doesn't run into
    // the sign bit of an int. Bytes 78 56 34 12 give 0x12345678.
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

float CLEReader::ReadF32()
{
    const quint32 bits = ReadU32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double CLEReader::ReadF64()
{
    unsigned char b[8];
    ReadBytes(b, 8);
    quint64 bits = 0;
    // Runs from the last byte down, so b[0] ends in the lowest eight bits.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

CLEWriter::CLEWriter(QIODevice* dev)
    : m_pDev(dev)
{
}

void CLEWriter::WriteBytes(const unsigned char* buf, int n)
{
    // A partial write counts as a failure too; the bytes already taken are not withdrawn.
    if (!m_pDev || m_pDev->write(reinterpret_cast<const char*>(buf), n) != n)
        throw CBinaryError("write failed");
}

void CLEWriter::WriteI8(qint8 v) { WriteU8(quint8(v)); }

void CLEWriter::WriteU8(quint8 v)
{
    WriteBytes(&v, 1);
}

void CLEWriter::WriteI16(qint16 v) { WriteU16(quint16(v)); }

void CLEWriter::WriteU16(quint16 v)
{
    const unsigned char b[2] = { static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8) };
    WriteBytes(b, 2);
}

void CLEWriter::WriteI32(qint32 v) { WriteU32(quint32(v)); }

void CLEWriter::WriteU32(quint32 v)
{
    const unsigned char b[4] = { static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
                                 static_cast<unsigned char>((v >> 16) & 0xFF), static_cast<unsigned char>(v >> 24) };
    WriteBytes(b, 4);
}

void CLEWriter::WriteF32(float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32(bits);
}

void CLEWriter::WriteF64(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
    WriteBytes(b, 8);
}
