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
    // Two decimals where they hold the value; more where they do not, so that an arc's end,
    // found from its centre, radius and angle, meets the line beside it within a micrometre
    // also on a radius of metres.
    QByteArray text = NumberToText(value, kMaxDecimals).toLatin1();
    const int point = text.indexOf('.');
    if (point >= 0) {
        int end = text.size();
        while (end > point + 3 && text[end - 1] == '0')
            --end;
        text.truncate(end);
    }
    WriteLine(QByteArray::number(code));
    WriteLine(text);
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
