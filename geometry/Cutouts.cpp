// Cutout records, their text form and their outlines in a cutting shape.
#include "geometry/Cutouts.h"
#include "geometry/Shape.h"
#include "platform/Language.h"
#include "script/Eval.h"
#include "platform/Tokenizer.h"
#include <algorithm>
#include <cmath>

namespace {

bool SamePiece(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A ',' outside brackets and quotes, or any ';' or ':', would cut the entry apart.
bool BreaksTextForm(const QString& expression)
{
    // Bracket depth tells an argument comma from a separator: "max(a,b)" passes because its comma
    // stands at depth 1, while "a,b" is refused.
    int depth = 0;
    QChar quote;
    for (QChar c : expression) {
        // Tested before the quotes, because SetText splits at ';' and looks for ':' without regard
        // to quoting.
        if (c == u';' || c == u':')
            return true;
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u'(' || c == u'[' || c == u'{')
            ++depth;
        else if ((c == u')' || c == u']' || c == u'}') && depth > 0)
            --depth;
        else if (c == u',' && depth == 0)
            return true;
    }
    return false;
}

} // namespace

CCutout::CCutout(const QString& text)
{
    if (text.isEmpty())
        return;
    // Token 0 is the piece, 1 the type and 2 to 5 the expressions. Missing tokens come back empty
    // and replace the default "0", so IsComplete refuses a short entry.
    const QStringList tokens = CTokenizer::SplitData(text, QStringLiteral(":,;"), false);
    m_sPiece = tokens.value(0).trimmed();
    m_nType = tokens.value(1).trimmed().toInt();
    for (int i = 0; i < 4; ++i)
        m_sExpr[i] = tokens.value(2 + i).trimmed();
}

bool CCutout::IsComplete() const
{
    // The type is not checked here; an unknown one is reported by DrawCutout when the cutout is
    // drawn.
    if (m_sPiece.isEmpty() || m_sPiece.contains(u':') || m_sPiece.contains(u',') || m_sPiece.contains(u';'))
        return false;
    for (const QString& e : m_sExpr)
        if (e.trimmed().isEmpty() || BreaksTextForm(e))
            return false;
    return true;
}

CCutoutList::~CCutoutList() = default;

bool CCutoutList::Add(std::unique_ptr<CCutout> cutout)
{
    if (!cutout || !cutout->IsComplete())
        return false;
    // Read before the move, which leaves the pointer null. A script-made record is added too, yet
    // the result is false for it.
    const bool kept = cutout->m_bKept;
    m_Cutouts.push_back(std::move(cutout));
    if (kept)
        m_bModified = true;
    return kept;
}

bool CCutoutList::RemoveAll(bool notKeptOnly)
{
    if (!notKeptOnly) {
        m_Cutouts.clear();
        m_bModified = true;
        return m_bModified;
    }
    // Script-made records are not part of the text form, so dropping them leaves the modified flag
    // alone. erase returns the next position, hence no extra step after it.
    for (auto it = m_Cutouts.begin(); it != m_Cutouts.end();)
        it = (*it)->m_bKept ? it + 1 : m_Cutouts.erase(it);
    return m_bModified;
}

bool CCutoutList::Remove(const CCutout* record)
{
    // Found by address, not by content, so of two equal cutouts the right one goes. The caller's
    // pointer is dangling once this returns true.
    for (auto it = m_Cutouts.begin(); it != m_Cutouts.end(); ++it)
        if (it->get() == record) {
            m_Cutouts.erase(it);
            m_bModified = true;
            return true;
        }
    return false;
}

bool CCutoutList::SetText(const QString& text, int rowId, bool append)
{
    if (!append) {
        // A load always belongs to the row it names, also to none: the list of the row before
        // must never be stored into another.
        m_Cutouts.clear();
        m_nRowID = std::max(rowId, 0);
        m_bModified = false;
        if (rowId < 1)
            return false;
    } else if (m_nRowID < 1) {
        // Appending ignores rowId and needs a row from an earlier load.
        return false;
    }
    if (!text.isEmpty()) {
        // The closing ';' leaves an empty last entry, which Add drops as incomplete. In
        // "A:0,0,0,50,30;1,20,20,10,10" the second entry has no name and takes over A.
        const QStringList entries = (text.endsWith(u';') ? text : text + u';').split(u';');
        QString piece;
        for (QString entry : entries) {
            const int colon = entry.indexOf(u':');
            if (colon >= 0) {
                piece = entry.left(colon).trimmed();
                entry = entry.mid(colon + 1);
            }
            Add(std::make_unique<CCutout>(piece + u':' + entry));
        }
    }
    // Overrides what Add set for each kept record: a freshly loaded list equals its row, an
    // appended one differs from it.
    m_bModified = append;
    return true;
}

QString CCutoutList::BuildText(const QString& piece) const
{
    QString out;
    const CCutout* previous = nullptr;
    for (const auto& c : m_Cutouts) {
        if (!c->m_bKept || !c->IsComplete())
            continue;
        // The four expressions go in with one arg call, so a "%2" inside an expression is not
        // taken for a placeholder.
        QString entry = QStringLiteral("%1,%2,%3,%4,%5;").arg(c->m_nType).arg(c->m_sExpr[0], c->m_sExpr[1],
                                                                               c->m_sExpr[2], c->m_sExpr[3]);
        if (!previous || !SamePiece(previous->m_sPiece, c->m_sPiece))
            entry = c->m_sPiece + u':' + entry;
        // Follows skipped pieces too. With records A, B, A and the filter A, both A entries carry
        // their name; for A, A only the first does.
        previous = c.get();
        if (piece.isEmpty() || SamePiece(piece, c->m_sPiece))
            out += entry;
    }
    return out;
}

int CCutoutList::GetText(QString& out, const QString& piece)
{
    out = BuildText(piece);
    m_bModified = false;
    return m_nRowID;
}

void CCutoutList::Edit(const QString& text)
{
    // Unchanged text must not reload the list, since that would drop the script-made records and
    // mark the row as modified.
    if (text == BuildText(QString()))
        return;
    SetText(text, m_nRowID);
    // Set after SetText, whose load clears the flag.
    m_bModified = true;
}

QString CCutoutList::CopyText(const QString& piece) const
{
    return BuildText(piece);
}

bool CCutoutList::PasteText(const QString& text, const QString& shownPiece)
{
    // Only the name before the first ':' is exchanged: "A:0,0,0,5,5;" pasted on B becomes
    // "B:0,0,0,5,5;". Text without a name in front is refused.
    const int colon = text.indexOf(u':');
    if (colon < 1)
        return false;
    return SetText(shownPiece + text.mid(colon), -1, true);
}

bool CCutoutList::HasCutouts(const QString& piece) const
{
    // A list without a row reports no cutouts, even if it holds records; CountCutouts makes no
    // such check.
    if (m_nRowID <= 0)
        return false;
    for (const auto& c : m_Cutouts)
        if (SamePiece(c->m_sPiece, piece))
            return true;
    return false;
}

int CCutoutList::CountCutouts(const QString& piece) const
{
    if (piece.isEmpty())
        return GetSize();
    int n = 0;
    for (const auto& c : m_Cutouts)
        n += SamePiece(c->m_sPiece, piece) ? 1 : 0;
    return n;
}

bool CCutoutList::GetRecord(int index, int& type, QString& shapeName, double& size1, double& size2) const
{
    if (index < 0 || index >= GetSize())
        return false;
    const CCutout& c = *m_Cutouts[size_t(index)];
    type = c.m_nType;
    shapeName = c.m_sPiece;
    // The sizes come from the last DrawCutout of the record and are 0 until then, so Generate has
    // to run first.
    size1 = c.m_dWidth;
    size2 = c.m_dHeight;
    return true;
}

void CCutoutList::Generate(CShape& shape, int layer, int x0, int y0, double scale, CEval& eval)
{
    // Cutouts drawn before a failing one stay in the shape; the exception ends the loop without
    // undoing them.
    for (const auto& c : m_Cutouts) {
        if (!SamePiece(c->m_sPiece, shape.GetShapeName()))
            continue;
        try {
            DrawCutout(shape, layer, *c, x0, y0, scale, eval);
        } catch (const CScriptError& e) {
            throw CScriptError(QStringLiteral("Bad cutout parameter: ") + e.GetErrorText(), -1, -1);
        }
        shape.m_bHasCutouts = true;
    }
}

void CCutoutList::DrawCutout(CShape& shape, int layer, CCutout& cut, int x0, int y0, double scale, CEval& eval)
{
    double v[4];
    for (int i = 0; i < 4; ++i)
        eval.Evaluate(cut.m_sExpr[i], v[i]);
    double a = v[0], b = v[1], c = v[2], d = v[3];
    // Stored before scaling and before the zero check, so GetRecord gives unscaled sizes whatever
    // scale the view uses.
    cut.m_dWidth = std::abs(c);
    cut.m_dHeight = std::abs(d);
    int type = cut.m_nType;
    // A size of 0 would give items of no length.
    const bool zero = type == CUTOUT_ROUND ? c == 0 : type == CUTOUT_LINE ? (c == 0 && d == 0) : (c == 0 || d == 0);
    // A round hole needs only its width, and a line needs one of the two. The range test lets an
    // unknown type through to the switch, which names it in its error.
    if (type >= CUTOUT_RECTANGLE && type <= CUTOUT_LINE && zero)
        throw CScriptError(_str(60206));
    a *= scale;
    b *= scale;
    c *= scale;
    d *= scale;
    const double X = x0 + a, Y = y0 + b;
    auto line = [&](double x1, double y1, double x2, double y2) { shape.AddLine(XY(x1, y1), XY(x2, y2), layer, 0); };
    auto arc = [&](double cx, double cy, double sx, double sy, double ex, double ey) {
        shape.AddArc(XY(cx, cy), XY(sx, sy), XY(ex, ey), layer);
    };
    if (type == CUTOUT_ROUND) {
        // The width is the diameter, after scaling. A width of 600 gives r = 300 and one arc whose
        // start and end coincide; 1200 gives r = 600 and goes on as an ellipse with equal axes.
        const double r = c / 2;
        if (std::abs(r) <= 500) {
            arc(X, Y, X - r, Y, X - r, Y);
            return;
        }
        type = CUTOUT_ELLIPSE;   // a large hole is cut as a polygon
        d = c;
    }
    switch (type) {
    case CUTOUT_RECTANGLE: {
        // A negative x offset turns the width round: a = -100 and c = 50 run from X to X - 50. The
        // height keeps its own sign.
        const double W = a >= 0 ? c : -c;
        line(X, Y, X + W, Y);
        line(X + W, Y, X + W, Y + d);
        line(X + W, Y + d, X, Y + d);
        line(X, Y + d, X, Y);
        break;
    }
    case CUTOUT_SLOT: {
        const double W = std::abs(c), H = std::abs(d);
        // Unlike the rectangle, a slot ignores the signs of its sizes: it always extends from Y
        // towards larger y, and a negative x offset makes X its right edge.
        const double XR = a >= 0 ? X + W : X, YB = Y;
        if (W >= H) {
            // Each round end is two quarter arcs. With X = 100, W = 60 and H = 20, XR is 160 and R
            // is 10: the straight sides run between 110 and 150, and the arcs centre on those two
            // x values at YB + 10.
            const double R = H / 2;
            const double clx = XR - W + R, cly = YB + R, crx = XR - R, cry = YB + R;
            line(XR - R, YB, XR - W + R, YB);
            arc(clx, cly, XR - W + R, YB, XR - W, YB + R);
            arc(clx, cly, XR - W, YB + R, XR - W + R, YB + H);
            line(XR - W + R, YB + H, XR - R, YB + H);
            arc(crx, cry, XR - R, YB + H, XR, YB + R);
            arc(crx, cry, XR, YB + R, XR - R, YB);
        } else {
            // The upright slot has its arcs at top and bottom and is traced in the same turning
            // direction as the lying one.
            const double R = W / 2;
            const double ctx = XR - R, cty = YB + H - R, cbx = XR - R, cby = YB + R;
            line(XR - W, YB + R, XR - W, YB + H - R);
            arc(ctx, cty, XR - W, YB + H - R, XR - R, YB + H);
            arc(ctx, cty, XR - R, YB + H, XR, YB + H - R);
            line(XR, YB + H - R, XR, YB + R);
            arc(cbx, cby, XR, YB + R, XR - R, YB);
            arc(cbx, cby, XR - R, YB, XR - W, YB + R);
        }
        break;
    }
    case CUTOUT_ELLIPSE: {
        const double step = 0.03490658503988659;
        // (X, Y) is the centre here, as for the round hole, not a corner.
        double px = X + c / 2, py = Y;
        double t = step;
        // 181 points from t = 0 in steps of 2 degrees, the last one back at the start.
        for (int i = 1; i <= 180; ++i, t += step) {
            // The last point copies the start instead of using cos and sin, because the rounding
            // summed up in t would leave the outline slightly open.
            const double nx = i == 180 ? X + c / 2 : X + std::cos(t) * c / 2;
            const double ny = i == 180 ? Y : Y + std::sin(t) * d / 2;
            line(px, py, nx, ny);
            px = nx;
            py = ny;
        }
        break;
    }
    case CUTOUT_LINE:
        // Width and height are signed distances to the end point, so one of them may be 0 for a
        // level or upright cut.
        line(X, Y, X + c, Y + d);
        break;
    default:
        throw CScriptError(QStringLiteral("Unknown type %1").arg(type));
    }
}
