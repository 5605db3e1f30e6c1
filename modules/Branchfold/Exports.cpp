// Branchfold.so's entry points, by the plain names the host's shapes script binds at run time.
#include "Branchfold.h"
#include <QString>

#define BRANCHFOLD_EXPORT extern "C" __attribute__((visibility("default")))

// The state after loading is set when the library is mapped, before the host binds anything.
__attribute__((constructor)) static void LoadBranchfold()
{
    branchfold::ResetModule();
}

BRANCHFOLD_EXPORT int InitModule()
{
    return branchfold::InitModule();
}

BRANCHFOLD_EXPORT void ExitModule()
{
    branchfold::ExitModule();
}

BRANCHFOLD_EXPORT int SetParams(const double* p)
{
    return branchfold::SetParams(p);
}

BRANCHFOLD_EXPORT int GetSize(int piece, double* width, double* height)
{
    return branchfold::GetSize(piece, width, height);
}

BRANCHFOLD_EXPORT int Draw(int piece, int layer, double scale, CShape* shape, const XY* origin)
{
    return branchfold::Draw(piece, layer, scale, shape, origin);
}

BRANCHFOLD_EXPORT int SetOption(int option, double value)
{
    return branchfold::SetOption(option, value);
}

// Copies the last error into *text and hands the same text back.
BRANCHFOLD_EXPORT QString* GetErrString(QString* text)
{
    if (text)
        *text = branchfold::ErrorText();
    return text;
}
