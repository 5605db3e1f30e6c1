// A shapes-script run of a part-shape module, called directly.
#include "DirectShapesRun.h"
#include "geometry/Points.h"
#include <array>

// Holds one loaded module for the length of a run and turns script values into the raw arguments
// its exports take. Each call looks its export up by name and answers 0 when there is none, so a
// caller checks one result for both a missing export and a failed call.
class CShape;

namespace {

using InitProc = int (*)();
using ExitProc = void (*)();
using SetParamsProc = int (*)(const double*);
using GetSizeProc = int (*)(int, double*, double*);
using DrawProc = int (*)(int, int, double, CShape*, const XY*);
using SetOptionProc = int (*)(int, double);
using ErrStringProc = QString* (*)(QString*);

} // namespace

CDirectShapesRun::CDirectShapesRun(const QString& module)
{
    if (m_Module.Load(module))
        if (auto init = m_Module.ResolveAs<InitProc>("InitModule"))
            init();
}

CDirectShapesRun::~CDirectShapesRun()
{
    // ExitModule is code inside the library, so it has to run before Unload.
    if (m_Module.IsLoaded())
        if (auto exit = m_Module.ResolveAs<ExitProc>("ExitModule"))
            exit();
    m_Module.Unload();
}

int CDirectShapesRun::SetParams(const std::vector<double>& args)
{
    auto set = m_Module.ResolveAs<SetParamsProc>("SetParams");
    if (!set || args.size() > size_t(kMaxArguments))
        return 0;
    std::array<double, 30> p{};
    if (!args.empty())
        p[0] = double(int(args[0]));
    // The selector is passed twice: {4, 400} gives p[0] = 4, p[1] = 40 and p[2] = 4000. Angles are
    // scaled too, so 45 degrees arrives as 450.
    for (size_t i = 0; i < args.size(); ++i)
        p[1 + i] = args[i] * kFactor;
    return set(p.data());
}

int CDirectShapesRun::SetOption(int option, double value)
{
    auto set = m_Module.ResolveAs<SetOptionProc>("SetOption");
    return set ? set(option, value) : 0;
}

int CDirectShapesRun::GetSize(int piece, double& widthMm, double& heightMm)
{
    auto size = m_Module.ResolveAs<GetSizeProc>("GetSize");
    // Local results keep the caller's values untouched when the call fails.
    double w = 0, h = 0;
    const int ok = size ? size(piece, &w, &h) : 0;
    if (ok) {
        widthMm = w / kFactor;
        heightMm = h / kFactor;
    }
    return ok;
}

int CDirectShapesRun::Draw(int piece, int layer, CShape& shape, const XY& pen)
{
    auto draw = m_Module.ResolveAs<DrawProc>("Draw");
    return draw ? draw(piece, layer, double(kFactor), &shape, &pen) : 0;
}

QString CDirectShapesRun::ErrorText()
{
    QString text;
    if (auto err = m_Module.ResolveAs<ErrStringProc>("GetErrString"))
        err(&text);
    return text;
}
