// The described shape generator.
#include "support/DescribedShapeGenerator.h"
#include "host/HostHelpers.h"
#include "platform/UserAbort.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include <memory>

namespace {

// Splits at commas with bracket matching on, so that an expression with commas inside its brackets
// stays one item.
QStringList Items(const QString& text)
{
    CTokenizer tok(text);
    tok.SetSeparators(QStringLiteral(","));
    tok.m_bMatchBrackets = true;
    tok.m_bJoinLines = false;
    tok.Tokenize();
    QStringList out;
    for (int i = 0; i < tok.GetCount(); ++i)
        out << tok.GetToken(i).trimmed();
    return out;
}

double Value(CEval& eval, const QString& expression)
{
    // 0 is the result wherever Evaluate leaves v untouched.
    double v = 0;
    eval.Evaluate(expression, v);
    return v;
}

} // namespace

void CDescribedShapeGenerator::SetDescription(const QString& text)
{
    // Emptied first, so that no section of an earlier description lingers beside the new ones.
    m_Sections.RemoveAll();
    m_Sections.ParseText(text);
}

// Loads an evaluator from the request, finds the part's section and turns its numbered pieces into
// shapes. A script error is reported and gives false; shapes added before it stay in the request.
bool CDescribedShapeGenerator::GenerateShapes(CShapeList& request)
{
    ++m_nCalls;
    try {
        CEval eval;
        eval.SetVars(request.m_sSymbols, request.m_sValues);
        // Run after the symbols are set, so an assignment can use them; items without an equals
        // sign are skipped.
        for (const QString& assignment : Items(request.m_sParams))
            if (assignment.contains(QLatin1Char('=')))
                eval.Execute(assignment);
        double pid = 0, mat = 0, dicke = 0;
        eval.GetVar(QStringLiteral("pid"), pid);
        eval.GetVar(QStringLiteral("mat"), mat);
        eval.GetVar(QStringLiteral("dicke"), dicke);
        request.m_dMaterial = mat;
        request.m_pCutouts = m_pCutouts;
        // The section name is the whole number of pid: 7.0 finds "7". A missing section is a
        // success without shapes, with material and cutouts already set.
        const CIniSection* section = m_Sections.GetSection(QString::number(int(pid)));
        if (!section)
            return true;
        auto get = [section](const QString& key, QString& value) { return section->Lookup(key, value); };
        QString text;
        if (get(QStringLiteral("abort"), text) && text.trimmed() == QLatin1String("1"))
            throw CUserAbort();

        // The first missing number ends the list: with piece1 and piece3 only piece1 is made.
        for (int n = 1;; ++n) {
            QString piece;
            if (!get(QStringLiteral("piece%1").arg(n), piece))
                break;
            const QStringList p = Items(piece);
            // Shapes are measured in tenths of a millimetre: 250 becomes 2500.
            const double w = Value(eval, p.value(1)) * 10, h = Value(eval, p.value(2)) * 10;
            auto shape = std::make_unique<CShape>();
            shape->m_nMaterial = int(mat);
            // Read again for each piece, since a split of the piece before may have changed it.
            eval.GetVar(QStringLiteral("dicke"), dicke);
            shape->m_dThickness = dicke;
            shape->SetShapeName(p.value(0));
            if (get(QStringLiteral("machine"), text))
                shape->SetMachineID(int(Value(eval, text)));
            if (get(QStringLiteral("label"), text))
                shape->SetAutoLabel(int(Value(eval, text)), request.m_sLabel);
            double seam = 0;
            if (get(QStringLiteral("seam%1").arg(n), text))
                seam = Value(eval, text) * 10;
            // Clockwise from the origin, so an allowance lies outside the rectangle.
            const XY corners[5] = {XY(0, 0), XY(0, h), XY(w, h), XY(w, 0), XY(0, 0)};
            for (int e = 0; e < 4; ++e) {
                const bool vertical = e % 2 == 0;
                // For 200 by 100 the two horizontal edges are long. In a square the horizontal
                // ones count as long and the vertical ones don't, so two edges at most get the
                // allowance.
                const bool longEdge = vertical ? h > w : w >= h;
                if (longEdge && seam != 0)
                    shape->SetSeam(long(seam), 0);
                shape->AddLine(corners[e], corners[e + 1], 1, 0);
                // Reset at once, or the following short edge would get the allowance too.
                if (longEdge && seam != 0)
                    shape->SetSeam(0, 0);
            }
            if (get(QStringLiteral("holes%1").arg(n), text)) {
                const QStringList hole = Items(text);
                shape->AddLine(XY(0, h / 2), XY(w, h / 2), 6, 0);
                shape->GenHoles(int(Value(eval, hole.value(0)) * 10), int(Value(eval, hole.value(1)) * 10),
                                int(Value(eval, hole.value(2)) * 10));
            }
            // Accessories hang on the first piece alone, so a part of several pieces doesn't
            // repeat them.
            if (n == 1) {
                for (int k = 1;; ++k) {
                    if (!get(QStringLiteral("accessory%1").arg(k), text))
                        break;
                    const QStringList a = Items(text);
                    shape->AddAccessory(a.value(0).toInt(), Value(eval, a.value(1)));
                }
            }
            // The thickness after a split goes back to the evaluator, where the expressions of
            // later pieces see it.
            if (shape->AutoSplitShape(10, false))
                eval.SetVar(QStringLiteral("dicke"), shape->m_dThickness);
            // The list takes ownership only of a shape that was generated; otherwise the
            // unique_ptr deletes it.
            if (shape->Generate(p.value(3)))
                request.Add(shape.release());
        }
        return true;
    } catch (const CScriptError& e) {
        ReportError(e);
        return false;
    }
}
