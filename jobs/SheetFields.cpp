// Row fields by name, columns by name, and the sheet-wide changes of material, rules and colours.
#include "jobs/UGSheet.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "jobs/JobDoc.h"
#include "jobs/JobsSets.h"
#include "platform/Language.h"

bool CUGSheet::GetField(long row, const QString& name, QVariant& value)
{
    value = QVariant();
    if (!m_pCurrent || !m_pCurrent->opened)
        return false;
    CSheetRow* r = RowAt(row);
    if (!r)
        return true;
    // Pending values are written first, so that a read sees what the file holds.
    WriteFields(row);
    const int f = m_pCurrent->FieldIndex(name.trimmed());
    if (f >= 0 && f < SF_COUNT)
        value = r->fields[f];
    else if (f >= SF_COUNT)
        value = r->pending.value(m_pCurrent->FieldNames()[f]);
    return true;
}

void CUGSheet::GetField(long row, const QString& name, QString& text)
{
    QVariant v;
    text.clear();
    GetField(row, name, v);
    if (v.typeId() == QMetaType::QString)
        text = v.toString();
}

void CUGSheet::GetField(long row, const QString& name, long& value)
{
    QVariant v;
    value = 0;
    GetField(row, name, v);
    switch (v.typeId()) {
    case QMetaType::Bool: value = v.toBool() ? -1 : 0; break;
    case QMetaType::Short: case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UChar:
        value = long(v.toLongLong());
        break;
    default: break;
    }
}

void CUGSheet::SetField(long row, const QString& name, const QString& text)
{
    const int f = m_pCurrent ? m_pCurrent->FieldIndex(name.trimmed()) : -1;
    QString refused;
    const QVariant value = f >= 0 && f < SF_COUNT ? m_pCurrent->ValueOf(f, text, &refused) : QVariant(text);
    // A number the field cannot hold is not stored, as a field the record lacks.
    if (!refused.isEmpty()) {
        ReportError(refused);
        return;
    }
    SetField(row, name, value);
}

void CUGSheet::SetField(long row, const QString& name, long value)
{
    SetField(row, name, QVariant(int(value)));
}

void CUGSheet::SetField(long row, const QString& name, const QVariant& value)
{
    if (!m_pCurrent)
        return;
    CSheetRow* r = RowAt(row);
    if (!r)
        return;
    const int f = m_pCurrent->FieldIndex(name.trimmed());
    if (f < 0 || f == SF_ROWID || f == SF_SHEETID) {
        // As the engine says it: a field the record lacks.
        ReportError(QStringLiteral("no such column: %1").arg(name.trimmed()));
        return;
    }
    if (f < SF_COUNT)
        m_pCurrent->SetField(*r, f, value);
    else
        r->pending.insert(m_pCurrent->FieldNames()[f], value);
}

void CUGSheet::WriteFields(long row)
{
    CSheetRow* r = RowAt(row);
    if (r && r->IsDirty())
        WriteRow(row);
}

void CUGSheet::SaveChanges()
{
    if (!m_pCurrent || !m_pCurrent->opened)
        return;
    SaveCutouts(GetCurrentRow());
    WriteAllRows();
}

int CUGSheet::FindColumn(const QString& name) const
{
    QString n = name.trimmed();
    static const QString shortForms[3] = {QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3")};
    for (int i = 0; i < 3; ++i)
        if (n.compare(shortForms[i], Qt::CaseInsensitive) == 0)
            n = _str(10004 + UINT(i)).section(QLatin1Char(';'), 0, 0);
    for (int c = 0; c < SC_COUNT; ++c)
        if ((!m_columns[c].name.isEmpty() && m_columns[c].name.compare(n, Qt::CaseInsensitive) == 0)
            || (!m_columns[c].title.isEmpty() && m_columns[c].title.compare(n, Qt::CaseInsensitive) == 0))
            return c;
    return -1;
}

int CUGSheet::MeasurementColumn(long partID, const QString& field) const
{
    const QString n = field.trimmed();
    if (n.isEmpty())
        return -1;
    // The field sets share the columns by position: a name may stand at another position in
    // another set (the round parts' "A" is the rectangular parts' "D").
    if (partID > 0)
        if (const int pos = GetCatalog().GetFieldPosition(partID, n))
            return SC_M1 + pos - 1;
    // A name no field set of the open catalogue holds: the columns' own names.
    for (int c = SC_M1; c <= SC_M14; ++c)
        if (m_columns[c].name.compare(n, Qt::CaseInsensitive) == 0
            || (!m_columns[c].title.isEmpty() && m_columns[c].title.compare(n, Qt::CaseInsensitive) == 0))
            return c;
    return -1;
}

bool CUGSheet::GetMeasurement(long row, const QString& name, long& value) const
{
    const int c = MeasurementColumn(GetTeileID(row), name);
    if (c < 0)
        return false;
    value = long(Text(row, c).trimmed().toDouble());
    return true;
}

void CUGSheet::GotoColumn(const QString& name)
{
    const int c = MeasurementColumn(GetTeileID(GetCurrentRow()), name);
    if (c >= 0)
        MoveTo(c, GetCurrentRow());
}

int CUGSheet::TextSize(const QString& field) const
{
    const int f = m_pCurrent ? m_pCurrent->FieldIndex(field) : -1;
    return CSheetDataSet::TextSize(field, f >= 0 ? m_pCurrent->FieldSize(f) : 0);
}

QString CUGSheet::Trunc(const QString& text, const QString& field)
{
    const int size = TextSize(field);
    if (size <= 0 || text.size() <= size)
        return text;
    // Said as every grid says it: how many texts, and the column by its heading.
    const int col = field.compare(QLatin1String("Label"), Qt::CaseInsensitive) == 0 ? SC_LABEL : SC_COMMENTS;
    ReportError(FormatStr(60558, 1, m_columns[col].name));
    m_bKeepNotice = true;
    return text.left(size);
}

void CUGSheet::UpdateMaterial(bool recalc)
{
    QString list;
    GetCatalog().GetChoices(QStringLiteral("blechdicken:%1").arg(GetMaterial()), list);
    m_sThicknessChoices = list;
    if (!m_pCurrent)
        return;
    m_pCurrent->materialMark = recalc;
    if (recalc && !IsReadOnly())
        CalcSelection(true, false, true);
}

void CUGSheet::ApplyRules(bool apply)
{
    if (!m_pCurrent)
        return;
    m_pCurrent->rules = apply;
    if (apply && !IsReadOnly()) {
        CalcSelection(true, GetSumType() == SUM_THICKNESS, true);
        OnEditCheckall();
    }
    RedrawAll();
}
