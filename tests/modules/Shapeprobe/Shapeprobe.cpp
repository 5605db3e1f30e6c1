// A part-shape module for the tests. Every call is appended to the machine setting
// [Shapeprobe] "Calls" as "<entry> <arguments>;". Answers: GetSize 1234 x 567 logical units;
// Draw adds a line on the layer from the origin by (p[2], p[3]) of the last SetParams;
// SetOption 99, n makes the entry n fail from then on (1 SetParams, 2 GetSize, 3 Draw,
// 4 SetOption, 0 none), with an error text from GetErrString.
#include "geometry/Shape.h"
#include "platform/Settings.h"

#include <QString>
#include <QStringList>

#define SHAPEPROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace shapeprobe {

int g_fail = 0;
double g_params[30] = {};
QString g_error;

void Log(const QString& entry)
{
    const QString calls = GetMachineString(QStringLiteral("Shapeprobe"), QStringLiteral("Calls"), QString());
    WriteMachineString(QStringLiteral("Shapeprobe"), QStringLiteral("Calls"), calls + entry + QLatin1Char(';'));
}

bool Fails(int entry, const char* name)
{
    if (g_fail != entry)
        return false;
    g_error = QStringLiteral("Shapeprobe refuses %1").arg(QLatin1String(name));
    return true;
}

} // namespace shapeprobe

using namespace shapeprobe;

SHAPEPROBE_EXPORT void InitModule()
{
    g_fail = 0;
    Log(QStringLiteral("InitModule"));
}

SHAPEPROBE_EXPORT void ExitModule()
{
    Log(QStringLiteral("ExitModule"));
}

SHAPEPROBE_EXPORT int SetParams(const double* p)
{
    QStringList values;
    for (int i = 0; i < 30; ++i) {
        g_params[i] = p[i];
        values << QString::number(p[i]);
    }
    Log(QStringLiteral("SetParams ") + values.join(QLatin1Char(',')));
    return Fails(1, "SetParams") ? 0 : 1;
}

SHAPEPROBE_EXPORT int GetSize(int piece, double* width, double* height)
{
    Log(QStringLiteral("GetSize %1").arg(piece));
    if (Fails(2, "GetSize"))
        return 0;
    *width = 1234;
    *height = 567;
    return 1;
}

SHAPEPROBE_EXPORT int Draw(int piece, int layer, double scale, CShape* shape, const XY* origin)
{
    Log(QStringLiteral("Draw %1,%2,%3,%4,%5").arg(piece).arg(layer).arg(scale).arg(origin->x).arg(origin->y));
    if (Fails(3, "Draw"))
        return 0;
    shape->AddLine(*origin, XY(origin->x + g_params[2], origin->y + g_params[3]), layer, 0);
    return 1;
}

SHAPEPROBE_EXPORT int SetOption(int option, double value)
{
    Log(QStringLiteral("SetOption %1,%2").arg(option).arg(value));
    if (option == 99) {
        g_fail = int(value);
        return 1;
    }
    return Fails(4, "SetOption") ? 0 : 1;
}

SHAPEPROBE_EXPORT void GetErrString(QString* text)
{
    *text = g_error;
}
