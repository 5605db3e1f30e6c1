/*
 * Hands out nesting engines from one replaceable, process-wide factory.
 */
#include "NestEngine.h"
#include "TrueShapeEngine.h"

namespace knest {

namespace {
EngineFactory& Slot()
{
    // Built on first use, so static initialisers elsewhere can already set it.
    static EngineFactory factory;
    return factory;
}
} // namespace

void SetEngineFactory(EngineFactory factory) { Slot() = std::move(factory); }

std::unique_ptr<INestEngine> CreateEngine()
{
    if (Slot())
        return Slot()();
    return std::make_unique<CNestEngine>();
}

} // namespace knest
