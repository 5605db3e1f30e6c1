#include "NestEngine.h"
#include "Libnest2dEngine.h"

namespace knest {

namespace {
EngineFactory& Slot()
{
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
