// Article codes: the built-in code and the two code-table variants.
#include "ArticleCode.h"
#include "modules/print/Definitions.h"
#include <gtest/gtest.h>

using namespace farlink;

namespace {

// Checks the article code that BuildArticleCode makes from one part row, its sheet and the ini
// sections, for variant 0, the built-in code, and for variants 1 and 2, which look the code up in
// tables. Row and Sheet fill the inputs that the cases vary. Each test walks a table of named
// cases and compares the whole code string, so a shift in one digit fails the case.
CRemoteData Row(int abrechTyp, const char* m14, double thickness, double side, int type = 0)
{
    CRemoteData r;
    r.m_TeileID = 17;
    r.m_AbrechTyp = abrechTyp;
    // m_M counts from zero, so index 13 holds the M14 column.
    r.m_M[13] = QString::fromLatin1(m14);
    r.m_Thickness = thickness;
    r.m_GroessteSeite = side;
    r.m_Type = type;
    return r;
}

// The three values feed separate parts of the code: material its first two digits, pressure the S
// and the zeroed tightness, tightness the digit after the thickness. In variant 2 the pressure
// also helps to choose the table.
CSheetInfo Sheet(int material, int pressure, int tightness)
{
    CSheetInfo s;
    s.m_MaterialID = material;
    s.m_DruckStufeID = pressure;
    s.m_DichtheitsklassenID = tightness;
    return s;
}

} // namespace

TEST(FarlinkCodes, BuiltIn)
{
    // Stays empty: variant 0 has to build its code without a table.
    kprint::CIniSections ini;
    // Reading K0310222 from the left: K for AbrechTyp 1 (F for 2), material 03, thickness 10 in
    // tenths, tightness 2, side class 2 for 300, length class 2 for an M14 of 1500. At pressure
    // 300 an S follows the K and the tightness turns 0. The cases sit on the class borders: 1499,
    // 1500, 1999, 2000 and 3000 give length classes 1 to 5, and 3001 gives 0.
    struct Case {
        const char* name;
        CRemoteData row;
        CSheetInfo sheet;
        const char* code;
    } const cases[] = {
        {"length part", Row(1, "1500", 1.0, 300), Sheet(3, 100, 2), "K0310222"},
        {"high pressure: S and no tightness", Row(1, "1500", 1.0, 300), Sheet(3, 300, 2), "KS0310022"},
        {"pressure 200 is not high", Row(1, "1500", 1.0, 300), Sheet(3, 200, 2), "K0310222"},
        {"0.98 rounds up to 10", Row(1, "1500", 0.98, 300), Sheet(3, 100, 2), "K0310222"},
        {"M14 1499", Row(1, "1499", 1.0, 300), Sheet(3, 100, 2), "K0310221"},
        {"M14 1999", Row(1, "1999", 1.0, 300), Sheet(3, 100, 2), "K0310223"},
        {"M14 2000", Row(1, "2000", 1.0, 300), Sheet(3, 100, 2), "K0310224"},
        {"M14 3000", Row(1, "3000", 1.0, 300), Sheet(3, 100, 2), "K0310225"},
        {"M14 3001", Row(1, "3001", 1.0, 300), Sheet(3, 100, 2), "K0310220"},
        {"M14 leading integer", Row(1, " 2000 mm", 1.0, 300), Sheet(3, 100, 2), "K0310224"},
        {"fitting: F and no length class", Row(2, "1500", 1.0, 300), Sheet(3, 100, 2), "F0310220"},
        {"side 250", Row(2, "", 1.0, 250), Sheet(3, 100, 2), "F0310210"},
        {"side 1400", Row(2, "", 1.0, 1400), Sheet(3, 100, 2), "F0310220"},
        {"side 2500", Row(2, "", 1.0, 2500), Sheet(3, 100, 2), "F0310230"},
        {"side above 2500", Row(2, "", 1.0, 2501), Sheet(3, 100, 2), "F0310240"},
        {"material 12, thickness 1.25", Row(2, "", 1.25, 100), Sheet(12, 100, 3), "F1212310"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildArticleCode(c.row, &c.sheet, ini, 0), QString::fromLatin1(c.code));
    }
    // A row without a TeileID gets an empty code, while a real part without a sheet gets "?", so
    // callers can tell the two apart.
    CRemoteData noPart = Row(1, "1500", 1.0, 300);
    noPart.m_TeileID = 0;
    const CSheetInfo sheet = Sheet(3, 100, 2);
    EXPECT_EQ(BuildArticleCode(noPart, &sheet, ini, 0), QString());
    EXPECT_EQ(BuildArticleCode(Row(1, "1500", 1.0, 300), nullptr, ini, 0), QStringLiteral("?"));
}

TEST(FarlinkCodes, CodeTables)
{
    kprint::CIniSections ini;
    // [Material] names the section for a material, or for material_pressure in variant 2. A
    // section's rows hold an upper limit, then one code per column. "Thickness = 1" makes the
    // limits count against the thickness, not the side.
    ini.ParseText(QStringLiteral("[Material]\n"
                                 "3 = Steel\n"
                                 "4 = Thin\n"
                                 "3_300 = SteelHigh\n"
                                 "5 = Low\n"
                                 "[Steel]\n"
                                 "1 = 250, S-K1, S-F1\n"
                                 "2 = 1400, \"S-K2\", S-F2\n"
                                 "[Thin]\n"
                                 "Thickness = 1\n"
                                 "1 = 0.75, T-K1, T-F1\n"
                                 "2 = 1.0, T-K2, T-F2\n"
                                 "[SteelHigh]\n"
                                 "1 = 5000, H1, H2, H3, H4, H5\n"
                                 "[Low]\n"
                                 "1 = 10, L1, L2\n"
                                 "2 = 20, L1, L2\n"));
    // The first row whose limit is not below the value wins: side 300 passes 250 and takes the
    // 1400 row, whose first column gives S-K2 without its quotes. Thickness 0.759 is cut to 0.75
    // and still fits the first row. In variant 2 the key 3_300 finds SteelHigh; 3_100 has no
    // entry, so material 3 is used, whose rows lack a fifth column and give "?".
    struct Case {
        const char* name;
        int variant;
        CRemoteData row;
        CSheetInfo sheet;
        const char* code;
    } const cases[] = {
        {"variant 1 by side, length part", 1, Row(1, "", 1.0, 300), Sheet(3, 100, 1), "S-K2"},
        {"variant 1 by side, fitting", 1, Row(2, "", 1.0, 250), Sheet(3, 100, 1), "S-F1"},
        {"variant 1 by thickness", 1, Row(1, "", 0.98, 5000), Sheet(4, 100, 1), "T-K2"},
        {"variant 1 thickness cut to hundredths", 1, Row(2, "", 0.759, 5000), Sheet(4, 100, 1), "T-F1"},
        {"variant 1 without a table", 1, Row(1, "", 1.0, 300), Sheet(9, 100, 1), "?"},
        {"variant 1 all limits below", 1, Row(1, "", 1.0, 300), Sheet(5, 100, 1), "?"},
        {"variant 2 material and pressure, AbrechTyp 1", 2, Row(1, "", 1.0, 300), Sheet(3, 300, 1), "H1"},
        {"variant 2 AbrechTyp 2", 2, Row(2, "", 1.0, 300), Sheet(3, 300, 1), "H2"},
        {"variant 2 Type 4", 2, Row(0, "", 1.0, 300, 4), Sheet(3, 300, 1), "H3"},
        {"variant 2 Type 3", 2, Row(0, "", 1.0, 300, 3), Sheet(3, 300, 1), "H4"},
        {"variant 2 other Type", 2, Row(0, "", 1.0, 300, 1), Sheet(3, 300, 1), "H5"},
        {"variant 2 falls back to the material", 2, Row(1, "", 1.0, 300), Sheet(3, 100, 1), "S-K2"},
        {"variant 2 empty column", 2, Row(0, "", 1.0, 300, 1), Sheet(3, 100, 1), "?"},
        {"variant 2 all limits below", 2, Row(1, "", 1.0, 300), Sheet(5, 100, 1), "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildArticleCode(c.row, &c.sheet, ini, c.variant), QString::fromLatin1(c.code));
    }
}
