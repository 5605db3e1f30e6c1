// Installing the part drawings' engines where the catalogue and the production run find them.
#include "views/ViewServices.h"
#include "catalog/Catalog.h"
#include "views/Draw2D.h"
#include "views/ScriptShapeGenerator.h"

namespace {

CScriptShapeGenerator& ProgramGenerator()
{
    static CScriptShapeGenerator generator;
    return generator;
}

} // namespace

void InstallDraw2DEngine()
{
    SetDraw2DFactory([] { return std::make_unique<CDraw2D>(); });
}

void InstallViewServices()
{
    InstallDraw2DEngine();
    SetShapeGenerator(&ProgramGenerator());
}

void RemoveViewServices()
{
    SetDraw2DFactory(Draw2DFactory());
    if (GetShapeGenerator() == &ProgramGenerator())
        SetShapeGenerator(nullptr);
}
