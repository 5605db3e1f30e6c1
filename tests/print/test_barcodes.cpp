// Barcodes: Code 128 symbol values against the standard's worked check digits, element widths
// on a recording surface, refused texts, and every symbology decoded back by zbarimg from an
// image drawn at 600 dots per inch.
#include "PrintTest.h"
#include "common/TestEnv.h"
#include "modules/print/Barcodes.h"
#include "platform/DrawSurface.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

using namespace kprint;

namespace {

QVector<int> Values128(const QString& text)
{
    CBarcode128 code;
    code.Init(text, 3, 10, nullptr, 0, 0, 3.0);
    return code.Values();
}

// The elements a barcode item drew: each a filled rectangle (x, width, dark).
struct KElement {
    int x, width;
    bool dark;
};

QVector<KElement> Elements(const CRecordingSurface& dc, bool* allRectangles)
{
    QVector<KElement> out;
    *allRectangles = true;
    for (const auto& call : dc.Calls()) {
        if (call.kind != CRecordingSurface::PolygonCall || call.points.size() != 4 || call.pen.style != KPen::Null ||
            !call.brush.solid) {
            *allRectangles = false;
            continue;
        }
        const QVector<QPoint>& p = call.points;
        *allRectangles = *allRectangles && p[0].y() == p[1].y() && p[2].y() == p[3].y() && p[0].x() == p[3].x() &&
                         p[1].x() == p[2].x();
        out.append({p[0].x(), p[1].x() - p[0].x(), call.brush.color == 0});
    }
    return out;
}

// Total width of what a barcode item draws, in the 0.01 mm units it pushes.
int ItemWidth(const QString& symbology, const QString& text, bool* drawn = nullptr)
{
    CRecordingSurface dc;
    const bool ok = DrawBarcodeItem(dc, 0, 0, symbology, text, 3, 100);
    if (drawn)
        *drawn = ok;
    bool rectangles = false;
    int width = 0;
    for (const KElement& e : Elements(dc, &rectangles))
        width += e.width;
    EXPECT_TRUE(rectangles || dc.Calls().isEmpty()) << symbology.toStdString() << " " << text.toStdString();
    return width;
}

} // namespace

TEST(Barcodes, Code128Values)
{
    const QChar codeC(199), codeB(200), fnc1(202);
    const struct {
        QString text;
        QVector<int> values;
    } cases[] = {
        // Set A: '1' 17, '2' 18; check (103 + 17 + 2 x 18) mod 103 = 53.
        {"12", {103, 17, 18, 53, 106}},
        // Switch to C (99), pairs 12 and 34; check (103 + 99 + 2 x 12 + 3 x 34) mod 103 = 19.
        {QString(codeC) + "1234", {103, 99, 12, 34, 19, 106}},
        // A single digit left in C goes out in set B after a switch (100).
        {QString(codeC) + "123", {103, 99, 12, 100, 19, (103 + 99 + 24 + 300 + 4 * 19) % 103, 106}},
        // Lower case needs set B: the switch is put in by itself.
        {"abc", {103, 100, 65, 66, 67, (103 + 100 + 130 + 198 + 268) % 103, 106}},
        {QString(codeB) + "ab", {103, 100, 65, 66, (103 + 100 + 130 + 198) % 103, 106}},
        // Control characters in set B switch back to A (101).
        {"a\tb", {103, 100, 65, 101, 73, 100, 66, (103 + 100 + 130 + 303 + 292 + 500 + 396) % 103, 106}},
        // In C, FNC1 stays in C.
        {QString(codeC) + fnc1 + "42", {103, 99, 102, 42, (103 + 99 + 204 + 126) % 103, 106}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Values128(c.text), c.values) << c.text.toStdString();
    // A character outside Windows-1252 0-127 (but for the function characters) draws nothing.
    EXPECT_TRUE(Values128(QStringLiteral("Maß")).isEmpty());
    EXPECT_TRUE(Values128(QStringLiteral("€")).isEmpty());
}

TEST(Barcodes, ElementsAndWidths)
{
    // 4 symbols of 11 modules and the stop of 13: 57 modules of 30 units (0.3 mm).
    EXPECT_EQ(ItemWidth("Code128", "12"), 1710);
    // "*A*": three characters of 6 narrow and 3 wide elements and a narrow gap: 3 x (7 x 30 + 3 x 90).
    EXPECT_EQ(ItemWidth("Code39", "A"), 1440);
    EXPECT_EQ(ItemWidth("Code93", "A"), 1440);
    // Start, two interleaved pairs of 3 narrow and 2 wide elements each, stop.
    EXPECT_EQ(ItemWidth("I2of5", "123"), 4 * 30 + 2 * (6 * 30 + 4 * 90) + (90 + 2 * 30));
    EXPECT_EQ(ItemWidth("I2of5", "123"), ItemWidth("I2of5", "0123"));
    // A and B have three wide elements, '1' two; each character ends with a narrow gap.
    EXPECT_EQ(ItemWidth("RationalCodabar", "A1B"), (5 * 30 + 3 * 90) + (6 * 30 + 2 * 90) + (5 * 30 + 3 * 90));

    // Refused texts and names draw nothing.
    for (const auto& [symbology, text] : {std::pair{"Code39", "abc"}, std::pair{"RationalCodabar", "A1x2B"},
                                          std::pair{"I2of5", "12a4"}, std::pair{"QR", "12"}, std::pair{"Code128", ""}}) {
        CRecordingSurface dc;
        EXPECT_FALSE(DrawBarcodeItem(dc, 0, 0, symbology, text, 3, 100)) << symbology << " " << text;
        EXPECT_TRUE(dc.Calls().isEmpty()) << symbology;
    }

    // The item: 0.01 mm units pushed over the page, bars from y down by the height, dark first.
    CRecordingSurface dc;
    ASSERT_TRUE(DrawBarcodeItem(dc, 100, -200, "Code39", "A", 3, 150));
    bool rectangles = false;
    const QVector<KElement> elements = Elements(dc, &rectangles);
    EXPECT_TRUE(rectangles);
    ASSERT_EQ(elements.size(), 30);
    EXPECT_EQ(elements[0].x, 1000);
    EXPECT_TRUE(elements[0].dark);
    EXPECT_FALSE(elements[1].dark);
    const auto& first = dc.Calls()[0];
    EXPECT_EQ(first.points[0].y(), -2000);
    EXPECT_EQ(first.points[2].y(), -2000 - 1500 + 1);   // trunc(10 x -150 + 0.5)
    EXPECT_EQ(first.mapping.map(QPointF(1000, 0)), QPointF(100, 0));
    EXPECT_EQ(dc.MappingDepth(), 0);
}

TEST(Barcodes, TypeNamesAreComparedWithoutRegardToCase)
{
    // Each spelling draws what the listed name draws; other names make no symbology.
    const struct {
        const char* written;
        const char* listed;
        const char* text;
    } cases[] = {
        {"code128", "Code128", "12"}, {"CODE128", "Code128", "12"},   {"code39", "Code39", "A"},
        {"CODE93", "Code93", "A"},    {"i2of5", "I2of5", "123"},      {"I2OF5", "I2of5", "123"},
        {"rationalcodabar", "RationalCodabar", "A1B"}, {"RATIONALCODABAR", "RationalCodabar", "A1B"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(CreateBarcode(c.written), nullptr) << c.written;
        bool drawn = false;
        EXPECT_EQ(ItemWidth(c.written, c.text, &drawn), ItemWidth(c.listed, c.text)) << c.written;
        EXPECT_TRUE(drawn) << c.written;
    }
    for (const char* unknown : {"QR", "Code 128", "Code-39", "I25", "Codabar", ""})
        EXPECT_EQ(CreateBarcode(unknown), nullptr) << unknown;
}

namespace {

// Draws one barcode item onto a white 600 dpi image (the page's top left 10 mm inside) and
// hands it to zbarimg; its output without the line end.
QString Decode(const QString& path, const QString& symbology, const QString& text)
{
    const double pxPerUnit = 600.0 / 254.0;   // 0.1 mm at 600 dpi
    QImage image(5600, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        CPainterSurface dc(painter, QTransform::fromScale(pxPerUnit, -pxPerUnit));
        EXPECT_TRUE(DrawBarcodeItem(dc, 100, -100, symbology, text, 3, 150)) << symbology.toStdString();
    }
    EXPECT_TRUE(image.save(path));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForStarted()) {
        ADD_FAILURE() << "zbarimg could not be started (package zbar-tools)";
        return QString();
    }
    zbar.waitForFinished(30000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class BarcodesDecoded : public CTestEnv {};

TEST_F(BarcodesDecoded, EverySymbologyReadsBack)
{
    const struct {
        const char* symbology;
        QString text;
        const char* expected;
    } cases[] = {
        {"Code128", "4711-0012", "4711-0012"},
        {"Code128", "Ab1", "Ab1"},
        {"Code128", QString(QChar(199)) + "471100123", "471100123"},
        {"Code39", "KESTRIN-12", "KESTRIN-12"},
        {"Code39", "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ-.", "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ-."},
        {"I2of5", "004711", "004711"},
        {"I2of5", "12345", "012345"},
        {"RationalCodabar", "A4711B", "A4711B"},
        {"RationalCodabar", "C0123456789-$:/.+D", "C0123456789-$:/.+D"},
    };
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(Decode(Path(QStringLiteral("code%1.png").arg(i++)), c.symbology, c.text), c.expected)
            << c.symbology << " " << c.text.toStdString();
}
