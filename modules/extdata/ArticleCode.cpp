// Article codes: built from the row's class figures, or looked up in the code tables of
// "farlink.ini" ([Material] names the table of a material; its numbered keys are comma lists
// of a limit followed by the codes).
#include "ArticleCode.h"
#include "modules/print/Definitions.h"
#include "platform/Numbers.h"
#include <cmath>

namespace farlink {

namespace {

QString BuiltIn(const CRemoteData& row, const CSheetInfo& sheet)
{
    if (row.m_TeileID <= 0)
        return QString();
    const bool byLength = row.m_AbrechTyp == 1;
    QString prefix = byLength ? QStringLiteral("K") : QStringLiteral("F");
    const bool high = sheet.m_DruckStufeID > 200;
    if (high)
        prefix += u'S';
    const double thickness = row.m_Thickness * 10.0 + 0.2;
    if (!std::isfinite(thickness) || std::fabs(thickness) > 1e9)
        return QStringLiteral("?");
    const int tenths = int(thickness);
    const int tightness = high ? 0 : sheet.m_DichtheitsklassenID;
    const double side = row.m_GroessteSeite;
    const int sizeClass = side <= 250 ? 1 : side <= 1400 ? 2 : side <= 2500 ? 3 : 4;
    int lengthClass = 0;
    if (byLength) {
        const int length = IntValue(row.m_M[13]);
        lengthClass = length < 1500 ? 1 : length == 1500 ? 2 : length < 2000 ? 3 : length == 2000 ? 4 : length <= 3000 ? 5 : 0;
    }
    return prefix + QString::asprintf("%02d%02d%d%d%d", sheet.m_MaterialID, tenths, tightness, sizeClass, lengthClass);
}

// The first numbered entry of `section` whose limit is at least `value`: its token `column`
// (1 = the first code). Null when the keys run out first.
QString LookUp(kprint::CIniSections& ini, const QString& section, double value, int column)
{
    for (int n = 1;; ++n) {
        if (!ini.GetList(section, QString::number(n), true))
            return QString();
        if (NumberValue(ini.GetListString(0, true)) >= value) {
            const QString code = ini.GetListString(column, true);
            return code.isNull() ? QStringLiteral("") : code;
        }
    }
}

// The value a code table is searched by: the thickness cut to hundredths, or the largest side.
double TableValue(kprint::CIniSections& ini, const QString& section, const CRemoteData& row)
{
    int byThickness = 0;
    ini.GetInt(section, QStringLiteral("Thickness"), byThickness, 0);
    if (byThickness != 0)
        return std::trunc(row.m_Thickness * 100.0 + 1e-9) / 100.0;
    return row.m_GroessteSeite;
}

} // namespace

QString BuildArticleCode(const CRemoteData& row, const CSheetInfo* sheet, kprint::CIniSections& ini, int variant)
{
    if (!sheet)
        return QStringLiteral("?");
    const QString material = QString::number(sheet->m_MaterialID);
    if (variant == 1) {
        QString section;
        ini.GetString(QStringLiteral("Material"), material, section, QString());
        if (section.isEmpty())
            return QStringLiteral("?");
        const QString code = LookUp(ini, section, TableValue(ini, section, row), row.m_AbrechTyp == 1 ? 1 : 2);
        return code.isNull() ? QStringLiteral("?") : code;
    }
    if (variant == 2) {
        QString section;
        ini.GetString(QStringLiteral("Material"), material + u'_' + QString::number(sheet->m_DruckStufeID), section,
                      QString());
        if (section.isEmpty())
            ini.GetString(QStringLiteral("Material"), material, section, QString());
        if (section.isEmpty())
            return QStringLiteral("?");
        int column = 5;
        if (row.m_AbrechTyp == 1)
            column = 1;
        else if (row.m_AbrechTyp == 2)
            column = 2;
        else if (row.m_Type == 4)
            column = 3;
        else if (row.m_Type == 3)
            column = 4;
        const QString code = LookUp(ini, section, TableValue(ini, section, row), column);
        return code.isEmpty() ? QStringLiteral("?") : code;
    }
    return BuiltIn(row, *sheet);
}

} // namespace farlink
