// The rows of one sheet tab and their write road.
#include "jobs/SheetSource.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbTypes.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Grid column -> field position.
const int kColumnField[SC_COUNT] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                    22, 26, 7, 25, 23, 24};
// The names the grid columns expect at positions 1 to 26.
const char* const kExpected[27] = {"Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness",
                                   "M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9", "M10", "M11", "M12",
                                   "M13", "M14", "Comments", "Area", "Units", "IsolierID", "Status"};

// The columns of Sheet_Data as the schema declares them (used until a sheet was read).
const char* const kSchemaNames[SF_COUNT] = {
    "Order", "TeileID", "Label", "Amount", "V1ID", "V2ID", "V3ID", "Thickness", "M1", "M2", "M3", "M4", "M5", "M6",
    "M7", "M8", "M9", "M10", "M11", "M12", "M13", "M14", "Comments", "Area", "Units", "IsolierID", "Status", "Type",
    "AbrechTyp", "GroessteSeite", "Aux1", "Aux2", "Aux3", "Category", "SheetID", "RowID", "Cutouts", "Fertigungsart",
    "Bug1", "Bug2", "Bug3", "TagA", "TagB", "TagC", "TagD", "SumType", "Params", "ErrMsg", "AbrechGruppe", "LfdPos"};
const char kSchemaKinds[SF_COUNT + 1] = "iitittttttttttttttttttttiiiirirttiitiiiittttittii";

CSheetSource::Kind KindOf(EDbFieldKind k)
{
    switch (k) {
    case EDbFieldKind::Boolean: case EDbFieldKind::Byte: case EDbFieldKind::Short: case EDbFieldKind::Long:
        return CSheetSource::KindInt;
    case EDbFieldKind::Currency: case EDbFieldKind::Single: case EDbFieldKind::Double:
        return CSheetSource::KindReal;
    default:
        return CSheetSource::KindText;
    }
}

bool IsNumberText(const QString& t, double* value)
{
    bool ok = false;
    const double d = t.trimmed().toDouble(&ok);
    if (ok && value)
        *value = d;
    return ok;
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a.isNull())
        return true;
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.typeId() == b.typeId() && a.toString() == b.toString();
    return a.toDouble() == b.toDouble();
}

} // namespace

int SheetColumnField(int col)
{
    return col >= 0 && col < SC_COUNT ? kColumnField[col] : -1;
}

// --- CSheetRow ---------------------------------------------------------------------------------

const int CSheetRow::kShareFields[4] = {SF_TEILEID, SF_SUMTYPE, SF_AREA, SF_ABRECHTYP};

CSheetRow::CSheetRow() : fields(SF_COUNT) {}

void CSheetRow::KeepStoredShare()
{
    if (storedKept || isNew)
        return;
    for (int i = 0; i < 4; ++i)
        storedShare[i] = fields[kShareFields[i]];
    storedKept = true;
}

void CSheetRow::Written()
{
    changed = 0;
    pending.clear();
    isNew = false;
    unsaved = false;
    storedKept = false;
    for (QVariant& v : storedShare)
        v = QVariant();
}

void CSheetRow::TakeContents(const CSheetRow& other)
{
    KeepStoredShare();
    for (int f = 0; f < SF_COUNT; ++f) {
        if (f == SF_SHEETID || f == SF_ROWID)
            continue;
        fields[f] = other.fields[f];
        changed |= quint64(1) << f;
    }
    pending = other.pending;
    totalsSumType = -1;
}

// --- CSheetSource ------------------------------------------------------------------------------

CSheetSource::CSheetSource(int sheet, bool withRules, int grid)
    : sheetId(sheet), rules(withRules), gridSheet(grid), m_empty(std::make_unique<CSheetRow>())
{
    for (int f = 0; f < SF_COUNT; ++f) {
        m_names << QLatin1String(kSchemaNames[f]);
        m_kinds << (kSchemaKinds[f] == 'i' ? KindInt : kSchemaKinds[f] == 'r' ? KindReal : KindText);
    }
}

CSheetSource::~CSheetSource() = default;

void CSheetSource::Load(CDbConnection& db)
{
    const QVector<CDbFieldInfo> columns = db.GetColumns(QStringLiteral("Sheet_Data"));
    for (int pos = 1; pos <= 26; ++pos)
        if (pos >= columns.size() || columns[pos].name.compare(QLatin1String(kExpected[pos]), Qt::CaseInsensitive) != 0)
            throw CDbException(CDbException::ItemNotFound,
                               QStringLiteral("Sheet_Data: field %1 is not %2.").arg(pos).arg(QLatin1String(kExpected[pos])));
    m_names.clear();
    m_kinds.clear();
    m_sizes.clear();
    for (const CDbFieldInfo& c : columns) {
        m_names << c.name;
        m_kinds << KindOf(c.kind);
        m_sizes << c.size;
    }
    const CDbRows rows = db.Select(QStringLiteral("SELECT * FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID"), {sheetId});
    const int rowIdIndex = FieldIndex(QStringLiteral("RowID"));
    m_all.clear();
    m_all.reserve(size_t(rows.Count()));
    for (const QVariantList& values : rows.rows) {
        auto row = std::make_unique<CSheetRow>();
        const int n = std::min<int>(SF_COUNT, int(values.size()));
        for (int f = 0; f < n; ++f)
            row->fields[f] = values[f];
        row->rowId = rowIdIndex >= 0 ? values.value(rowIdIndex).toLongLong() : 0;
        m_all.push_back(std::move(row));
    }
    SetShown(nullptr);
    m_empty = std::make_unique<CSheetRow>();
}

int CSheetSource::FieldIndex(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

CSheetRow* CSheetSource::Row(long gridRow)
{
    if (gridRow >= 0 && gridRow < long(m_shown.size()))
        return m_shown[int(gridRow)];
    return gridRow == long(m_shown.size()) ? m_empty.get() : nullptr;
}

const CSheetRow* CSheetSource::Row(long gridRow) const
{
    return const_cast<CSheetSource*>(this)->Row(gridRow);
}

long CSheetSource::GridRowOf(const CSheetRow* row) const
{
    if (!row)
        return -1;
    if (row == m_empty.get())
        return long(m_shown.size());
    const int i = int(m_shown.indexOf(const_cast<CSheetRow*>(row)));
    return i;
}

long CSheetSource::GridRowOfId(qint64 rowId) const
{
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_shown[i]->rowId == rowId)
            return i;
    return -1;
}

QString CSheetSource::FieldText(const CSheetRow& row, int field)
{
    const QVariant& v = row.fields.value(field);
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    switch (field) {
    case SF_THICKNESS: return QString::asprintf("%.2f", v.toDouble());
    case SF_AREA: return QString::asprintf("%f", v.toDouble());
    default: break;
    }
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (d == std::trunc(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    return QString::number(v.toLongLong());
}

QString CSheetSource::CellText(long gridRow, int col) const
{
    const CSheetRow* row = Row(gridRow);
    const int f = SheetColumnField(col);
    return row && f >= 0 ? FieldText(*row, f) : QString();
}

QVariant CSheetSource::ValueOf(int field, const QString& text) const
{
    const QString t = text.trimmed();
    switch (FieldKind(field)) {
    case KindInt: {
        if (t.isEmpty())
            return QVariant();
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok)
            return n >= INT32_MIN && n <= INT32_MAX ? QVariant(int(n)) : QVariant(n);
        double d = 0;
        if (IsNumberText(t, &d))
            return QVariant(int(std::trunc(d)));
        return QVariant(text);   // "x" and the like stay as written
    }
    case KindReal: {
        if (t.isEmpty())
            return QVariant();
        double d = 0;
        if (IsNumberText(t, &d))
            return QVariant(d);
        return QVariant(text);
    }
    case KindText:
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    return QVariant(text);
}

void CSheetSource::SetField(CSheetRow& row, int field, const QVariant& value)
{
    if (field < 0 || field >= SF_COUNT)
        return;
    if (SameValue(row.fields[field], value))
        return;
    if (field == SF_TEILEID || field == SF_AREA || field == SF_SUMTYPE || field == SF_ABRECHTYP)
        row.KeepStoredShare();
    row.fields[field] = value;
    row.changed |= quint64(1) << field;
    if (field == SF_TEILEID || field == SF_AREA || field == SF_SUMTYPE || field == SF_ABRECHTYP)
        row.totalsSumType = -1;
}

bool CSheetSource::SetCellText(long gridRow, int col, const QString& text)
{
    CSheetRow* row = Row(gridRow);
    const int f = SheetColumnField(col);
    if (!row || f < 0)
        return false;
    SetField(*row, f, ValueOf(f, text));
    return true;
}

void CSheetSource::AssignRowID(CSheetRow& row, qint64 rowId)
{
    row.rowId = rowId;
    row.fields[SF_ROWID] = rowId > 0 ? QVariant(int(rowId)) : QVariant();
}

CSheetRow* CSheetSource::Materialize(qint64 rowId)
{
    CSheetRow* row = m_empty.get();
    AssignRowID(*row, rowId);
    row->fields[SF_SHEETID] = sheetId;
    row->isNew = true;
    m_all.push_back(std::move(m_empty));
    m_shown.append(row);
    m_empty = std::make_unique<CSheetRow>();
    return row;
}

void CSheetSource::InsertRows(long gridRow, const QVector<qint64>& newIds)
{
    const int count = int(newIds.size());
    if (count == 0)
        return;
    // New records at the end of the entry order; the contents from gridRow on move down.
    for (qint64 id : newIds) {
        auto row = std::make_unique<CSheetRow>();
        row->rowId = id;
        row->fields[SF_ROWID] = int(id);
        row->fields[SF_SHEETID] = sheetId;
        row->isNew = true;
        m_shown.append(row.get());
        m_all.push_back(std::move(row));
    }
    const long last = long(m_shown.size()) - 1;
    for (long r = last; r >= gridRow + count; --r)
        m_shown[int(r)]->TakeContents(*m_shown[int(r - count)]);
    for (long r = gridRow; r < gridRow + count && r <= last; ++r) {
        CSheetRow empty;
        CSheetRow& target = *m_shown[int(r)];
        target.TakeContents(empty);
        target.pending.clear();
        // A comment row without text.
        SetField(target, SF_TEILEID, -2);
        SetField(target, SF_TYPE, 0);
        SetField(target, SF_ABRECHTYP, 0);
        SetField(target, SF_ABRECHGRUPPE, 0);
        SetField(target, SF_AREA, 0.0);
    }
}

std::unique_ptr<CSheetRow> CSheetSource::Take(long gridRow)
{
    if (gridRow < 0 || gridRow >= long(m_shown.size()))
        return nullptr;
    CSheetRow* row = m_shown[int(gridRow)];
    m_shown.removeAt(int(gridRow));
    for (auto it = m_all.begin(); it != m_all.end(); ++it)
        if (it->get() == row) {
            std::unique_ptr<CSheetRow> taken = std::move(*it);
            m_all.erase(it);
            return taken;
        }
    return nullptr;
}

void CSheetSource::SetShown(const QVector<CSheetRow*>* order)
{
    m_shown.clear();
    if (order) {
        m_shown = *order;
        m_bEntryOrder = false;
        return;
    }
    m_shown.reserve(int(m_all.size()));
    for (const auto& r : m_all)
        m_shown.append(r.get());
    m_bEntryOrder = true;
}

void CSheetSource::WriteRow(CDbConnection& db, CSheetRow& row)
{
    if (!row.IsDirty() || row.rowId <= 0)
        return;
    QStringList names;
    QVariantList values;
    for (int f = 0; f < SF_COUNT && f < m_names.size(); ++f) {
        if (f == SF_ROWID || f == SF_SHEETID)
            continue;
        if (!(row.changed & (quint64(1) << f)) && !row.isNew)
            continue;
        if (row.isNew && row.fields[f].isNull())
            continue;
        names << m_names[f];
        values << DbStorageValue(row.fields[f]);
    }
    for (auto it = row.pending.constBegin(); it != row.pending.constEnd(); ++it) {
        const int f = FieldIndex(it.key());
        if (f < 0 || f == SF_ROWID || f == SF_SHEETID)
            continue;
        const int at = int(names.indexOf(m_names[f]));
        if (at >= 0)
            values[at] = DbStorageValue(it.value());
        else {
            names << m_names[f];
            values << DbStorageValue(it.value());
        }
    }
    if (row.isNew) {
        QStringList marks;
        names << QStringLiteral("SheetID") << QStringLiteral("RowID");
        values << sheetId << row.rowId;
        for (int i = 0; i < names.size(); ++i) {
            names[i] = QuoteIdentifier(names[i]);
            marks << QStringLiteral("?");
        }
        db.Execute(QStringLiteral("INSERT INTO Sheet_Data (%1) VALUES (%2)").arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                   values);
    } else if (!names.isEmpty()) {
        QStringList sets;
        for (const QString& n : names)
            sets << QuoteIdentifier(n) + QStringLiteral(" = ?");
        values << row.rowId;
        db.Execute(QStringLiteral("UPDATE Sheet_Data SET %1 WHERE RowID = ?").arg(sets.join(QLatin1String(", "))), values);
    }
}
