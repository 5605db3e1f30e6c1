// The plate side of a run: nesting groups by material and thickness, the next thicker plates,
// nesting with its messages and stop, plates written to the plate file and the summary.
#include "geometry/ProductionFixture.h"
#include "geometry/CutFileReader.h"
#include "geometry/PlateProduction.h"
#include "geometry/Shape.h"
#include "platform/Language.h"

#include <cmath>

namespace {

// A generated one-piece rectangle of w x h millimetres.
std::unique_ptr<CShape> Piece(int material, double thickness, int w, int h)
{
    // The outline is closed and in tenths of a millimetre: 100 x 50 runs (0, 0), (0, 500), (1000,
    // 500), (1000, 0) and back.
    auto s = std::make_unique<CShape>();
    s->m_nMaterial = material;
    s->m_dThickness = thickness;
    s->AddLine(XY(0, 0), XY(0, h * 10), 1, 0);
    s->AddLine(XY(0, h * 10), XY(w * 10, h * 10), 1, 0);
    s->AddLine(XY(w * 10, h * 10), XY(w * 10, 0), 1, 0);
    s->AddLine(XY(w * 10, 0), XY(0, 0), 1, 0);
    // Generated here so that every test hands AddPart a finished shape. It is an EXPECT because
    // the helper returns a value.
    EXPECT_TRUE(s->Generate(""));
    return s;
}

} // namespace

// Gives each test an empty CPlateProduction with its plate file already open. Tests that only add
// or nest parts make further objects without opening a file.
class PlateProduction : public CProductionEngineTest {
protected:
    void SetUp() override
    {
        // The base comes first, since the path and the database used by the tests come from it;
        // TearDown goes the other way round.
        CProductionEngineTest::SetUp();
        plates.Reset();
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(plates.Open(Path("run.BRN")));
    }
    void TearDown() override
    {
        plates.Close();
        CProductionEngineTest::TearDown();
    }
    void Stock(int material, double thickness, int length, int width, int amount)
    {
        Exec("INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (?, ?, ?, ?, ?)",
             {material, thickness, length, width, amount});
    }
    // Lists the groups in their current order, so a test can check sorting and merging in one
    // comparison.
    std::vector<std::pair<int, double>> Groups() const
    {
        std::vector<std::pair<int, double>> out;
        for (int i = 0; i < plates.GetGroupCount(); ++i)
            out.emplace_back(plates.GetGroup(i)->GetMaterial(), plates.GetGroup(i)->GetThickness());
        return out;
    }

    CPlateProduction plates;
};

TEST_P(PlateProduction, GroupsByMaterialAndThickness)
{
    // Gives the 1.1 mm group sheets of its own.
    Stock(1, 1.1, 3000, 1500, 5);
    const auto a = Piece(1, 1.1, 100, 50), b = Piece(2, 1.0, 100, 50), c = Piece(1, 1.0, 100, 50),
               d = Piece(1, 1.02, 100, 50);
    for (const CShape* s : {a.get(), b.get(), c.get(), d.get()})
        EXPECT_EQ(plates.AddPart(0, *s, 1, 1), CPlateProduction::PART_ADDED);
    // 1.02 joins 1.0; the thinner group of material 1 comes first although material 2 came between.
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, double>>{{1, 1.0}, {1, 1.1}, {2, 1.0}}));
    // The pieces of 1.0 and 1.02 mm.
    EXPECT_EQ(plates.GetGroup(0)->GetPartCount(), 2);
    EXPECT_EQ(plates.GetPartCount(), 4);
    // Marks: a later group is emptied, an earlier one keeps its count.
    const CPlateProduction::KMark mark = plates.Mark();
    EXPECT_EQ(plates.AddPart(0, *c, 3, 7), CPlateProduction::PART_ADDED);
    Stock(2, 1.5, 3000, 1500, 5);
    const auto e = Piece(2, 1.5, 100, 50);
    EXPECT_EQ(plates.AddPart(0, *e, 1, 8), CPlateProduction::PART_ADDED);
    plates.RewindTo(mark);
    EXPECT_EQ(plates.GetGroup(0)->GetPartCount(), 2);
    // Rewinding empties the new group but keeps it in the list, so index 3 is still valid.
    EXPECT_EQ(plates.GetGroup(3)->GetPartCount(), 0);
    EXPECT_EQ(plates.GetPartCount(), 4);
}

TEST_P(PlateProduction, NextThicknessIsAskedOncePerProgramRun)
{
    // With only 1.25 mm left in stock, a 1.0 mm piece has to ask for the thicker sheet.
    Exec("DELETE FROM Plates");
    Stock(1, 1.25, 3000, 1500, 5);
    const auto s = Piece(1, 1.0, 100, 50);
    // One answer for two AddPart calls: the second must reuse it without a box.
    UI()->QueueAnswer(IDOK);
    EXPECT_EQ(plates.AddPart(0, *s, 1, 1), CPlateProduction::PART_ADDED);
    EXPECT_EQ(plates.AddPart(0, *s, 1, 2), CPlateProduction::PART_ADDED);
    const auto boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(10118, "Stahl verzinkt", "1.00", "1.25"));
    EXPECT_EQ(Groups(), (std::vector<std::pair<int, double>>{{1, 1.25}}));

    // Declined: the row gets no group, and the next piece is asked again.
    GetCatalog().ResetNextThicknessAnswers();
    // The reset above goes through the catalogue, not through a plate object, so a new object
    // alone would not bring the question back.
    CPlateProduction other;
    other.Reset();
    // Two answers, because a refusal is not remembered.
    UI()->QueueAnswers({IDCANCEL, IDCANCEL});
    EXPECT_EQ(other.AddPart(0, *s, 1, 1), CPlateProduction::PART_NO_GROUP);
    EXPECT_EQ(other.AddPart(0, *s, 1, 1), CPlateProduction::PART_NO_GROUP);
    // One box from the accepted question and two from the refusals.
    EXPECT_EQ(UI()->CountOf(CUiCall::Box), 3);
    EXPECT_EQ(other.GetGroupCount(), 0);
}

TEST_P(PlateProduction, NoThickerSheetNoQuestionAndNoGroupOfNoThickness)
{
    // No thicker sheet exists to offer, so the one box only informs and no answer is queued.
    const auto thickest = Piece(1, 2.0, 100, 50);
    EXPECT_EQ(plates.AddPart(0, *thickest, 1, 1), CPlateProduction::PART_NO_GROUP);
    const auto boxes = UI()->CallsOf(CUiCall::Box);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, FormatStr(10116, "Stahl verzinkt", "2.00"));
    EXPECT_EQ(plates.GetGroupCount(), 0);
    EXPECT_EQ(plates.FindGroup(1, 0), nullptr);   // 0 would mean "every thickness"
    EXPECT_EQ(plates.FindGroup(1, 0.05), nullptr);
    // Looking up a group with an unusable thickness must not create one.
    EXPECT_EQ(plates.GetGroupCount(), 0);
}

TEST_P(PlateProduction, TooLargeAndFullAreToldApart)
{
    // At 4000 mm it fits no sheet either way round, although the material and thickness have
    // stock.
    const auto huge = Piece(1, 1.0, 4000, 100);
    EXPECT_EQ(plates.AddPart(0, *huge, 1, 1), CPlateProduction::PART_TOO_LARGE);
    const auto s = Piece(1, 1.0, 10, 10);
    // Fills the group exactly to its limit in one call, so the next single part is the first one
    // refused.
    EXPECT_EQ(plates.AddPart(0, *s, CRectNester::MaxParts, 1), CPlateProduction::PART_ADDED);
    EXPECT_EQ(plates.AddPart(0, *s, 1, 1), CPlateProduction::PART_GROUP_FULL);
    // The refused part has left the count unchanged.
    EXPECT_EQ(plates.LastGroup()->GetPartCount(), CRectNester::MaxParts);
}

TEST_P(PlateProduction, FewLeftoversGoToTheNextThickerGroup)
{
    // Has to be set before Nest, which decides on the hand-over.
    g_bAllowNextThickness = true;
    Stock(1, 1.25, 3000, 1500, 5);
    const auto thin = Piece(1, 1.0, 300, 200), thick = Piece(1, 1.25, 300, 200);
    // Four parts are few enough to count as leftovers; the literal nester draws the same line
    // below five.
    EXPECT_EQ(plates.AddPart(0, *thin, 4, 1), CPlateProduction::PART_ADDED);
    EXPECT_EQ(plates.AddPart(0, *thick, 1, 2), CPlateProduction::PART_ADDED);
    ASSERT_EQ(plates.Nest(), CPlateProduction::NEST_DONE);
    // The thin group gives up all its parts: its 4 and the thick group's 1 make the 5 placements
    // on one 1.25 mm plate.
    EXPECT_EQ(plates.GetGroup(0)->GetPlateCount(), 0);
    ASSERT_EQ(plates.GetGroup(1)->GetPlateCount(), 1);
    EXPECT_EQ(plates.GetGroup(1)->GetPlacementCount(0), 5);

    // The next group cannot take every part (its stock is too small): no hand-over.
    CPlateProduction own;
    own.Reset();
    // Removes the large 1.25 mm sheets so that only the 500 x 400 ones added next remain. The 1000
    // x 600 pieces cannot go there in either direction.
    Exec("DELETE FROM Plates WHERE Thickness > 1.1");
    Stock(1, 1.25, 500, 400, 5);
    const auto big = Piece(1, 1.0, 1000, 600), small = Piece(1, 1.25, 100, 100);
    EXPECT_EQ(own.AddPart(0, *big, 2, 1), CPlateProduction::PART_ADDED);
    EXPECT_EQ(own.AddPart(0, *small, 1, 2), CPlateProduction::PART_ADDED);
    ASSERT_EQ(own.Nest(), CPlateProduction::NEST_DONE);
    // Both large pieces therefore stay together on a plate of their own thickness.
    EXPECT_EQ(own.GetGroup(0)->GetPlateCount(), 1);
    EXPECT_EQ(own.GetGroup(0)->GetPlacementCount(0), 2);
    EXPECT_EQ(own.GetGroup(1)->GetPlacementCount(0), 1);
}

TEST_P(PlateProduction, NestingMessagesAndStop)
{
    // Leaves one sheet size at this thickness, so that each case controls what can run out.
    Exec("DELETE FROM Plates WHERE Length = 2500");
    {
        // Each failure says why, that the run is cancelled, and what to do: out of stock (10121
        // with material and thickness), and pieces that only the large plates hold when those
        // ran out while smaller ones are left (10123).
        const struct {
            const char* name;
            const char* stock;
            // Sizes in millimetres. One 3000 x 1500 sheet holds a single 2900 x 1400 piece, so
            // three pieces exhaust an amount of 1. A 2000 x 1400 piece does not fit 2500 x 1250
            // even when turned.
            int length, width, count;
            QString box;
        } cases[] = {
            {"out of stock", "UPDATE Plates SET Amount = 1", 2900, 1400, 3,
             FormatStr(10121, "Stahl verzinkt", "1.00") + "\n\n" + _str(60856) + "\n" + FormatStr(60858, "Stahl verzinkt", "1.00")},
            {"the large plates ran out",
             "INSERT INTO Plates (MaterialID, Thickness, Length, Width, Amount) VALUES (1, 1.0, 2500, 1250, 10)", 2000, 1400, 2,
             _str(10123) + "\n\n" + _str(60856) + "\n" + FormatStr(60857, "Stahl verzinkt", "1.00")},
        };
        // The cases build on each other: the second adds small sheets to the stock the first one
        // cut down.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Exec(QString::fromLatin1(c.stock));
            const auto s = Piece(1, 1.0, c.length, c.width);
            // A new object for each case, so no parts carry over.
            CPlateProduction p;
            p.Reset();
            EXPECT_EQ(p.AddPart(0, *s, c.count, 1), CPlateProduction::PART_ADDED);
            EXPECT_EQ(p.Nest(), CPlateProduction::NEST_FAILED);
            // Compared as std::string so that a mismatch prints readable text.
            EXPECT_EQ(UI()->LastOf(CUiCall::Box).text.toStdString(), c.box.toStdString());
            // The progress display must be closed on the failing path too.
            EXPECT_FALSE(UI()->ProgressActive());
        }
    }
    {
        // Stopped at the first plate: at once, without a message.
        Exec("UPDATE Plates SET Amount = 20");
        const auto s = Piece(1, 1.0, 100, 100);
        CPlateProduction p;
        p.Reset();
        EXPECT_EQ(p.AddPart(0, *s, 3, 1), CPlateProduction::PART_ADDED);
        // Counted beforehand because the failures above have already shown boxes.
        const int boxes = UI()->CountOf(CUiCall::Box);
        UI()->PressEscape(0);
        EXPECT_EQ(p.Nest(), CPlateProduction::NEST_STOPPED);
        EXPECT_EQ(UI()->CountOf(CUiCall::Box), boxes);
        EXPECT_FALSE(UI()->ProgressActive());
        // Shows that nesting had really begun before it was stopped.
        EXPECT_EQ(UI()->CallsOf(CUiCall::ProgressStart).last().text, _str(10119));
    }
}

TEST_P(PlateProduction, SummaryOfOnePieceOnOnePlate)
{
    // Leaves the 3000 x 1500 sheet, which is the 4.50 m² in the summary.
    Exec("DELETE FROM Plates WHERE Length = 2500");
    const auto s = Piece(1, 1.0, 1000, 500);
    EXPECT_EQ(plates.AddPart(0, *s, 1, 1), CPlateProduction::PART_ADDED);
    ASSERT_EQ(plates.Nest(), CPlateProduction::NEST_DONE);
    CDuctFactory& factory = *GetFactory();   // no run: the summary only
    EXPECT_EQ(plates.WritePlates(factory), 1);
    // The trimmed plate of 1022 x 522 mm is 533484 mm², shown as 0.53 m². Only the end of the text
    // is compared, so anything before it does not matter.
    EXPECT_TRUE(factory.GetSummationText().endsWith(
        "\n\n" + FormatStr(10124, 1, 1, QStringLiteral("0.53 m²"), QStringLiteral("4.50 m²")) + "\n"))
        << factory.GetSummationText().toStdString();
    // The plate file is still open here, since it is closed only in TearDown, so the test reads
    // what has been written up to now.
    const QByteArray file = cutread::WrittenSoFar(Path("run.TAF"));
    cutread::KPlate plate;
    ASSERT_TRUE(cutread::ReadPlate(file, 1, plate));
    EXPECT_EQ(plate.placements, 1);
    EXPECT_FLOAT_EQ(plate.length, 1022);   // the nester trimmed the plate
    EXPECT_FLOAT_EQ(plate.width, 522);
    EXPECT_FLOAT_EQ(plate.thickness, 1.0f);
}

TEST_P(PlateProduction, OptimisedPlatesTakeTheNearestNextPlacement)
{
    // Set before the plates are written, because the order of placements in the file is what is
    // checked.
    g_bOptimizePlates = true;
    const auto s = Piece(1, 1.0, 200, 150);
    EXPECT_EQ(plates.AddPart(0, *s, 12, 1), CPlateProduction::PART_ADDED);
    ASSERT_EQ(plates.Nest(), CPlateProduction::NEST_DONE);
    plates.WritePlates(*GetFactory());
    // Only the first ten characters are compared, so the value inserted into the message does not
    // matter.
    EXPECT_TRUE(GetFactory()->GetSummationText().contains(FormatStr(10452, "").left(10)));
    cutread::KPlate plate;
    ASSERT_TRUE(cutread::ReadPlate(cutread::WrittenSoFar(Path("run.TAF")), 1, plate));
    // Fatal, because the loops below index the parts.
    ASSERT_EQ(plate.parts.size(), 12);
    auto d = [&](int a, int b) { return std::hypot(plate.parts[a].x - plate.parts[b].x, plate.parts[a].y - plate.parts[b].y); };
    // From each placement, the next one must be no farther than any later one. With 12 parts j
    // runs from 1 to 9; the last two steps are left out.
    for (int j = 1; j <= plate.parts.size() - 3; ++j)
        for (int k = j + 1; k < plate.parts.size(); ++k)
            EXPECT_LE(d(j - 1, j), d(j - 1, k)) << j << " " << k;
}

TEST_P(PlateProduction, PlateFileHoldsAt255Plates)
{
    // Parts that fill a plate each: 200 plates at 1.0 mm and 56 at 1.25 mm.
    Exec("UPDATE Plates SET Amount = 300 WHERE Length = 3000");
    Stock(1, 1.25, 3000, 1500, 300);
    // At 2950 x 1450 on 3000 x 1500 only one piece fits a plate, so the part count is the plate
    // count.
    const auto a = Piece(1, 1.0, 2950, 1450), b = Piece(1, 1.25, 2950, 1450);
    // 200 and 56 make 256, one more than the file takes. Two groups are used because a single
    // nesting run has its own plate limit, 200 in the literal nester.
    EXPECT_EQ(plates.AddPart(0, *a, 200, 1), CPlateProduction::PART_ADDED);
    EXPECT_EQ(plates.AddPart(0, *b, 56, 2), CPlateProduction::PART_ADDED);
    // Nesting itself succeeds; the limit belongs to the file and shows only in WritePlates.
    ASSERT_EQ(plates.Nest(), CPlateProduction::NEST_DONE);
    try {
        plates.WritePlates(*GetFactory());
        FAIL() << "no error";
    } catch (const CCuttingFileError& e) {
        EXPECT_EQ(e.StringId(), UINT(IDS_PLATE_FILE_FULL));
    }
    // The plates written before the error stay in the file and can be read.
    EXPECT_EQ(cutread::Count(cutread::WrittenSoFar(Path("run.TAF"))), 255);
}

// TEST_P only defines the tests; this supplies the parameter values they run with.
KESTRIN_DB_ENGINES(PlateProduction);
