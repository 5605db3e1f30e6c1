// Export filters: the column types of "field" rows and the rules that compute a target's columns.
#include "ExchangeTestEnv.h"
#include "exchange/ExportFilter.h"

namespace {

// A target that keeps its records in memory, with the filter's columns as its table.
class CMemoryTarget : public CExportFilter {
public:
    using CExportFilter::CExportFilter;
    bool Open(const QString& title, const QString& path, int sheetID) override
    {
        CExportFilter::Open(title, path, sheetID);
        m_bOpen = true;
        return true;
    }
    QVector<QVector<QPair<QString, QVariant>>> records;

protected:
    bool StoreRecord(const QVector<QPair<QString, QVariant>>& values) override
    {
        records.append(values);
        return true;
    }
};

} // namespace

class ExportFilter : public CExchangeTest {
protected:
    int AddFilter(const QVector<QStringList>& rows)
    {
        const int id = Value("SELECT coalesce(max(FilterID), 0) + 1 FROM Filters").toInt();
        Exec("INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES (?, ?, ?, 0, '')",
             {id, QString("E%1").arg(id), QString("E%1").arg(id)});
        for (const QStringList& r : rows)
            Exec("INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES (?, ?, ?, ?)", {id, r[0], r[1], r[2]});
        return id;
    }
    static QVariant Get(const QVector<QPair<QString, QVariant>>& record, const QString& name)
    {
        for (const auto& p : record)
            if (p.first == name)
                return p.second;
        return QVariant();
    }
};

TEST_F(ExportFilter, FieldRowsDefineColumnsByTypeAndIndex)
{
    const struct {
        const char* text;
        short type;
        int size;
    } types[] = {
        {"boolean", kFieldBoolean, 1}, {"byte", kFieldByte, 1}, {"Integer", kFieldInteger, 2}, {"long", kFieldLong, 4},
        {"currency", kFieldCurrency, 8}, {"single", kFieldSingle, 4}, {"float", kFieldSingle, 4},
        {"double", kFieldDouble, 8}, {"date", kFieldDate, 8}, {"text40", kFieldText, 40}, {"TEXT 12", kFieldText, 12},
    };
    for (const auto& t : types) {
        short type = 0;
        int size = 0;
        ASSERT_TRUE(ExportColumnType(t.text, type, size)) << t.text;
        EXPECT_EQ(type, t.type) << t.text;
        EXPECT_EQ(size, t.size) << t.text;
    }
    for (const char* none : {"text", "text0", "text-3", "memo", ""}) {
        short type = 0;
        int size = 0;
        EXPECT_FALSE(ExportColumnType(none, type, size)) << none;
    }

    // Indexes: explicit after ':', else the previous one plus one; a bad row takes its index.
    const int id = AddFilter({{"field", "POS:1", "long"}, {"field", "BEZ", "text40"}, {"field", "NIX", "text0"},
                              {"field", "M1:7", "double"}, {"field", "M2", "single"}});
    CExportFilter f(&Catalog(), id);
    const QMap<int, CExportColumn>& c = f.Columns();
    EXPECT_EQ(c.keys(), (QList<int>{1, 2, 7, 8}));
    EXPECT_EQ(c[1].name, "POS");
    EXPECT_EQ(c[2].name, "BEZ");
    EXPECT_EQ(c[2].size, 40);
    EXPECT_EQ(c[7].type, kFieldDouble);
    EXPECT_EQ(c[8].name, "M2");
}

TEST_F(ExportFilter, RulesComputeTheColumnsOfARow)
{
    const int id = AddFilter({
        {"field", "A", "text20"}, {"field", "LEN", "double"}, {"field", "BEZ", "text30"}, {"field", "POS", "long"},
        {"field", "SECOND", "text10"}, {"field", "SHORT", "text3"},
        {"?", "A-4711", "4711"},
        {"*", "A", "KZ"},
        {"*", "LEN", "M1*2.5"},
        {"*", "BEZ", "3.Bez"},
        {"*", "POS", "NOPE"},         // an unknown value: nothing written, no error
        {"*", "SHORT", "!abcdef"},
        {"4711", "SECOND", "!two"},
        {"parameter", "Key Field", "A"},
    });
    CMemoryTarget t(&Catalog(), id);
    ASSERT_TRUE(t.Open("liste", Path("liste.x"), 1));
    ASSERT_TRUE(t.WriteRow("KZ\t4711\tM1\t100"));
    ASSERT_EQ(t.records.size(), 1);
    const auto& r = t.records[0];
    EXPECT_EQ(Get(r, "A").toString(), "A-4711");       // the key substituted
    EXPECT_EQ(Get(r, "SECOND").toString(), "two");     // the second pass ran the key's rows
    EXPECT_DOUBLE_EQ(Get(r, "LEN").toDouble(), 250);   // a decimal point is no property
    EXPECT_FALSE(GetCatalog().GetProperty("Bez", 3).isEmpty());
    EXPECT_EQ(Get(r, "BEZ").toString(), GetCatalog().GetProperty("Bez", 3));
    EXPECT_FALSE(Get(r, "POS").isValid());
    EXPECT_EQ(Get(r, "SHORT").toString(), "abc");      // cut to the column's size
    EXPECT_EQ(t.RuleErrors(), 0);

    // Without a rule naming the key column the second pass takes the "*" rules again; a value
    // that does not fit its column and a column the target lacks are counted, not written.
    const int id2 = AddFilter({{"field", "POS", "long"}, {"field", "N", "integer"},
                               {"*", "POS", "!12x"}, {"*", "GHOST", "!1"}, {"*", "N", "40000"}, {"*", "N", "3"}});
    CMemoryTarget t2(&Catalog(), id2);
    ASSERT_TRUE(t2.Open("liste", Path("liste.x"), 1));
    ASSERT_TRUE(t2.WriteRow("KZ\t4711"));
    EXPECT_EQ(t2.records[0].size(), 1);
    EXPECT_EQ(Get(t2.records[0], "N").toLongLong(), 3);
    EXPECT_EQ(t2.RuleErrors(), 3);   // POS, GHOST and the first N, once each though both passes ran them
    EXPECT_EQ(t2.FirstRuleErrorColumn(), "POS");
}

TEST_F(ExportFilter, ValuesConvertForTheirColumnType)
{
    const struct {
        short type;
        const char* in;
        bool ok;
        QVariant out;
    } cases[] = {
        {kFieldLong, "12345", true, qint64(12345)}, {kFieldLong, "12.6", true, qint64(13)},
        {kFieldLong, "4711-02", false, {}}, {kFieldLong, "3000000000", false, {}},
        {kFieldByte, "256", false, {}}, {kFieldInteger, "-32768", true, qint64(-32768)},
        {kFieldDouble, "12.5mm", true, 12.5}, {kFieldCurrency, "1.25", true, 1.25},
        {kFieldBoolean, "1", true, true}, {kFieldBoolean, "0", true, false}, {kFieldBoolean, "ja", true, true},
        {kFieldBoolean, "maybe", false, {}},
        {kFieldDate, "01.02.03", true, QDate(2003, 2, 1)}, {kFieldDate, "01.02.2003", true, QDate(2003, 2, 1)},
        {kFieldDate, "2003-02-01", true, QDate(2003, 2, 1)}, {kFieldDate, "31.02.2003", false, {}},
    };
    struct CProbe : CExportFilter {
        using CExportFilter::ConvertValue;
    };
    for (const auto& c : cases) {
        CExportColumn col{"X", c.type, 8};
        QVariant out;
        EXPECT_EQ(CProbe::ConvertValue(c.in, col, out), c.ok) << c.in;
        if (c.ok)
            EXPECT_EQ(out, c.out) << c.in;
    }
}
