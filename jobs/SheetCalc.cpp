// Row calculation: thickness and frames by the catalogue's rules, the category, and the measured
// quantity with its unit, tags, billing group and billing type.
#include "jobs/UGSheet.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "platform/Tokenizer.h"

bool CUGSheet::CalcThicknessAndFrames(long row, QString& values, bool redraw)
{
    const long part = GetTeileID(row);
    if (row < 0 || part < 0)
        return true;
    CCatalog& cat = GetCatalog();
    if (values.isEmpty())
        values = GetValueString(row);
    if (!cat.SetPartValues(part, values))
        return false;
    if (m_pCurrent && m_pCurrent->rules) {
        double thickness = 0;
        QString connections;
        const int result = cat.CalcUserRules(part, thickness, connections);
        if (result > 0) {
            PutField(row, SF_THICKNESS, thickness);
            ClrStatus(RS_THICKNESS | RS_THICKNESS_FAILED, row, redraw);
        } else if (result == 0) {
            PutField(row, SF_THICKNESS, 0.0);
            SetStatus(RS_THICKNESS | RS_THICKNESS_FAILED, row, redraw);
            if (redraw && m_bUpdates)
                RedrawCell(SC_THICKNESS, row);
            return false;
        }
        if (g_bAutoFrame) {
            CInternalUpdate internal(this);
            CTokenizer tok(connections);
            tok.SetSeparators(QStringLiteral(","));
            tok.Tokenize();
            for (int i = 0; i < 3 && i < tok.GetCount(); ++i) {
                const QString t = tok.GetToken(i).trimmed();
                bool ok = false;
                const int id = t.toInt(&ok);
                if (ok && id > 0)
                    Put(row, SC_V1 + i, t);
            }
            ClrStatus(RS_FRAMES | RS_FRAMES_FAILED, row, redraw);
        }
        if (redraw && m_bUpdates)
            RedrawRow(row);
    }
    double t = FieldValue(row, SF_THICKNESS).toDouble();
    if (!cat.CheckThickness(GetMaterial(), &t, false))
        SetStatus(RS_THICKNESS_FAILED, row, redraw);
    else
        ClrStatus(RS_THICKNESS | RS_THICKNESS_FAILED, row, redraw);
    return true;
}

void CUGSheet::CalcCategory(long row, QString& values)
{
    QString category;
    const long part = GetTeileID(row);
    if (GetSumType() == SUM_INSULATION) {
        const int iso = FieldValue(row, SF_ISOLIERID).toInt();
        if (iso > 0)
            category = ResolveID(QStringLiteral("Isolierarten+"), iso);
    } else if (part > 0) {
        CCatalog& cat = GetCatalog();
        if (values.isEmpty())
            values = GetValueString(row);
        if (cat.SetPartValues(part, values))
            cat.CalcCategory(part, category);
    }
    PutField(row, SF_CATEGORY, category.isEmpty() ? QVariant() : QVariant(category));
}

// One quantity, not an area and a weight: the row's measured quantity by the formula of the job's
// measurement type, whose unit (square metres, kilograms, pieces ...) that type decides; then the
// part's tags, the billing group and type and the largest side. The sheet's totals follow from
// the rows when they are written. False when the part or its values do not fit the catalogue,
// or the formula gives no quantity.
bool CUGSheet::CalcAreaAndWeight(long row, QString& values, bool redraw)
{
    if (row < 0)
        return true;
    const int sheetSum = GetSumType();
    if (sheetSum == 0) {
        ClrStatus(RS_AREA | RS_AREA_FAILED, row, redraw);
        return true;
    }
    const long part = GetTeileID(row);
    if (part < 0)
        return true;
    CCatalog& cat = GetCatalog();
    values = GetValueString(row);
    if (!cat.SetPartValues(part, values))
        return false;
    const int aufmass = m_pDoc ? m_pDoc->GetAufmassID() : 0;
    double value = 0;
    QString unit;
    const int rowSum = cat.CalcFormula(part, aufmass, value, unit, FieldValue(row, SF_AMOUNT).toInt());
    if (rowSum == 0) {
        PutField(row, SF_AREA, 0.0);
        SetStatus(RS_AREA_FAILED, row, redraw);
        return false;
    }
    // The cell holds the "%f" text of the quantity.
    PutField(row, SF_AREA, QString::asprintf("%f", value).toDouble());
    ClrStatus(RS_AREA | RS_AREA_FAILED, row, redraw);
    for (int i = 0; i < 4; ++i) {
        const QString tag = cat.GetTag(i);
        if (!tag.isEmpty())
            PutField(row, SF_TAGA + i, tag);
    }
    QString group;
    int partType = 0, billType = 0;
    long largest = 0;
    cat.CalcGroup(part, aufmass, group, partType, billType, largest);
    QString units;
    int groupNumber = 0;
    if ((rowSum == SUM_GROUPED || rowSum == SUM_THICKNESS) && !group.isEmpty()) {
        units = QStringLiteral("%1 (%2)").arg(unit, group);
        groupNumber = group.mid(1).toInt();
    } else {
        units = unit;
    }
    PutField(row, SF_UNITS, units.isEmpty() ? QVariant() : QVariant(units));
    PutField(row, SF_GROESSTESEITE, double(largest));
    PutField(row, SF_SUMTYPE, rowSum);
    PutField(row, SF_TYPE, partType);
    PutField(row, SF_ABRECHTYP, billType);
    PutField(row, SF_ABRECHGRUPPE, groupNumber);
    SheetHook(QStringLiteral("AbrechTyp"), row, this);
    if (redraw && m_bUpdates) {
        if (!IsInternalUpdate()) {
            RedrawCell(SC_AREA, row);
            RedrawCell(SC_UNITS, row);
        }
        FireHint(HINT_ROW_CHANGED, this);
    }
    return true;
}
