// DXF output of the drawing items: exact group texts, locale independence, CR LF line
// ends, Windows-1252 values, and a read-back by python3-ezdxf.
#include "common/TestEnv.h"
#include "geometry/CadItems.h"
#include "geometry/DxfOut.h"
#include "geometry/EzdxfReadback.h"
#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each test builds drawing items in memory, exports them through a CDxfOut on a buffer or file,
// and checks either the exact bytes or the entities another program reads back. Export yields one
// bare entity, while the whole-file tests bracket their items with BeginEntities and
// EndEntitiesAndFile. Arc ends come from DxfPolar, which works around the origin, so a case with
// another centre adds that centre to each end. The scale argument divides coordinates: 1000 at
// scale 10 is written as 100.00.
XY DxfPolar(double r, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return XY(r * std::cos(a), r * std::sin(a));
}

// Uses EXPECT because the function returns a value and ASSERT needs a void one; after a failed
// export the caller still compares whatever bytes were written.
QByteArray Export(const CCadItem& item, const QString& layer, double scale)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CDxfOut out(&buffer);
    item.ExportDXF(out, layer, scale);
    EXPECT_TRUE(out.IsOk());
    return bytes;
}

// Switches the process to a German number locale for the scope; false when it is missing.
class CGermanLocale {
public:
    // Switches the C locale and Qt's default locale separately, since code may format numbers
    // through either. The Qt default changes even when no German C locale is found, so the
    // destructor restores both in every case.
    CGermanLocale()
    {
        // Copied into a string at once: the pointer setlocale returns may be overwritten by the
        // next call.
        m_sOld = std::setlocale(LC_ALL, nullptr);
        // Systems spell the name differently. A failed setlocale returns null and leaves the
        // locale as it was, so trying both is harmless.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                m_bOk = true;
                break;
            }
        m_OldQt = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CGermanLocale()
    {
        std::setlocale(LC_ALL, m_sOld.c_str());
        QLocale::setDefault(m_OldQt);
    }
    // Speaks for the C locale only.
    bool IsOk() const { return m_bOk; }

private:
    std::string m_sOld;
    QLocale m_OldQt;
    bool m_bOk = false;
};

// The arc crosses 0 degrees, so its start angle (group 50) is larger than its end angle (group
// 51). Shared by the tests so that the German run is held to the same bytes as the default one.
const QByteArray kArc350To10 =
    "0\r\nARC\r\n8\r\n1\r\n10\r\n0.00\r\n20\r\n0.00\r\n40\r\n100.00\r\n50\r\n350.00\r\n51\r\n10.00\r\n";

} // namespace

TEST(Dxf, EntityTexts)
{
    struct Case {
        const char* name;
        // A factory, so that the item is built inside the loop after its trace is set; Clone turns
        // the temporary into an owned item.
        std::function<std::unique_ptr<CCadItem>()> item;
        QString layer;
        // The scaled line shows the division: 2505 at 10 becomes 250.50. Text heights are expected
        // at ten times the item's height over the scale: 5 at 10 gives 5.00, 1 at 1 gives 10.00.
        double scale;
        // Text values are expected in capitals, layer names as given. A CR or LF inside a value
        // becomes one space each, so CR LF leaves two.
        QByteArray bytes;
    } cases[] = {
        {"counter-clockwise arc 350-10", [] { return CCadArc(XY(0, 0), DxfPolar(100, 350), DxfPolar(100, 10)).Clone(); },
         "1", 1.0, kArc350To10},
        {"the same arc built clockwise", [] { return CCadArc(XY(0, 0), DxfPolar(100, 10), DxfPolar(100, 350)).Clone(); },
         "1", 1.0, kArc350To10},
        {"ends 5 degrees apart: a circle",
         [] { return CCadArc(XY(10, 20), DxfPolar(100, 0) + XY(10, 20), DxfPolar(100, 5) + XY(10, 20)).Clone(); }, "T",
         1.0, "0\r\nCIRCLE\r\n8\r\nT\r\n10\r\n10.00\r\n20\r\n20.00\r\n40\r\n100.00\r\n"},
        {"line, scaled", [] { return CCadLine(XY(0, 5), XY(1000, 2505)).Clone(); }, "7", 10.0,
         "0\r\nLINE\r\n8\r\n7\r\n10\r\n0.00\r\n20\r\n0.50\r\n11\r\n100.00\r\n21\r\n250.50\r\n"},
        {"circle", [] { return CCadCircle(XY(-15, 30), 25).Clone(); }, "4", 1.0,
         "0\r\nCIRCLE\r\n8\r\n4\r\n10\r\n-15.00\r\n20\r\n30.00\r\n40\r\n25.00\r\n"},
        {"text with cp1252 characters", [] { return CCadText(XY(100, 200), 5, QStringLiteral("öl ä"), M_PI / 2).Clone(); },
         QStringLiteral("Rohr\u20AC"), 10.0,
         "0\r\nTEXT\r\n8\r\nRohr\x80\r\n10\r\n10.00\r\n20\r\n20.00\r\n40\r\n5.00\r\n50\r\n90.00\r\n1\r\n\xD6L \xC4\r\n"},
        {"line break inside a value", [] { return CCadText(XY(0, 0), 1, QStringLiteral("a\r\nb\nc"), 0).Clone(); },
         QStringLiteral("x\ny"), 1.0,
         "0\r\nTEXT\r\n8\r\nx y\r\n10\r\n0.00\r\n20\r\n0.00\r\n40\r\n10.00\r\n50\r\n0.00\r\n1\r\nA  B C\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CCadItem> item = c.item();
        EXPECT_EQ(Export(*item, c.layer, c.scale), c.bytes);
    }
}

TEST(Dxf, TrimmedArcWritesTheArcThatIsCut)
{
    CCadArc arc(XY(0, 0), DxfPolar(100, 90), DxfPolar(100, 180));
    // The edge y = 50 meets the radius 100 where the sine is 0.5, at 150 degrees. What remains is
    // 150 to 180, where y falls from 50 to 0 inside the rectangle.
    arc.Trim(CRect(-200, 50, 200, -200));
    EXPECT_EQ(Export(arc, "1", 1.0),
              QByteArray("0\r\nARC\r\n8\r\n1\r\n10\r\n0.00\r\n20\r\n0.00\r\n40\r\n100.00\r\n50\r\n150.00\r\n51\r\n180.00\r\n"));
}

TEST(Dxf, SameBytesUnderGermanLocale)
{
    // Restores both locales on every way out, including the skip and the failure below.
    CGermanLocale german;
    if (!german.IsOk()) {
        // On CI a missing locale is a failure, so this test cannot drop out unnoticed there.
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "the de_DE.UTF-8 locale is missing";
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    }
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ(probe, "1,50");   // the locale is really in force
    EXPECT_EQ(Export(CCadArc(XY(0, 0), DxfPolar(100, 350), DxfPolar(100, 10)), "1", 1.0), kArc350To10);
    EXPECT_EQ(Export(CCadArc(XY(0, 0), DxfPolar(100, 10), DxfPolar(100, 350)), "1", 1.0), kArc350To10);
    // A scale below 1 enlarges: 0.25 / 0.1 is 2.50, which gives a decimal that a comma would
    // spoil.
    EXPECT_EQ(Export(CCadLine(XY(0.25, 1), XY(2, 3)), "1", 0.1),
              QByteArray("0\r\nLINE\r\n8\r\n1\r\n10\r\n2.50\r\n20\r\n10.00\r\n11\r\n20.00\r\n21\r\n30.00\r\n"));
}

TEST(Dxf, EveryLineEndsWithCrLf)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CDxfOut out(&buffer);
    out.BeginEntities();
    // Puts a lone LF in the text and a lone CR in the layer, the two inputs that could break the
    // line structure.
    CCadText(XY(0, 0), 3, QStringLiteral("x\ny"), 0).ExportDXF(out, "L\r", 1.0);
    CCadLine(XY(0, 0), XY(1, 1)).ExportDXF(out, "L", 1.0);
    out.EndEntitiesAndFile();
    ASSERT_TRUE(bytes.endsWith("0\r\nEOF\r\n"));
    // Checks the pair from both sides; the bounds tests come first so that neither end of the
    // array is overrun.
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Read back by an outside DXF reader.

class DxfReadback : public CTestEnv {};

TEST_F(DxfReadback, EzdxfReadsTheEntities)
{
    const QString path = Path("items.dxf");
    {
        // The inner scope destroys the writer and then the file, which flushes and closes it
        // before the separate reader process opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        CDxfOut out(&file);
        out.BeginEntities();
        CCadLine(XY(0, 0), XY(1000, 500)).ExportDXF(out, "1", 10.0);
        CCadArc(XY(0, 0), DxfPolar(1000, 350), DxfPolar(1000, 10)).ExportDXF(out, "2", 10.0);
        CCadArc(XY(100, 200), DxfPolar(500, 100) + XY(100, 200), DxfPolar(500, 30) + XY(100, 200)).ExportDXF(out, "3", 10.0);
        CCadCircle(XY(-50, 60), 250).ExportDXF(out, "4", 10.0);
        CCadText(XY(10, 20), 5, QStringLiteral("ab c"), 0.5).ExportDXF(out, "5", 10.0);
        out.EndEntitiesAndFile();
        ASSERT_TRUE(out.IsOk());
    }

    // Declares `result` here, and leaves the test when ezdxf is missing or the script fails.
    EZDXF_READ_BACK(path, result);
    // The default of -1 makes a missing count fail too.
    EXPECT_EQ(result.value("errors").toInt(-1), 0);
    const QJsonArray entities = result.value("entities").toArray();
    // Fatal, because the checks below index five entities in export order.
    ASSERT_EQ(entities.size(), 5);

    // Without an index it reads a plain number, with one a coordinate of an array. A missing key
    // reads as 0, a value none of the checks below expects.
    auto num = [](const QJsonObject& o, const char* key, int i = -1) {
        const QJsonValue v = o.value(QLatin1String(key));
        return i < 0 ? v.toDouble() : v.toArray().at(i).toDouble();
    };
    // Half of the last written decimal place.
    const double tol = 0.005;
    const QJsonObject line = entities[0].toObject();
    EXPECT_EQ(line.value("type").toString(), "LINE");
    EXPECT_EQ(line.value("layer").toString(), "1");
    EXPECT_NEAR(num(line, "end", 0), 100, tol);
    EXPECT_NEAR(num(line, "end", 1), 50, tol);

    const QJsonObject ccw = entities[1].toObject();
    EXPECT_EQ(ccw.value("type").toString(), "ARC");
    EXPECT_EQ(ccw.value("layer").toString(), "2");
    EXPECT_NEAR(num(ccw, "radius"), 100, tol);
    EXPECT_NEAR(num(ccw, "start_angle"), 350, tol);
    EXPECT_NEAR(num(ccw, "end_angle"), 10, tol);

    const QJsonObject cw = entities[2].toObject();
    EXPECT_EQ(cw.value("layer").toString(), "3");
    EXPECT_NEAR(num(cw, "center", 0), 10, tol);
    EXPECT_NEAR(num(cw, "center", 1), 20, tol);
    EXPECT_NEAR(num(cw, "radius"), 50, tol);
    EXPECT_NEAR(num(cw, "start_angle"), 30, tol);   // clockwise 100 -> 30 is counter-clockwise 30 -> 100
    EXPECT_NEAR(num(cw, "end_angle"), 100, tol);

    const QJsonObject circle = entities[3].toObject();
    EXPECT_EQ(circle.value("type").toString(), "CIRCLE");
    EXPECT_EQ(circle.value("layer").toString(), "4");
    EXPECT_NEAR(num(circle, "center", 0), -5, tol);
    EXPECT_NEAR(num(circle, "radius"), 25, tol);

    const QJsonObject text = entities[4].toObject();
    EXPECT_EQ(text.value("type").toString(), "TEXT");
    EXPECT_EQ(text.value("layer").toString(), "5");
    EXPECT_EQ(text.value("text").toString(), "AB C");
    EXPECT_NEAR(num(text, "insert", 0), 1, tol);
    EXPECT_NEAR(num(text, "insert", 1), 2, tol);
    EXPECT_NEAR(num(text, "height"), 5, tol);
    // 0.5 radians is 28.648 degrees, written as 28.65.
    EXPECT_NEAR(num(text, "rotation"), 28.65, tol);
}
