// The cutouts window's rules without a window.
#include "views/widgets/CutoutEditor.h"
#include "platform/Language.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "geometry/Cutouts.h"

#include <cmath>

// Turns the window's field texts into cutouts, and cutouts into list texts and outlines. Make and
// Repeat copy the expressions as text into new cutouts that the caller owns; Draw evaluates them
// afresh at each call, while Repeat already replaces a stepped position by its number where it
// can. Nothing is kept between calls: type, fields, evaluator and surface come in as arguments.
// The four expressions stand in the order x, y, width, height throughout.
QStringList CCutoutEditor::TypeNames()
{
    return _str(311).split(QLatin1Char('\n'));
}

// A type without a name in the list gives an empty name, as value() does for an index out of
// range. Name and sizes go in with one arg() call, so a "%2" inside an expression is not taken for
// a place marker.
QString CCutoutEditor::ListText(const CCutout& c, const QStringList& typeNames)
{
    const QString name = typeNames.value(c.m_nType);
    if (c.m_nType == CUTOUT_ROUND)
        return QStringLiteral("%1: %2").arg(name, c.m_sExpr[2]);
    return QStringLiteral("%1: %2 x %3").arg(name, c.m_sExpr[2], c.m_sExpr[3]);
}

std::unique_ptr<CCutout> CCutoutEditor::Make(int type, const QString& piece, const KFields& fields)
{
    auto c = std::make_unique<CCutout>();
    c->m_nType = type;
    c->m_bKept = true;
    c->m_sPiece = piece;
    for (int i = 0; i < 4; ++i)
        c->m_sExpr[i] = fields.expr[i];
    if (type == CUTOUT_ROUND)
        c->m_sExpr[3] = QStringLiteral("0");
    return c;
}

std::vector<std::unique_ptr<CCutout>> CCutoutEditor::Repeat(int type, const QString& piece, const KFields& fields,
                                                           const QString& xStep, const QString& yStep, int count)
{
    std::vector<std::unique_ptr<CCutout>> out;
    // With base "200", step "-100" and i = 2 the text is "200+(-100*2)", which becomes "0". A
    // fraction is rounded: 12.6 is stored as "13".
    auto stepped = [](const QString& base, const QString& step, int i) {
        QString text = QStringLiteral("%1+(%2*%3)").arg(base, step).arg(i);
        // A fresh evaluator: the part's variables are not known here.
        CEval eval;
        double value = 0;
        try {
            eval.Evaluate(text, value);
            text = QString::asprintf("%.0f", value);
        } catch (const CScriptError&) {
            // An expression with the part's variables stays as text; it is evaluated with the part.
        }
        return text;
    };
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<CCutout>();
        c->m_nType = type;
        c->m_bKept = true;
        c->m_sPiece = piece;
        c->m_sExpr[0] = stepped(fields.expr[0], xStep, i);
        c->m_sExpr[1] = stepped(fields.expr[1], yStep, i);
        c->m_sExpr[2] = fields.expr[2];
        c->m_sExpr[3] = fields.expr[3];
        out.push_back(std::move(c));
    }
    return out;
}

// Example: rows 3 and 4 of 6 went, so lowestRemoved is 3, remaining is 4 and row 2 is selected.
int CCutoutEditor::SelectionAfterDelete(int lowestRemoved, int remaining)
{
    if (remaining <= 0 || lowestRemoved <= 0)
        return -1;
    return std::min(lowestRemoved - 1, remaining - 1);
}

bool CCutoutEditor::Draw(CDrawSurface& dc, int type, const QString expr[4], QPoint origin, int scale, CEval& eval,
                         QPoint* at)
{
    int v[4] = {0, 0, 0, 0};
    // All four values are read before the surface is touched, so a failing expression leaves the
    // brush and *at as they were.
    try {
        for (int i = 0; i < 4; ++i)
            eval.EvaluateInt(expr[i], v[i]);
    } catch (const CScriptError&) {
        return false;
    }
    const int X = origin.x() + v[0] * scale, Y = origin.y() + v[1] * scale;
    int W = v[2] * scale;
    const int H = v[3] * scale;
    if (at)
        *at = QPoint(X, Y);
    const KBrush brush = dc.Brush();
    dc.SetBrush(KBrush());
    switch (type) {
    case CUTOUT_RECTANGLE:
        if (v[0] < 0)
            W = -W;   // a negative x lays it to the left
        dc.Polygon({QPoint(X, Y), QPoint(X + W, Y), QPoint(X + W, Y + H), QPoint(X, Y + H)});
        break;
    case CUTOUT_ROUND:
        // The width is the diameter. It is halved as a whole number, so a W of 5 spans X - 2 to X
        // + 2.
        dc.Ellipse(X - W / 2, Y + W / 2, X + W / 2, Y - W / 2);
        break;
    case CUTOUT_SLOT: {
        if (v[0] < 0)
            W = -W;
        // The rectangle from (X, Y) with its corners rounded by the smaller side: round ends.
        const double left = std::min(X, X + W), right = std::max(X, X + W);
        const double bottom = std::min(Y, Y + H), top = std::max(Y, Y + H);
        // Half the smaller side, so the arcs meet but do not cross: 300 by 100 gives r = 50 and a
        // half circle at either end.
        const double r = std::min(right - left, top - bottom) / 2;
        QVector<QPoint> outline;
        // Nine points, 11.25 degrees apart, from the start angle to 90 degrees further. The four
        // calls go round in one direction, so the polygon joins the arcs by the straight sides.
        auto corner = [&](double cx, double cy, double from) {
            for (int i = 0; i <= 8; ++i) {
                const double a = (from + 90.0 * i / 8) * M_PI / 180;
                outline << QPoint(int(std::lround(cx + r * std::cos(a))), int(std::lround(cy + r * std::sin(a))));
            }
        };
        corner(right - r, top - r, 0);
        corner(left + r, top - r, 90);
        corner(left + r, bottom + r, 180);
        corner(right - r, bottom + r, 270);
        dc.Polygon(outline);
        break;
    }
    case CUTOUT_ELLIPSE:
        dc.Ellipse(X - W / 2, Y + H / 2, X + W / 2, Y - H / 2);
        break;
    case CUTOUT_LINE:
        dc.Line(QPoint(X, Y), QPoint(X + W, Y + H));
        break;
    default:
        break;
    }
    dc.SetBrush(brush);
    return true;
}
