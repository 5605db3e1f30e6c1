// A part-shape module with no optional entry points and no error text: SetParams fails for a
// negative selector, Draw always fails; GetSize and SetOption are missing.
#include <QtGlobal>

struct XY;
class CShape;

#define SHAPEBARE_EXPORT extern "C" __attribute__((visibility("default")))

SHAPEBARE_EXPORT int SetParams(const double* p)
{
    return p[0] < 0 ? 0 : 1;
}

SHAPEBARE_EXPORT int Draw(int, int, double, CShape*, const XY*)
{
    return 0;
}
