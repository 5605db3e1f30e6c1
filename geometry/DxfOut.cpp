// DXF group writer.
#include "geometry/DxfOut.h"
#include "platform/Codec1252.h"
#include "platform/Numbers.h"
#include <QIODevice>

CDxfOut::CDxfOut(QIODevice* device) : m_pDevice(device)
{
}

void CDxfOut::WriteLine(const QByteArray& bytes)
{
    if (!m_pDevice) {
        m_bOk = false;
        return;
    }
    QByteArray line = bytes;
    line.append("\r\n", 2);
    if (m_pDevice->write(line) != line.size())
        m_bOk = false;
}

void CDxfOut::WriteString(int code, const QString& value)
{
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    WriteLine(QByteArray::number(code));
    WriteLine(CCodec1252::Encode(flat));
}

void CDxfOut::WriteNumber(int code, double value)
{
    WriteLine(QByteArray::number(code));
    WriteLine(NumberToText(value, 2).toLatin1());
}

void CDxfOut::WriteInt(int code, int value)
{
    WriteLine(QByteArray::number(code));
    WriteLine(QByteArray::number(value));
}

void CDxfOut::BeginEntities()
{
    WriteString(0, QStringLiteral("SECTION"));
    WriteString(2, QStringLiteral("ENTITIES"));
}

void CDxfOut::EndEntitiesAndFile()
{
    WriteString(0, QStringLiteral("ENDSEC"));
    WriteString(0, QStringLiteral("EOF"));
}
