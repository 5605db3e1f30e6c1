// The recording shape: the cutting shape's four drawing operations, recorded per shape.
#include "RecordingShape.h"
#include <map>

namespace {

// The records are kept beside the shapes, keyed by address, because CShape is declared in the
// geometry header and has no member for them. The local static is created on first use, so a shape
// may be used at any time.
std::map<const CShape*, std::vector<CShapeCall>>& Records()
{
    static std::map<const CShape*, std::vector<CShapeCall>> records;
    return records;
}

void Record(const CShape* shape, const CShapeCall& call)
{
    Records()[shape].push_back(call);
}

} // namespace

CShape::CShape() = default;

CShape::~CShape()
{
    // Without this, a later shape at the same address would begin with the calls of the old one.
    Records().erase(this);
}

void CShape::AddLine(XY from, XY to, int layer, int frame)
{
    CShapeCall c;
    c.kind = CShapeCall::AddLine;
    c.from = from;
    c.to = to;
    c.layer = layer;
    c.frame = frame;
    Record(this, c);
}

void CShape::SetSeam(long offset, int length)
{
    CShapeCall c;
    c.kind = CShapeCall::SetSeam;
    // The seam's offset goes into `width` and its length into `extension`; the signature shows the
    // first and expects 0 in the second.
    c.width = offset;
    c.extension = length;
    Record(this, c);
}

void CShape::MakeNotch(int depth, int width)
{
    CShapeCall c;
    c.kind = CShapeCall::MakeNotch;
    // The notch's depth is kept as `size` and its width as `variant`, not in the field called
    // width.
    c.size = depth;
    c.variant = width;
    Record(this, c);
}

void CShape::SetNotchMode(NOTCH_MODE mode)
{
    CShapeCall c;
    c.kind = CShapeCall::SetNotchMode;
    c.mode = int(mode);
    Record(this, c);
}

const std::vector<CShapeCall>& CRecordingShape::Calls() const
{
    // A shape without calls gets an empty record here, so the reference is valid; it lasts until
    // the shape is destroyed.
    return Records()[&m_Shape];
}

std::vector<CShapeCall> CRecordingShape::Lines() const
{
    std::vector<CShapeCall> lines;
    for (const CShapeCall& c : Calls())
        if (c.kind == CShapeCall::AddLine)
            lines.push_back(c);
    return lines;
}

std::vector<CShapeCall> CRecordingShape::Lines(int layer) const
{
    std::vector<CShapeCall> lines;
    for (const CShapeCall& c : Calls())
        if (c.kind == CShapeCall::AddLine && c.layer == layer)
            lines.push_back(c);
    return lines;
}

// Two contour lines, one on layer 5 and a seam of offset 10 give "L2 P1 S10".
QString CRecordingShape::Signature(int contourLayer) const
{
    QStringList parts;
    QChar runKind;
    int run = 0;
    // Writes the pending run of lines, if there is one, and starts a new count.
    auto flush = [&] {
        if (run > 0)
            parts << QStringLiteral("%1%2").arg(runKind).arg(run);
        run = 0;
    };
    for (const CShapeCall& c : Calls()) {
        if (c.kind == CShapeCall::AddLine) {
            // The contour layer is tested first, so with contourLayer 5 those lines show as L, not
            // P.
            const QChar kind = c.frame != 0 ? QLatin1Char('?')
                : c.layer == contourLayer ? QLatin1Char('L')
                : c.layer == 5            ? QLatin1Char('P')
                                          : QLatin1Char('?');
            // Unexpected lines form runs as well: three in a row show as "?3".
            if (run > 0 && kind != runKind)
                flush();
            runKind = kind;
            ++run;
            continue;
        }
        flush();
        switch (c.kind) {
        case CShapeCall::SetSeam:
            parts << (c.extension ? QStringLiteral("?") : QStringLiteral("S%1").arg(c.width));
            break;
        case CShapeCall::MakeNotch:
            parts << (c.variant ? QStringLiteral("?") : QStringLiteral("N%1").arg(c.size));
            break;
        case CShapeCall::SetNotchMode:
            parts << QStringLiteral("M%1").arg(c.mode);
            break;
        default:
            break;
        }
    }
    // A record that ends in lines still has its last run pending.
    flush();
    return parts.join(QLatin1Char(' '));
}

void CRecordingShape::Clear()
{
    Records()[&m_Shape].clear();
}
