// Binding a part-shape module to a shapes script run.
#include "views/ShapeModule.h"
#include "platform/Language.h"
#include "script/ScriptError.h"
#include <array>

namespace {

using InitProc = void (*)();
using ExitProc = void (*)();
using SetParamsProc = int (*)(const double*);
using GetSizeProc = int (*)(int, double*, double*);
using DrawProc = int (*)(int, int, double, CShape*, const XY*);
using SetOptionProc = int (*)(int, double);
using ErrStringProc = void (*)(QString*);

} // namespace

// Going through Unload lets the module's ExitModule run before the library is released.
CShapeModule::~CShapeModule()
{
    Unload();
}

// A different name, ignoring case, unloads the current module first. An empty name keeps whatever
// module is loaded.
void CShapeModule::Load(const QString& name)
{
    if (IsLoaded() && m_sName.compare(name, Qt::CaseInsensitive) != 0)
        Unload();
    if (!name.isEmpty() && !IsLoaded()) {
        // The name comes from the catalogue: the module name rule keeps it in the program folder.
        if (!m_module.Load(name))
            throw CScriptError(QStringLiteral("Cannot load DLL: ") + name, -1, -1);
        m_sName = name;
    }
    // InitModule runs on each Load that ends with a module, also when it was loaded before. A
    // module without that entry is accepted.
    if (IsLoaded())
        if (auto init = m_module.ResolveAs<InitProc>("InitModule"))
            init();
}

void CShapeModule::Unload()
{
    // ExitModule has to be called while the library is still loaded, so this comes before
    // m_module.Unload.
    if (IsLoaded())
        if (auto exit = m_module.ResolveAs<ExitProc>("ExitModule"))
            exit();
    m_module.Unload();
    m_sName.clear();
}

// Returns an untyped address that the callers cast to the aliases above; nothing checks the
// signature, so an alias must match what the module exports.
void* CShapeModule::Require(const char* entry, const QString& noModule)
{
    if (!IsLoaded())
        throw CScriptError(noModule, -1, -1);
    void* proc = m_module.Resolve(entry);
    if (!proc)
        throw CScriptError(QStringLiteral("No procedure \"%1\" in %2").arg(QLatin1String(entry), m_sName), -1, -1);
    return proc;
}

QString CShapeModule::ErrorText(const QString& fallback)
{
    // The module writes straight into this QString, so it must use a compatible Qt. The fallback
    // serves only modules without this entry.
    if (auto err = m_module.ResolveAs<ErrStringProc>("GetErrString")) {
        QString text;
        err(&text);
        return text;
    }
    return fallback;
}

void CShapeModule::SetParams(int selector, const QVector<double>& scaledValues)
{
    // Require comes first, so a missing module is reported before a wrong number of values.
    auto set = reinterpret_cast<SetParamsProc>(Require("SetParams", QStringLiteral("No part library was loaded!")));
    // The module reads all 30; more than 29 values have no place.
    if (scaledValues.size() > MaxParams - 1)
        throw CScriptError(_str(60201), -1, -1);
    // Slot 0 is the selector and unused slots stay 0: selector 2 with values 5 and 7 gives 2, 5,
    // 7, 0 and so on.
    std::array<double, MaxParams> p{};
    p[0] = selector;
    for (int i = 0; i < scaledValues.size(); ++i)
        p[size_t(1 + i)] = scaledValues[i];
    // A result of 0 means failure, here and in the calls below.
    if (set(p.data()) == 0)
        throw CScriptError(ErrorText(QStringLiteral("Error in 'SetParams' in %1").arg(m_sName)), -1, -1);
}

void CShapeModule::GetSize(int piece, double& width, double& height)
{
    auto get = reinterpret_cast<GetSizeProc>(Require("GetSize", QStringLiteral("No library was loaded!")));
    // Locals take the result, so the caller's width and height stay unchanged when the call fails.
    double w = 0, h = 0;
    if (get(piece, &w, &h) == 0)
        throw CScriptError(ErrorText(QStringLiteral("GetSize failed for part %1 in %2").arg(piece).arg(m_sName)), -1, -1);
    width = w;
    height = h;
}

void CShapeModule::Draw(int piece, int layer, double scale, CShape* shape, const XY* origin)
{
    auto draw = reinterpret_cast<DrawProc>(Require("Draw", QStringLiteral("No library was loaded!")));
    if (draw(piece, layer, scale, shape, origin) == 0)
        throw CScriptError(ErrorText(QStringLiteral("Draw failed for part %1 in %2").arg(piece).arg(m_sName)), -1, -1);
}

void CShapeModule::SetOption(int option, double value)
{
    auto set = reinterpret_cast<SetOptionProc>(Require("SetOption", QStringLiteral("No library was loaded!")));
    if (set(option, value) == 0)
        throw CScriptError(ErrorText(QStringLiteral("SetOption failed in %1").arg(m_sName)), -1, -1);
}
