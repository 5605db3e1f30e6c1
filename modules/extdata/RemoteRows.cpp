// The outside row's columns and the conversions every outside-row implementation shares.
#include "RemoteRows.h"
#include "platform/db/DbTypes.h"

namespace farlink {

namespace {
// Text of a driver's value; null and invalid become empty.
QString Text(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
// Null becomes 0, so a null and a stored 0 cannot be told apart after reading.
qint32 Int(const QVariant& v) { return v.isNull() ? 0 : qint32(DbWholeValue(v)); }
double Real(const QVariant& v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text that is not a number gives 0 instead of an error, so one odd value does not stop the
    // reading of a sheet.
    return ok ? d : 0;
}
bool Flag(const QVariant& v)
{
    if (v.isNull())
        return false;
    // Text needs its own rule because QVariant::toBool() takes any text but empty, "0" and "false"
    // as true, which would make "f" true. Here " T " is trimmed and lowered to "t" and gives true,
    // while "f" gives false.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("1") || s == QLatin1String("t") || s == QLatin1String("true");
    }
    return v.toBool();
}
} // namespace

// This order is the contract of the module: 8 leading columns, M1 to M14, then 16 more, 38 in all.
// RemoteValues() and RemoteFromValues() repeat it by hand, so a column added or moved here must be
// added or moved in both, and a copied one belongs in SameRow() too.
const QStringList& RemoteColumns()
{
    static const QStringList columns = [] {
        QStringList c{QStringLiteral("Order"), QStringLiteral("TeileID"), QStringLiteral("Position"),
                      QStringLiteral("Amount"), QStringLiteral("V1ID"), QStringLiteral("V2ID"),
                      QStringLiteral("V3ID"), QStringLiteral("Thickness")};
        for (int i = 1; i <= 14; ++i)
            c << QStringLiteral("M%1").arg(i);
        c << QStringLiteral("Comments") << QStringLiteral("Area") << QStringLiteral("Gruppe")
          << QStringLiteral("IsolierID") << QStringLiteral("Stat") << QStringLiteral("Type")
          << QStringLiteral("GroessteSeite") << QStringLiteral("Category") << QStringLiteral("SheetID")
          << QStringLiteral("RowID") << QStringLiteral("Firma") << QStringLiteral("Uebernahme")
          << QStringLiteral("Cutouts") << QStringLiteral("Fertigungsart") << QStringLiteral("AbrechTyp")
          << QStringLiteral("Aux3");
        return c;
    }();
    return columns;
}

QVariantList RemoteValues(const CRemoteData& r)
{
    // The values are bound by position alone. Two members swapped here would land in each other's
    // columns, without an error where their types agree.
    QVariantList v{r.m_Order, r.m_TeileID, r.m_Position, r.m_Amount, r.m_V1ID, r.m_V2ID, r.m_V3ID, r.m_Thickness};
    for (const QString& m : r.m_M)
        v << m;
    v << r.m_Comments << r.m_Area << r.m_Gruppe << r.m_IsolierID << r.m_Stat << r.m_Type << r.m_GroessteSeite
      << r.m_Category << r.m_SheetID << r.m_RowID << r.m_Firma << r.m_Uebernahme << r.m_Cutouts
      << r.m_Fertigungsart << r.m_AbrechTyp << r.m_Aux3;
    return v;
}

CRemoteData RemoteFromValues(const QVariantList& v)
{
    // The reads below index the list without a check of their own, so a short list has to be
    // stopped here. Only the count is tested; a wrong order would pass.
    if (v.size() != RemoteColumns().size())
        throw CDbException(CDbException::ParameterCount,
                           QStringLiteral("The outside row has %1 columns instead of %2.")
                               .arg(v.size())
                               .arg(RemoteColumns().size()));
    CRemoteData r;
    // Each statement takes the next value, so the order of the lines is the mapping: Order is 0,
    // M1 to M14 are 8 to 21, Comments is 22, SheetID 30, RowID 31 and Aux3 37.
    int i = 0;
    r.m_Order = Int(v[i++]);
    r.m_TeileID = Int(v[i++]);
    r.m_Position = Text(v[i++]);
    r.m_Amount = Int(v[i++]);
    r.m_V1ID = Text(v[i++]);
    r.m_V2ID = Text(v[i++]);
    r.m_V3ID = Text(v[i++]);
    r.m_Thickness = Real(v[i++]);
    for (QString& m : r.m_M)
        m = Text(v[i++]);
    r.m_Comments = Text(v[i++]);
    r.m_Area = Real(v[i++]);
    r.m_Gruppe = Text(v[i++]);
    r.m_IsolierID = Int(v[i++]);
    r.m_Stat = Int(v[i++]);
    r.m_Type = Int(v[i++]);
    r.m_GroessteSeite = Real(v[i++]);
    r.m_Category = Text(v[i++]);
    r.m_SheetID = Int(v[i++]);
    r.m_RowID = Int(v[i++]);
    r.m_Firma = Text(v[i++]);
    r.m_Uebernahme = Flag(v[i++]);
    r.m_Cutouts = Text(v[i++]);
    r.m_Fertigungsart = Int(v[i++]);
    r.m_AbrechTyp = Int(v[i++]);
    r.m_Aux3 = Text(v[i++]);
    return r;
}

// Doubles are compared exactly, with no tolerance: 0.1 + 0.2 against 0.3 counts as a change. A
// null and an empty QString are equal, and null numbers were read as 0, so a null outside column
// matches an empty or zero local one.
bool SameRow(const CRemoteData& a, const CRemoteData& b)
{
    return a.m_TeileID == b.m_TeileID && a.m_Position == b.m_Position && a.m_Amount == b.m_Amount
           && a.m_V1ID == b.m_V1ID && a.m_V2ID == b.m_V2ID && a.m_V3ID == b.m_V3ID
           && a.m_Thickness == b.m_Thickness && a.m_M == b.m_M && a.m_Comments == b.m_Comments
           && a.m_Area == b.m_Area && a.m_Gruppe == b.m_Gruppe && a.m_IsolierID == b.m_IsolierID
           && a.m_Stat == b.m_Stat && a.m_Type == b.m_Type && a.m_GroessteSeite == b.m_GroessteSeite
           && a.m_Aux3 == b.m_Aux3 && a.m_Category == b.m_Category && a.m_SheetID == b.m_SheetID
           && a.m_RowID == b.m_RowID && a.m_AbrechTyp == b.m_AbrechTyp && a.m_Cutouts == b.m_Cutouts
           && a.m_Fertigungsart == b.m_Fertigungsart;
}

} // namespace farlink
