// Branchfold's module-wide state and its entry points.
#include "Branchfold.h"
#include "ShapeTypes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace branchfold {

// Keeps the current shape type, its parameters, options and last error in globals, and turns each
// call on a piece into work on a development surface. SetParams and SetOption only store values;
// GetSize and Draw look the piece up and rebuild the surfaces from those values each time. GetSize
// also leaves the pattern's placement on the surface, and Draw relies on it, so a piece is
// measured before it is drawn. Entry points that can fail return 0 and leave the reason in the
// error text.
int g_nShapeType = 0;
double g_dParams[kParams] = {};
double g_dOptions[kOptions] = {180, 0, 0, 0, 0, 0, 0, 0};
double g_dStepAngle = M_PI * (1.0 / 90);
double g_dSeamAngle = 0;
QString g_sErrorText;
CShape* g_pShape = nullptr;
int g_nLayer = 0;
XY g_ptOrigin;
CAllowances g_Allowances;

namespace {

// Returns 0 so that callers can pass the failure straight on. A later success does not clear the
// text, so it means something only after a 0.
int Fail(const QString& text)
{
    g_sErrorText = text;
    return 0;
}

int UnknownType()
{
    return Fail(QStringLiteral("Unknown shape type %1").arg(g_nShapeType));
}

int UnknownPiece(int piece)
{
    return Fail(QStringLiteral("Shape type %1 has no piece %2").arg(g_nShapeType).arg(piece));
}

int NoValue(int piece, double angle)
{
    return Fail(QStringLiteral("Piece %1 of shape type %2 has no real value at %3 degrees")
                    .arg(piece)
                    .arg(g_nShapeType)
                    .arg(angle * 180 / M_PI, 0, 'f', 1));
}

bool KnownType()
{
    return g_nShapeType >= 0 && g_nShapeType < kShapeTypes;
}

} // namespace

int TruncatedInt(double v)
{
    // The negated test also catches NaN, for which every comparison is false.
    if (!(std::fabs(v) < double(std::numeric_limits<int>::max())))
        return 0;
    return int(v);
}

void ResetModule()
{
    g_nShapeType = 0;
    std::memset(g_dParams, 0, sizeof g_dParams);
    InitModule();
    g_sErrorText.clear();
    g_pShape = nullptr;
    g_nLayer = 0;
    g_ptOrigin = XY();
    g_Allowances = CAllowances();
    ClearSurfaces();
}

int InitModule()
{
    for (double& option : g_dOptions)
        option = 0;
    g_dOptions[0] = 180;
    g_dStepAngle = M_PI * (1.0 / 90);
    g_dSeamAngle = 0;
    return 0;
}

void ExitModule()
{
    // The host lets go of the module, which stays loaded: the next part starts from the state
    // after loading. A second call is as harmless as the first.
    ResetModule();
}

int SetParams(const double* p)
{
    if (!p)
        return Fail(QStringLiteral("No parameters"));
    // The type is truncated toward zero, so 2.9 selects type 2. NaN or a huge value becomes -1,
    // which KnownType refuses.
    g_nShapeType = std::fabs(p[0]) < 1e9 ? int(p[0]) : -1;
    // Reads 28 values after the type, so the caller's array must hold at least 29.
    std::memcpy(g_dParams, p + 1, sizeof g_dParams);
    return 1;
}

int GetSize(int piece, double* width, double* height)
{
    // Only this failure zeroes the outputs; the later ones leave them untouched.
    if (!KnownType()) {
        if (width)
            *width = 0;
        if (height)
            *height = 0;
        return UnknownType();
    }
    const CPiece* p = FindPiece(g_nShapeType, piece);
    if (!p)
        return UnknownPiece(piece);
    if (p->cutout)
        return Fail(QStringLiteral("Piece %1 of shape type %2 is the cut-out of the main body and has no size of its own")
                        .arg(piece)
                        .arg(g_nShapeType));
    if (!SetupShapeType(g_nShapeType))
        return 0;
    double w = 0, h = 0, bad = 0;
    if (!p->surface->Extent(p->theta0, p->theta1, w, h, bad))
        return NoValue(piece, bad);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

int Draw(int piece, int layer, double /*scale*/, CShape* shape, const XY* origin)
{
    g_nLayer = layer;
    g_pShape = shape;
    g_ptOrigin = origin ? *origin : XY();
    if (!KnownType())
        return UnknownType();
    const CPiece* p = FindPiece(g_nShapeType, piece);
    if (!p)
        return UnknownPiece(piece);
    if (!shape)
        return Fail(QStringLiteral("No shape to draw into"));
    if (!SetupShapeType(g_nShapeType))
        return 0;
    // A cut-out uses the placement its main body's surface already has, including the origin added
    // when that body was drawn.
    if (p->cutout) {
        p->surface->DrawCutout(p->cutout);
        return 1;
    }
    double bad = 0;
    // Develop adds the origin to the stored placement, so a second Draw without GetSize in between
    // would shift the pattern twice.
    if (!p->surface->Develop(p->theta0, p->theta1, bad))
        return NoValue(piece, bad);
    return 1;
}

int SetOption(int option, double value)
{
    if (option < 0 || option >= kOptions)
        return Fail(QStringLiteral("There is no option %1").arg(option));
    // Zero or fewer steps never end a loop, a huge number floods the shape.
    if (option == 0 && !(value >= 1 && value <= kMaxSteps))
        return Fail(QStringLiteral("Option 0 takes 1 to %1 steps per turn, not %2").arg(kMaxSteps).arg(value));
    g_dOptions[option] = value;
    // 180 steps give 2 degrees per step.
    if (option == 0)
        g_dStepAngle = 2 * M_PI / value;
    else if (option == 4)
        g_dSeamAngle = value * M_PI * (1.0 / 180);
    return 1;
}

QString ErrorText()
{
    return g_sErrorText;
}

} // namespace branchfold
