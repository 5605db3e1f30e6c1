// The packed fields of a sheet row: every value comes back as the variant it was set or read
// as (its type, null texts apart from empty ones), whatever the field's neighbours and however
// long the texts; and a sheet read through the packed road holds the values the engine's typed
// rows give for the same query.
#include "JobsTestEnv.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetSource.h"

#include <QByteArray>
#include <QDateTime>
#include <iterator>

namespace {

// A value and the variant it must read back as: same type, same nullness, same value.
void SheetFieldsExpectSame(const QVariant& got, const QVariant& want, const std::string& what)
{
    EXPECT_EQ(got.isValid(), want.isValid()) << what;
    EXPECT_EQ(got.typeId(), want.typeId()) << what << ": " << got.typeName();
    EXPECT_EQ(got.isNull(), want.isNull()) << what;
    if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << what;
    }
    EXPECT_EQ(got, want) << what;
}

// Values of every kind the fields keep, with a text of each length class of the offsets.
QVector<QPair<const char*, QVariant>> SheetFieldsValues()
{
    return {
        {"null", QVariant()},
        {"int", QVariant(-2)},
        {"int max", QVariant(std::numeric_limits<int>::max())},
        {"long long", QVariant(qlonglong(5000000000LL))},
        {"double", QVariant(0.6)},
        {"negative zero", QVariant(-0.0)},
        {"float", QVariant(1.1f)},
        {"text", QVariant(QStringLiteral("P020"))},
        {"empty text", QVariant(QStringLiteral(""))},
        {"null text", QVariant(QString())},
        {"umlauts and superscript", QVariant(QStringLiteral("m² (Größe)"))},
        {"a lone surrogate", QVariant(QString(QChar(0xD800)) + QStringLiteral("x"))},
        {"text of 300 bytes", QVariant(QString(300, QLatin1Char('a')))},
        {"text of 70000 bytes", QVariant(QString(70000, QLatin1Char('b')))},
        {"bool", QVariant(true)},
        {"short", QVariant::fromValue<short>(-7)},
        {"uchar", QVariant::fromValue<uchar>(200)},
        {"unsigned", QVariant(4000000000u)},
        {"date and time", QVariant(QDateTime(QDate(2024, 6, 11), QTime(8, 30)))},
        {"bytes", QVariant(QByteArray("\0\1\2", 3))},
        {"null int", QVariant(QMetaType::fromType<int>())},
    };
}

} // namespace

TEST(SheetFields, EveryValueReadsBackAsItWasSet)
{
    for (const auto& c : SheetFieldsValues()) {
        for (int field : {0, int(SF_LABEL), SF_COUNT - 1}) {
            CSheetFields fields;
            fields.Set(field, c.second);
            SheetFieldsExpectSame(fields.value(field), c.second, std::string(c.first) + " at " + std::to_string(field));
            SheetFieldsExpectSame(fields[field], c.second, c.first);
            // The other fields stay null.
            EXPECT_FALSE(fields.value(field == 0 ? 1 : 0).isValid()) << c.first;
        }
    }
    // Beyond the fields: null, and a value set there goes nowhere.
    CSheetFields fields;
    fields.Set(SF_COUNT, 5);
    fields.Set(-1, 5);
    EXPECT_FALSE(fields.value(SF_COUNT).isValid());
    EXPECT_FALSE(fields.value(-1).isValid());
    EXPECT_EQ(fields.size(), SF_COUNT);
}

TEST(SheetFields, ChangingOneFieldLeavesTheOthers)
{
    // Every field holds a value of its own; each field in turn takes every kind of value (longer,
    // shorter and as long as before) and its neighbours keep theirs.
    const auto values = SheetFieldsValues();
    CSheetFields fields;
    QVector<QVariant> expected(SF_COUNT);
    for (int f = 0; f < SF_COUNT; ++f) {
        expected[f] = f % 2 ? QVariant(QStringLiteral("v%1").arg(f)) : QVariant(f * 10);
        fields.Set(f, expected[f]);
    }
    for (int f : {0, 1, int(SF_COMMENTS), int(SF_ROWID), SF_COUNT - 1}) {
        for (const auto& c : values) {
            fields.Set(f, c.second);
            expected[f] = c.second;
            for (int g = 0; g < SF_COUNT; ++g)
                SheetFieldsExpectSame(fields.value(g), expected[g],
                                  std::string(c.first) + " into " + std::to_string(f) + ", field " + std::to_string(g));
        }
    }
}

TEST(SheetFields, CopiesAreIndependentAndTextReadsWithoutAVariant)
{
    CSheetFields a;
    a.Set(SF_LABEL, QStringLiteral("K1"));
    a.Set(SF_AREA, 2.5);
    CSheetFields b = a;
    b.Set(SF_LABEL, QStringLiteral("a longer label"));
    EXPECT_EQ(a.value(SF_LABEL).toString(), "K1");
    EXPECT_EQ(b.value(SF_LABEL).toString(), "a longer label");
    a = b;
    b.Set(SF_AREA, QVariant());
    EXPECT_EQ(a.value(SF_AREA).toDouble(), 2.5);
    EXPECT_FALSE(b.value(SF_AREA).isValid());
    CSheetFields moved = std::move(a);
    EXPECT_EQ(moved.value(SF_LABEL).toString(), "a longer label");

    EXPECT_TRUE(moved.IsText(SF_LABEL));
    EXPECT_EQ(moved.Text(SF_LABEL), "a longer label");
    EXPECT_FALSE(moved.IsText(SF_AREA));
    EXPECT_EQ(moved.Text(SF_AREA), "2.5");
    moved.Set(SF_UNITS, QString());
    EXPECT_TRUE(moved.IsText(SF_UNITS));
    EXPECT_TRUE(moved.Text(SF_UNITS).isNull());
    EXPECT_FALSE(CSheetFields().IsText(SF_LABEL));
}

TEST(SheetFields, TheBuilderFillsFieldsInTurn)
{
    CSheetFields::CBuilder builder;
    builder.Add(7);
    builder.AddText("Größe", int(QByteArray("Größe").size()));
    builder.Add(QVariant());
    CSheetFields first = builder.Take();
    SheetFieldsExpectSame(first.value(0), QVariant(7), "first value");
    SheetFieldsExpectSame(first.value(1), QVariant(QStringLiteral("Größe")), "text as stored");
    EXPECT_FALSE(first.value(2).isValid());
    EXPECT_FALSE(first.value(SF_COUNT - 1).isValid());
    // The next row starts empty; values beyond the last field are dropped.
    for (int f = 0; f < SF_COUNT + 3; ++f)
        builder.Add(f);
    CSheetFields second = builder.Take();
    SheetFieldsExpectSame(second.value(0), QVariant(0), "next row");
    SheetFieldsExpectSame(second.value(SF_COUNT - 1), QVariant(SF_COUNT - 1), "last field");
}

// --- a sheet read through the packed road ---------------------------------------------------

class SheetSourceLoad : public CJobsEngineTestEnv {};

TEST_P(SheetSourceLoad, RowsHoldWhatTheTypedRowsOfTheQueryHold)
{
    MakeJobs();
    const QString longText(70000, QLatin1Char('c'));
    Exec("INSERT INTO Sheet_Data (\"Order\", TeileID, Label, Amount, V1ID, Thickness, M1, Comments, Area, Units, Aux1, "
         "Aux2, SheetID, RowID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {1, -2, QStringLiteral("Größe ²"), 3, QStringLiteral(""), 0.6, QStringLiteral("x"), longText, 1.25,
          QStringLiteral("m² (K1)"), qlonglong(5000000000LL), -0.5, int(kSheetC), 3000901});
    Exec("INSERT INTO Sheet_Data (SheetID, RowID) VALUES (?, 3000902)", {int(kSheetC)});
    Exec("INSERT INTO Sheet_Data (TeileID, Label, M14, ErrMsg, SheetID, RowID) VALUES (7, 'P1', '1250', 'Fehler', ?, 3000900)",
         {int(kSheetC)});

    CSheetSource source(kSheetC, false, 0);
    source.Load(Db());
    const CDbRows typed = Db().Select("SELECT * FROM Sheet_Data WHERE SheetID = ? ORDER BY RowID", {int(kSheetC)});
    ASSERT_EQ(int(source.AllRows().size()), typed.Count());
    ASSERT_EQ(typed.Count(), 5);   // the fixture's two rows of the sheet first
    for (int r = 0; r < typed.Count(); ++r) {
        const CSheetRow& row = *source.AllRows()[size_t(r)];
        EXPECT_EQ(row.rowId, typed.Value(r, "RowID").toLongLong());
        for (int f = 0; f < SF_COUNT; ++f)
            SheetFieldsExpectSame(row.fields.value(f), typed.Value(r, f),
                              "row " + std::to_string(r) + ", " + typed.columns[f].toStdString());
    }
    // Cell texts come from the same values.
    EXPECT_EQ(source.CellText(3, SC_LABEL), QStringLiteral("Größe ²"));
    EXPECT_EQ(source.CellText(3, SC_THICKNESS), "0.60");
    EXPECT_EQ(source.CellText(3, SC_AREA), "1.250000");
    EXPECT_EQ(source.CellText(3, SC_COMMENTS), longText);
    EXPECT_EQ(source.CellText(4, SC_LABEL), QString());
}

// The rows read at once share their memory: a row changed to other sizes, copied, taken out and
// kept after its sheet is gone, or a sheet read again, keeps every value.
// Before a sheet is read its source takes the kinds of the schema's columns; they are those the
// table reports once it is read (a thickness typed into a new sheet is a number from the start).
TEST_P(SheetSourceLoad, KindsBeforeReadingAreThoseOfTheTable)
{
    MakeJobs();
    CSheetSource fresh(kSheetC, false, 0);
    CSheetSource read(kSheetC, false, 0);
    read.Load(Db());
    for (int f = 0; f < SF_COUNT; ++f)
        EXPECT_EQ(fresh.FieldKind(f), read.FieldKind(f)) << f;
}

TEST_P(SheetSourceLoad, RowsReadTogetherChangeAndOutliveTheirSheet)
{
    MakeJobs();
    const QString hugeText(100000, QLatin1Char('h'));   // a block larger than the pieces of the rows
    for (int n = 0; n < 2000; ++n)
        Exec("INSERT INTO Sheet_Data (TeileID, Label, Comments, SheetID, RowID) VALUES (?, ?, ?, ?, ?)",
             {100 + n, QStringLiteral("K%1").arg(n), n == 700 ? QVariant(hugeText) : QVariant(), int(kSheetC), 3100000 + n});

    std::unique_ptr<CSheetRow> taken;
    CSheetFields copy;
    {
        CSheetSource source(kSheetC, false, 0);
        source.Load(Db());
        ASSERT_EQ(source.AllRows().size(), size_t(2002));
        const long at = source.GridRowOfId(3100000 + 700);
        ASSERT_GE(at, 0);
        EXPECT_EQ(source.CellText(at, SC_COMMENTS), hugeText);
        CSheetRow* row = source.Row(at);
        source.SetField(*row, SF_LABEL, QStringLiteral("K7xx"));                  // same size: in place
        source.SetField(*row, SF_M1, QStringLiteral("a measurement longer"));    // another size
        copy = row->fields;
        taken = source.Take(at);
        CSheetRow* next = source.Row(at);
        source.SetField(*next, SF_TEILEID, 5);
        EXPECT_EQ(source.CellText(at, SC_LABEL), "K701");
        source.Load(Db());   // the rows read before are replaced
        EXPECT_EQ(source.CellText(at, SC_TEILEID), "800");
        EXPECT_EQ(source.CellText(at + 1, SC_TEILEID), "801");
        EXPECT_EQ(source.CellText(long(source.ShownCount()) - 1, SC_LABEL), "K1999");
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->fields.value(SF_LABEL).toString(), "K7xx");
    EXPECT_EQ(taken->fields.value(SF_M1).toString(), "a measurement longer");
    EXPECT_EQ(taken->fields.value(SF_COMMENTS).toString(), hugeText);
    EXPECT_EQ(taken->fields.value(SF_TEILEID).toInt(), 800);
    EXPECT_EQ(copy.value(SF_LABEL).toString(), "K7xx");
    taken->fields.Set(SF_LABEL, QStringLiteral("changed after"));
    EXPECT_EQ(taken->fields.value(SF_LABEL).toString(), "changed after");
}

// The numbers of a sheet's thickness and area columns read as "%.2f" and "%f" print them, the
// roundings and the ends of the range included.
TEST_P(SheetSourceLoad, ThicknessAndAreaTextsAreThoseOfTheirPrintFormats)
{
    MakeJobs();
    const double values[] = {0.005, 0.015, 2.675, 1.005, -0.0, -1.5, 0.88, 1234567.8901234, 1e20, 3e-7};
    int id = 3200000;
    for (double v : values)
        Exec("INSERT INTO Sheet_Data (TeileID, Thickness, Area, SheetID, RowID) VALUES (100, ?, ?, ?, ?)",
             {v, v, int(kSheetC), ++id});
    CSheetSource source(kSheetC, false, 0);
    source.Load(Db());
    for (long r = 0; r < source.ShownCount(); ++r) {
        const CSheetRow* row = source.Row(r);
        if (row->rowId <= 3200000)
            continue;   // the fixture's rows
        const double thickness = row->fields.value(SF_THICKNESS).toDouble();
        const double area = row->fields.value(SF_AREA).toDouble();
        EXPECT_EQ(source.CellText(r, SC_THICKNESS), QString::asprintf("%.2f", thickness)) << thickness;
        EXPECT_EQ(source.CellText(r, SC_AREA), QString::asprintf("%f", area)) << area;
    }
}

KESTRIN_DB_ENGINES(SheetSourceLoad);

// --- rows appended through the record set ------------------------------------------------------

class SheetDataAppend : public CJobsEngineTestEnv {};

// Rows added one after another reuse the last row's values: a row that leaves a member alone
// stores NULL there even when the row before set it, a member set to another column's type
// takes its place, an empty value (0, "", -0.0) stays unset, and what each row sets is stored.
TEST_P(SheetDataAppend, EachAddedRowStoresWhatItSetAndNothingOfTheRowBefore)
{
    MakeJobs();
    struct CAppendCase {
        const char* what;
        QString label;
        qint16 amount;
        float thickness;
        double aux2;
        QString params;
    };
    const CAppendCase cases[] = {
        {"every member", QStringLiteral("K1"), 3, 0.88f, 2.5, QStringLiteral("a=1")},
        {"members left alone after a row that set them", QString(), 0, 0.0f, 0.0, QString()},
        {"text and number change places", QString(), 7, 0.0f, 0.0, QStringLiteral("b=2")},
        {"empty text and negative zero", QStringLiteral(""), 0, -0.0f, -0.0, QStringLiteral("Größe ²")},
        {"every member again", QStringLiteral("K5"), -4, 1.25f, -1e20, QStringLiteral("c")},
    };
    CSheetDataSet rows(&Db());
    rows.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
    int rowId = 3300000;
    {
        CDbTransaction trans(Db());
        for (const CAppendCase& c : cases) {
            rows.AddNew(nullptr);
            rows.m_SheetID = kSheetC;
            rows.m_RowID = ++rowId;
            rows.m_Label = c.label;
            rows.m_Amount = c.amount;
            rows.m_Thickness = c.thickness;
            rows.m_Aux2 = c.aux2;
            rows.m_Params = c.params;
            rows.Update();
            // After the row went in the members stand on no row again.
            EXPECT_TRUE(rows.m_Label.isEmpty()) << c.what;
            EXPECT_EQ(rows.m_Amount, 0) << c.what;
        }
        trans.Commit();
    }
    const CDbRows stored = Db().Select("SELECT Label, Amount, Thickness, Aux2, Params FROM Sheet_Data "
                                       "WHERE SheetID = ? AND RowID > 3300000 ORDER BY RowID", {int(kSheetC)});
    ASSERT_EQ(stored.Count(), int(std::size(cases)));
    for (int r = 0; r < stored.Count(); ++r) {
        const CAppendCase& c = cases[r];
        const auto expectStored = [&](int col, const QVariant& want) {
            const QVariant got = stored.Value(r, col);
            EXPECT_EQ(got.isNull(), want.isNull()) << c.what << ", " << stored.columns[col].toStdString();
            if (!want.isNull()) {
                EXPECT_EQ(got.toString(), want.toString()) << c.what << ", " << stored.columns[col].toStdString();
            }
        };
        expectStored(0, c.label.isEmpty() ? QVariant() : QVariant(c.label));
        expectStored(1, c.amount == 0 ? QVariant() : QVariant(int(c.amount)));
        // A float is stored as its shortest decimal: it reads back as the same float.
        EXPECT_EQ(stored.Value(r, 2).isNull(), c.thickness == 0.0f) << c.what;
        EXPECT_EQ(float(stored.Value(r, 2).toDouble()), c.thickness) << c.what;
        expectStored(3, c.aux2 == 0.0 ? QVariant() : QVariant(c.aux2));
        expectStored(4, c.params.isEmpty() ? QVariant() : QVariant(c.params));
    }
}

KESTRIN_DB_ENGINES(SheetDataAppend);
