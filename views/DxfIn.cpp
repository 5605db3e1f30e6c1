// The DXF group reader and the section walk of the views' importers.
#include "views/DxfIn.h"
#include "platform/Codec1252.h"
#include "platform/Numbers.h"
#include <QIODevice>
#include <cmath>

namespace {

bool IsDrawnEntity(const QString& name)
{
    static const char* const kTypes[] = {"POINT", "LINE", "CIRCLE", "ARC", "TEXT", "POLYLINE", "VERTEX",
                                         "SEQEND", "TRACE", "SOLID"};
    for (const char* t : kTypes)
        if (name == QLatin1String(t))
            return true;
    return false;
}

} // namespace

qint64 CDxfGroupReader::ReadPiece()
{
    // A DXF line is short; a longer one is cut so that a damaged file cannot hold everything.
    // One buffer serves every line: a line's own allocation of that size cost a mapping of
    // memory each.
    const qint64 kLongest = 64 * 1024;
    if (m_buffer.size() != kLongest + 1)
        m_buffer.resize(kLongest + 1);
    return qMax<qint64>(0, m_file.readLine(m_buffer.data(), m_buffer.size()));
}

bool CDxfGroupReader::ReadLine(QString& line)
{
    line.clear();
    if (m_file.atEnd())
        return false;
    const qint64 length = ReadPiece();
    const QByteArray bytes(m_buffer.constData(), length);
    bool ended = length == 0 || bytes.endsWith('\n');
    while (!ended && !m_file.atEnd()) {
        // The rest of an over-long line is skipped.
        const qint64 rest = ReadPiece();
        ended = rest == 0 || m_buffer[rest - 1] == '\n';
    }
    int end = int(bytes.size());
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r' || bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
        --end;
    line = CCodec1252::Decode(bytes.left(end));
    return true;
}

bool CDxfGroupReader::Read(int& code, QString& value)
{
    code = -1;
    value.clear();
    QString line;
    if (!ReadLine(line) || line.isEmpty())
        return false;
    code = IntValue(line);
    ReadLine(value);
    return true;
}

void ReadDxf(QIODevice& file, CDxfEntitySink& sink)
{
    CDxfGroupReader reader(file);
    QString variable;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int code = -1;
    QString value;
    for (;;) {
        // Header phase: up to the next ENTITIES section.
        bool inSection = false;
        bool entities = false;
        while (reader.Read(code, value)) {
            if (code == 0) {
                if (value == QLatin1String("EOF"))
                    return;
                if (value == QLatin1String("SECTION"))
                    inSection = true;
                else if (value == QLatin1String("ENDSEC"))
                    inSection = false;
            } else if (code == 2 && inSection && value == QLatin1String("ENTITIES")) {
                entities = true;
                break;
            } else if (code == 9) {
                variable = value;
            } else if (code == 10 || code == 20) {
                if (variable == QLatin1String("$EXTMIN"))
                    (code == 10 ? minX : minY) = IntValue(value);
                else if (variable == QLatin1String("$EXTMAX"))
                    (code == 10 ? maxX : maxY) = IntValue(value);
            }
        }
        if (!entities)
            return;
        if (minX == 0 && minY == 0 && maxX == 0 && maxY == 0) {
            maxX = 3000;
            maxY = 1500;
        }
        sink.BeginEntities(minX, minY, maxX, maxY);

        // Entity phase: each entity is handed over when the next one begins.
        KDxfEntity entity;
        bool pending = false;
        bool sectionEnded = false;
        while (reader.Read(code, value)) {
            if (code == 0) {
                if (pending)
                    sink.Entity(entity);
                entity = KDxfEntity();
                pending = false;
                if (value == QLatin1String("EOF") || value == QLatin1String("ENDSEC")) {
                    sectionEnded = true;
                    break;
                }
                if (IsDrawnEntity(value)) {
                    entity.type = value;
                    pending = true;
                }
                continue;
            }
            if (!pending)
                continue;   // the groups of an entity that is not read
            if (code == 1)
                entity.text = value;
            else if (code >= 10 && code <= 18)
                entity.x[code - 10] = NumberValue(value);
            else if (code >= 20 && code <= 28)
                entity.y[code - 20] = NumberValue(value);
            else if (code >= 40 && code <= 48)
                entity.f[code - 40] = NumberValue(value);
            else if (code >= 50 && code <= 58)
                entity.angle[code - 50] = NumberValue(value) * M_PI / 180.0;
            else if (code >= 70 && code <= 78)
                entity.ints[code - 70] = IntValue(value);
            else
                sink.Group(code, value);
        }
        if (!sectionEnded)
            return;   // the file ended inside the section
    }
}
