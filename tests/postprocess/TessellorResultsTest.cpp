// What the nesting module writes: its plate file record by record (read back with the tests'
// reader of the cutting-file rules), the file's limits, how a plate file of its own is known,
// and the order's summary.
#include "common/LanguageTexts.h"
#include "common/TestEnv.h"
#include "geometry/CutFileReader.h"
#include "modules/postprocess/platemend/PlateMove.h"
#include "modules/postprocess/tessellor/NestResults.h"
#include "host/Globals.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// The used length of 2750 differs on purpose from the plate's 3000, so a test can tell which of
// the two a result was computed from. Pieces are numbered from 7 and sit 10 mm apart in x, each
// turned by 90 degrees, so every placement has its own number and position.
KNestPlate Plate(int placements, double length = 3000, double width = 1500)
{
    KNestPlate p;
    p.length = length;
    p.width = width;
    p.usedLength = 2750;
    p.usedWidth = 1500;
    p.thickness = 1.25;
    for (int i = 0; i < placements; ++i)
        p.placements.push_back({7 + i, 10.0 * i, 20, 90});
    return p;
}

// Turns a record index into a byte offset. A record that can't be decoded is reported with its
// index, and the test goes on with the remaining checks.
CCutRecord At(const QByteArray& file, int index)
{
    CCutRecord r;
    EXPECT_TRUE(CCutRecord::Decode(file, qint64(index) * CCutRecord::Size, r)) << index;
    return r;
}

} // namespace

TEST(TessellorResults, PlateFileRecords)
{
    // Each plate takes one header and two records per piece. Three pieces after the header at 500
    // fill 501 to 506, so the second plate's header, and the pointer to it in record 2, must be
    // 507.
    const QByteArray file = CNestResults::PlateFile({Plate(3), Plate(1)});
    EXPECT_EQ(At(file, 0), CCutRecord('#', 2));
    EXPECT_EQ(At(file, 1), CCutRecord('*', 500));
    EXPECT_EQ(At(file, 2), CCutRecord('*', 507));
    // Directory slots behind the last pointer stay blank up to record 499.
    EXPECT_EQ(At(file, 3), CCutRecord());
    // The header carries the piece count as its code and the used length, 2750, not the full 3000.
    EXPECT_EQ(At(file, 500), CCutRecord(3, 2750, 1500, 1.25f));
    for (int i = 0; i < 3; ++i) {
        // The turn comes before the position it belongs to. Degrees become radians, 90 giving pi /
        // 2, and the piece number travels as a float in the last field.
        EXPECT_EQ(At(file, 501 + 2 * i), CCutRecord('R', 0, 0, float(3.14159265358979323846 / 2)));
        EXPECT_EQ(At(file, 502 + 2 * i), CCutRecord('X', float(10 * i), 20, float(7 + i)));
    }
    EXPECT_EQ(At(file, 507), CCutRecord(1, 2750, 1500, 1.25f));
    // The second plate has a header and one pair, records 507 to 509, so the file ends right there
    // without padding.
    EXPECT_EQ(file.size(), 510 * CCutRecord::Size);

    // The reader of the rules finds both plates and their placements.
    EXPECT_EQ(cutread::Count(file), 2);
    // Without plates the file is the count record alone; the blank directory isn't written either.
    EXPECT_EQ(CNestResults::PlateFile({}), CCutRecord('#', 0).Encode());
}

TEST(TessellorResults, LimitsOfThePlateFile)
{
    // Records 1 to 499 hold the plate pointers, since the first header is at 500. So 499 plates
    // just fit, and a 500th pointer would land on that header.
    EXPECT_EQ(CNestResults::Check(std::vector<KNestPlate>(499, Plate(1)), "/d/1.TAF"), "");
    EXPECT_EQ(CNestResults::Check(std::vector<KNestPlate>(500, Plate(1)), "/d/1.TAF"), FormatStr(60603, "/d/1.TAF"));
    EXPECT_EQ(CNestResults::Check({Plate(255)}, "x"), "");
    // The limit of 255 pieces counts for each plate by itself. The message names the plate counted
    // from 1, here 2, and its number of pieces.
    EXPECT_EQ(CNestResults::Check({Plate(1), Plate(256)}, "x"), FormatStr(24122, 2, 256));
}

TEST(TessellorResults, APlateFileOfTheNestingModuleIsKnown)
{
    EXPECT_TRUE(CNestResults::IsNestedPlateFile(CNestResults::PlateFile({Plate(2)})));
    // With no plates there is no plate record that could hold an 'R', so an empty result isn't
    // recognised as the module's own.
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(CNestResults::PlateFile({})));
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(QByteArray()));
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(PlatemendPlateFile()));
    // The main program's layout: directory to 255, no 'R'. An 'R' among a plate's records marks ours.
    QByteArray main = CCutRecord('#', 1).Encode() + CCutRecord('*', 256).Encode();
    // Count and pointer are records 0 and 1; 254 blank ones fill 2 to 255, which puts the header
    // at 256, where the pointer leads.
    main.append(QByteArray(254 * CCutRecord::Size, '\0'));
    main += CCutRecord(2, 3000, 1500, 1).Encode() + CCutRecord('X', 0, 0, 1).Encode() + CCutRecord('Y', 5, 0, 2).Encode();
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(main));
    QByteArray turned = main;
    // Record 257 is the first one after the header. Replacing it by one of the same size leaves
    // the directory and the other offsets valid, so the 'R' alone changes the answer.
    turned.replace(257 * CCutRecord::Size, CCutRecord::Size, CCutRecord('R', 0, 0, 1).Encode());
    EXPECT_TRUE(CNestResults::IsNestedPlateFile(turned));
    // A count beyond the file, pointers into the directory or past the end: no crash, not ours.
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(CCutRecord('#', 1e30f).Encode() + CCutRecord('*', 1).Encode()));
    EXPECT_FALSE(CNestResults::IsNestedPlateFile(CCutRecord('#', 1).Encode() + CCutRecord('*', 9e9f).Encode()));
}

TEST(TessellorResults, SummaryTexts)
{
    CTessellorSettings settings;
    // The summary in the English interface.
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kestrin_ENU.lng"));
    // The summary is built from the loaded interface texts, so the English ones must be in place
    // before the expected strings can match.
    ASSERT_TRUE(LoadLanguage(file));
    const CLanguageTexts english(file);
    ASSERT_FALSE(english.IsEmpty());
    // Areas are in square millimetres, so 1e7 is shown as 10.0 m². Seconds are cut down to whole
    // minutes: 100 gives 1 and 125 gives 2.
    struct KCase {
        qint64 seconds;
        double used, parts;
        const char* quality;
        bool optimizer;
        double improvement;
        int cause;
        QString text;
    };
    const QString used = QStringLiteral("10.0 m² of material were used, 7.8 m² of it for parts.\n");
    // Quality entries pair a lowest percentage with a word, and the first one reached wins: 78.4
    // misses 90 but reaches 75, giving "gut". The third case has no entry 1 and expects no quality
    // line, although 78.4 reaches its 75. The last case has no used area and must show 0.0%
    // instead of dividing by zero; its improvement of 0 leaves out the improvement line.
    const KCase cases[] = {
        {59, 1e7, 7.84e6, "", false, 0, 0,
         "5 parts were nested on 2 plates in less than 1 minute.\n" + used
             + "The plates' total utilisation is 78.4%\n"},
        {100, 1e7, 7.84e6, "[Quality]\n1 = 90, sehr gut\n2 = 75, gut\n", false, 0, 0,
         "5 parts were nested on 2 plates in 1 minute.\n" + used
             + "The plates' total utilisation is 78.4%\nQuality: gut"},
        {125, 1e7, 7.84e6, "[Quality]\n2 = 75, gut\n", true, 2.5, 1,
         "5 parts were nested on 2 plates in 2 minutes.\n" + used
             + "The plates' total utilisation is 78.4%\n"
               "Optimisation improved the result by 2.5%.\n"
               "Optimisation status: Time limit reached.\n"},
        // The quality is judged on the figure the summary shows: 64.957 % is shown and judged
        // as 65.0, 64.949 % as 64.9.
        {100, 1e7, 6.4957e6, "[Quality]\n1 = 80, good\n2 = 65, fair\n3 = 0, poor\n", false, 0, 0,
         "5 parts were nested on 2 plates in 1 minute.\n10.0 m² of material were used, 6.5 m² of it for parts.\n"
         "The plates' total utilisation is 65.0%\nQuality: fair"},
        {100, 1e7, 6.4949e6, "[Quality]\n1 = 80, good\n2 = 65, fair\n3 = 0, poor\n", false, 0, 0,
         "5 parts were nested on 2 plates in 1 minute.\n10.0 m² of material were used, 6.5 m² of it for parts.\n"
         "The plates' total utilisation is 64.9%\nQuality: poor"},
        {0, 0, 0, "[Quality]\n1 = 0, leer\n", true, 0, 0,
         "5 parts were nested on 2 plates in less than 1 minute.\n"
         "0.0 m² of material were used, 0.0 m² of it for parts.\n"
         "The plates' total utilisation is 0.0%\nOptimisation status: All trials finished.\nQuality: leer"},
    };
    for (const KCase& c : cases) {
        // The settings object is shared by the cases. An entry 1 left from the second case would
        // spoil the third, which depends on having none.
        settings.m_Ini.RemoveAll();
        settings.m_Ini.ParseText(c.quality);
        CNestResults::KSummary s;
        s.parts = 5;
        s.plates = 2;
        s.seconds = c.seconds;
        s.usedArea = c.used;
        s.partArea = c.parts;
        s.optimizer = c.optimizer;
        s.improvement = c.improvement;
        s.breakCause = c.cause;
        const QString text = CNestResults::SummaryText(s, settings);
        EXPECT_EQ(text, c.text) << c.seconds;
        // In the English interface every line is a text of the English file.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_TRUE(english.Knows(line)) << line.toStdString();
    }

    // One part on one plate, and the quality words of the interface's language where the
    // settings give them: the shipped file in English and in German.
    CNestResults::KSummary one;
    one.parts = 1;
    one.plates = 1;
    // 61 seconds and counts of one ask for the singular forms, and 9e5 of 1e6 gives a utilisation
    // of 90%.
    one.seconds = 61;
    one.usedArea = 1e6;
    one.partArea = 9e5;
    const QString oneLine = QStringLiteral("1 part was nested on 1 plate in 1 minute.\n");
    QFile shippedFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Tessellor.ini")));
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    const QString shipped = QString::fromLatin1(shippedFile.readAll());
    const QString language = g_sLang;
    const struct {
        const char* language;
        const char* lng;
        const char* first;
        const char* quality;
    } words[] = {{"ENU", "Kestrin_ENU.lng", "1 part was nested on 1 plate in 1 minute.", "Quality: good"},
                 {"DEU", "Kestrin_DEU.lng", "Es wurde 1 Teil auf 1 Tafel in 1 Minute verschachtelt.", "Qualität: gut"}};
    for (const auto& w : words) {
        // The language code and the loaded texts are switched together, so that sentences and
        // quality words come out in the same language.
        g_sLang = QString::fromLatin1(w.language);
        ASSERT_TRUE(LoadLanguage(QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(w.lng))));
        settings.m_Ini.RemoveAll();
        ASSERT_TRUE(settings.m_Ini.ParseText(shipped));
        const QStringList lines = CNestResults::SummaryText(one, settings).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.first(), QString::fromUtf8(w.first)) << w.language;
        // The quality line ends without a line break, so the last element of the split is that
        // line and not an empty string.
        EXPECT_EQ(lines.last(), QString::fromUtf8(w.quality)) << w.language;
    }
    // Both are global state that outlives this test; the check below shows that the English texts
    // are back.
    g_sLang = language;
    ASSERT_TRUE(LoadLanguage(file));
    EXPECT_TRUE(CNestResults::SummaryText(one, settings).startsWith(oneLine));

    // Only the first line of the old info is kept, so nesting an order again replaces its former
    // summary instead of adding another. An empty info gets no leading line break.
    EXPECT_EQ(CNestResults::OrderInfo("Auftrag", "S"), "Auftrag\nS");
    EXPECT_EQ(CNestResults::OrderInfo("Auftrag\nalt\nalt", "S"), "Auftrag\nS");
    EXPECT_EQ(CNestResults::OrderInfo("", "S"), "S");
}

TEST(TessellorResults, UtilisationOfAPlate)
{
    KNestPlate p = Plate(1);
    // Half of the used rectangle of 2750 x 1500 gives 50%; measured against the full 3000 x 1500
    // it would be about 45.8%.
    p.partArea = 2750 * 1500 / 2.0;
    EXPECT_DOUBLE_EQ(p.Utilization(), 50.0);
    // A used area of zero must give 0, not a division by zero.
    p.usedLength = 0;
    EXPECT_EQ(p.Utilization(), 0.0);
}
