// Code page 850, the OEM character set of DOS programs and of dBASE tables and text files
// marked "OEM". The upper 128 bytes through a table of our own; the lower half is ASCII.
#pragma once
#include <QByteArray>
#include <QString>

class CCodec850 {
public:
    static QString Decode(const QByteArray& bytes);
    // Characters outside the set become '?'; their number is added to *replaced.
    static QByteArray Encode(const QString& text, int* replaced = nullptr);
};
