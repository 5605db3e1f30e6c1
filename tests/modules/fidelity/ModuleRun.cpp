// A shapes-script run of a part-shape module through the runner's module binding.
#include "ModuleRun.h"
#include "geometry/Points.h"
#include "script/ScriptError.h"

CModuleRun::CModuleRun(const QString& module)
{
    Answer([&] { m_module.Load(module); });
}

template <class Call> int CModuleRun::Answer(Call call)
{
    try {
        call();
        return 1;
    } catch (const CScriptError& e) {
        m_sError = e.GetErrorText();
        return 0;
    }
}

int CModuleRun::SetParams(const std::vector<double>& args)
{
    // As the script's setparams: every value times the factor, the first also as the selector.
    QVector<double> scaled;
    for (double v : args)
        scaled << v * kFactor;
    return Answer([&] { m_module.SetParams(args.empty() ? 0 : int(args[0]), scaled); });
}

int CModuleRun::SetOption(int option, double value)
{
    return Answer([&] { m_module.SetOption(option, value); });
}

int CModuleRun::GetSize(int piece, double& widthMm, double& heightMm)
{
    double w = 0, h = 0;
    const int ok = Answer([&] { m_module.GetSize(piece, w, h); });
    if (ok) {
        widthMm = w / kFactor;
        heightMm = h / kFactor;
    }
    return ok;
}

int CModuleRun::Draw(int piece, int layer, CShape& shape, const XY& pen)
{
    return Answer([&] { m_module.Draw(piece, layer, double(kFactor), &shape, &pen); });
}
