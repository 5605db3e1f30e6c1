// Conifold.so's entry points, by the plain names the host's shapes script binds at run time.
// Conifold keeps no error text: the host words its failures itself.
#include "Conifold.h"

#define CONIFOLD_EXPORT extern "C" __attribute__((visibility("default")))

// The state after loading is set when the library is mapped, before the host binds anything.
__attribute__((constructor)) static void LoadConifold()
{
    conifold::ResetModule();
}

CONIFOLD_EXPORT int SetParams(const double* p)
{
    return conifold::SetParams(p);
}

CONIFOLD_EXPORT int GetSize(int piece, double* width, double* height)
{
    return conifold::GetSize(piece, width, height);
}

CONIFOLD_EXPORT int Draw(int piece, int layer, double scale, CShape* shape, const XY* origin)
{
    return conifold::Draw(piece, layer, scale, shape, origin);
}

CONIFOLD_EXPORT int SetOption(int option, double value)
{
    return conifold::SetOption(option, value);
}

CONIFOLD_EXPORT void ExitModule()
{
    conifold::ExitModule();
}
