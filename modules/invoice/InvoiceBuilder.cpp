/*
 * Turns sheet rows into priced invoice positions and reads the tax rate that goes with them.
 * ReadRows filters the data set, Build walks the rows once and merges neighbours, and
 * CreateInvoiceFromSheets chains both before CInvoicesSet writes the result. Merging looks only at
 * the rows that follow directly, so it relies on the sorted order in which they arrive. Catalogue
 * lookups go through function members, which a caller can replace.
 */
#include "InvoiceBuilder.h"
#include "catalog/Catalog.h"
#include "platform/Settings.h"

CInvoiceBuilder::CInvoiceBuilder()
{
    findGroup = [](int scheme, int material, int kind, int group, CInvoiceGroup* out) {
        CPriceGroups groups(GetCatalog().GetDatabase());
        // Not finding a group is no error: Build then treats the row by category or on its own.
        if (!groups.Find(scheme, material, kind, group))
            return false;
        *out = {groups.m_GruppenBez, groups.m_Gruppen_Einheit, groups.m_GruppenPreis};
        return true;
    };
    calcPrice = [](int scheme, int rowId, double* price) {
        QString text;
        return GetCatalog().CalcPrice(scheme, rowId, *price, text);
    };
    materialName = [](int material) { return ResolveID(QStringLiteral("Material"), material); };
    partName = [](int teileId) { return ResolveID(QStringLiteral("Teile+"), teileId); };
}

// Applied once to the finished sum, so that conversion to fixed point does not add up over the
// rows.
static qint64 Quantity(double sum)
{
    return CMoney::FromDouble(sum);
}

QVector<CInvoicePosition> CInvoiceBuilder::Build(const QVector<CInvoiceRow>& rows) const
{
    QVector<CInvoicePosition> out;
    int section = 0, n = 0, previousKind = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const CInvoiceRow& r = rows[i];
        // The first part of the number counts changes of the billing kind and is not the kind
        // itself: kinds 2, 2, 1 give 1.1, 1.2, 2.1.
        if (r.billingKind != previousKind) {
            previousKind = r.billingKind;
            ++section;
            n = 0;
        }
        CInvoicePosition p;
        p.position = QStringLiteral("%1.%2").arg(section).arg(++n);
        CInvoiceGroup group;
        double sum = r.area;
        if (findGroup && findGroup(r.scheme, r.material, r.billingKind, r.billingGroup, &group)) {
            // Advances i itself, so the loop goes on after the last merged row. Areas 1.5 and 2.25
            // become one position of 3.75.
            while (i + 1 < rows.size() && rows[i + 1].scheme == r.scheme && rows[i + 1].material == r.material
                   && rows[i + 1].billingKind == r.billingKind && rows[i + 1].billingGroup == r.billingGroup)
                sum += rows[++i].area;
            p.description = group.name;
            p.unit = group.unit;
            p.unitPrice = CMoney::FromDouble(group.price);
        } else {
            int last = i;
            QString text;
            if (!r.category.isEmpty() && groupByCategory) {
                while (last + 1 < rows.size() && rows[last + 1].material == r.material
                       && rows[last + 1].category == r.category && rows[last + 1].units == r.units)
                    sum += rows[++last].area;
                text = r.category;
            } else {
                // A label "A1" and a part name "Door" give "A1, Door".
                text = !r.category.isEmpty() ? r.category : (partName ? partName(r.teileId) : QString());
                if (!r.label.isEmpty())
                    text = r.label + QStringLiteral(", ") + text;
            }
            if (r.sumType != 4 && materialName)
                text += QStringLiteral(", ") + materialName(r.material);
            double price = 0;
            if (!calcPrice || !calcPrice(r.scheme, rows[last].rowId, &price))
                price = 0;   // caught by the check before booking
            p.description = text;
            p.unit = r.units;
            p.unitPrice = CMoney::FromDouble(price);
            i = last;
        }
        p.quantity = Quantity(sum);
        out << p;
        // Merged rows are included, so the last call reports rows.size().
        if (progress)
            progress(i + 1);
    }
    return out;
}

QVector<CInvoiceRow> CInvoiceBuilder::ReadRows(CDbConnection& db, const QList<int>& sheetIds)
{
    CShortDataSet set(&db);
    set.OpenSheets(sheetIds);
    QVector<CInvoiceRow> rows;
    for (; !set.IsEOF(); set.MoveNext()) {
        if (set.m_TeileID <= 0 || set.m_Amount <= 0 || set.m_Area <= 0)
            continue;
        // The values are matched by position. Two swapped columns of the same type would still
        // compile, so keep this order equal to the members of CInvoiceRow.
        rows << CInvoiceRow{set.m_TeileID, set.m_RowID, set.m_AufmassID, set.m_MaterialID, set.m_Label, set.m_Amount,
                            set.m_Area, set.m_Units, set.m_AbrechTyp, set.m_Abrechgruppe, set.m_Category, set.m_SumType};
    }
    return rows;
}

bool ReadDefaultVat(const QString& constant, qint64* percent)
{
    // Trimmed again after the sign is cut: " 19 % " becomes "19 %", then "19 ", then "19", which
    // gives 1900.
    QString text = constant.trimmed();
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    return CMoney::Parse(text.trimmed(), CMoney::Percent, percent);
}

int CreateInvoiceFromSheets(CDbConnection& db, const QList<int>& sheetIds, const CInvoiceBuilder& builder,
                            const QString& defaultVat)
{
    qint64 vat = 0;
    // Checked first, so a bad rate returns before the database is touched.
    if (!ReadDefaultVat(defaultVat, &vat))
        return -1;
    const QVector<CInvoicePosition> positions = builder.Build(CInvoiceBuilder::ReadRows(db, sheetIds));
    CInvoicesSet book(&db);
    return book.CreateInvoice(sheetIds, positions, vat);
}
