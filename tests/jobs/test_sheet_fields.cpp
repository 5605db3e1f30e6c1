// The packed fields of a sheet row: every value comes back as the variant it was set or read
// as (its type, null texts apart from empty ones), whatever the field's neighbours and however
// long the texts; and a sheet read through the packed road holds the values the engine's typed
// rows give for the same query.
#include "JobsTestEnv.h"
#include "jobs/SheetSource.h"

#include <QByteArray>
#include <QDateTime>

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

KESTRIN_DB_ENGINES(SheetSourceLoad);
