// Little-endian binary reading and writing over a QIODevice, for the system's binary files.
// A short read or failed write throws CBinaryError; nothing is ever read as a silent zero.
#pragma once
#include <QtGlobal>
#include <stdexcept>
#include <string>

class QIODevice;

class CBinaryError : public std::runtime_error {
public:
    explicit CBinaryError(const std::string& what) : std::runtime_error(what) {}
};

class CLEReader {
public:
    explicit CLEReader(QIODevice* dev);
    qint8 ReadI8();
    quint8 ReadU8();
    qint16 ReadI16();
    quint16 ReadU16();
    qint32 ReadI32();
    quint32 ReadU32();
    float ReadF32();
    double ReadF64();

private:
    void ReadBytes(unsigned char* buf, int n);
    QIODevice* m_pDev;
};

class CLEWriter {
public:
    explicit CLEWriter(QIODevice* dev);
    void WriteI8(qint8 v);
    void WriteU8(quint8 v);
    void WriteI16(qint16 v);
    void WriteU16(quint16 v);
    void WriteI32(qint32 v);
    void WriteU32(quint32 v);
    void WriteF32(float v);
    void WriteF64(double v);

private:
    void WriteBytes(const unsigned char* buf, int n);
    QIODevice* m_pDev;
};
