// The viewer as a user sees it, on the xcb platform under Xvfb (ctest runs it as
// viewer.PlateViewerUnderXvfb; elsewhere it is skipped): a production run of the demo job, its
// plate file shown the way the shop list shows it, the screen saved by build/bin/screengrab into
// build/screenshots/viewer.png and checked there.
#include "geometry/ProductionFixture.h"
#include "host/ViewerModule.h"
#include "modules/print/CadFiles.h"
#include "platform/Language.h"
#include "platform/Module.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

class ViewerScreen : public CProductionTest {};

QMainWindow* Frame()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("GlimpserFrame"))
            return qobject_cast<QMainWindow*>(w);
    return nullptr;
}

} // namespace

TEST_F(ViewerScreen, ThePlateOfAProductionRunAsTheShopListShowsIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on the xcb platform under Xvfb";
    generator.SetDescription(kDuctAndCap);
    const CProductionResult run = driver.ProduceSheet(kSheetP, kType);
    ASSERT_TRUE(run.finished) << Boxes().join("|").toStdString();
    const QString plateFile = DataFile(run.shopNo, "TAF");
    ASSERT_TRUE(QFile::exists(plateFile));

    // The shop list's "view plate": load, filter, materials, view.
    CModule viewer;
    ASSERT_TRUE(viewer.Load(ViewerModuleName(), BinDir())) << viewer.ErrorText().toStdString();
    const auto setMaterial = viewer.ResolveAs<VIEWER_SETMATERIAL_PROC>("SetMaterial");
    const auto viewJob = viewer.ResolveAs<VIEWER_VIEWJOB_PROC>("ViewJob");
    const auto close = viewer.ResolveAs<VIEWER_CLOSE_PROC>("Close");
    ASSERT_TRUE(setMaterial && viewJob && close);
    QString materials;
    ASSERT_TRUE(GetCatalog().GetChoices("materialarten", materials));
    for (const QString& line : materials.split('\n', Qt::SkipEmptyParts))
        setMaterial(line.section('\t', 0, 0).toInt(), line.section('\t', 1).toUtf8().constData());
    viewJob((GetMachineString("Config", "Data Path", "") + QStringLiteral("/%1.TAF").arg(run.shopNo)).toUtf8().constData());

    QMainWindow* frame = Frame();
    ASSERT_TRUE(frame);
    auto* pane1 = frame->findChild<QLabel*>("pane1");
    QWidget* view = frame->findChild<QWidget*>("plateView");
    ASSERT_TRUE(pane1 && view);
    // The file is read and the view shown (a busy machine takes its time: the limit is one that
    // only a failure waits out).
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane1->text().startsWith("Plate ") && view->isVisible() && frame->windowHandle()
                                            && frame->windowHandle()->isExposed(); }, 60000))
        << pane1->text().toStdString();

    kprint::CPlateFile reader;
    ASSERT_TRUE(reader.Open(plateFile));
    const int plates = reader.GetCount();
    EXPECT_EQ(frame->windowTitle(), _str(59144) + plateFile);
    EXPECT_EQ(pane1->text(), QStringLiteral("Plate 1 of %1 ").arg(plates));

    const QString shots = qEnvironmentVariable("KESTRIN_SCREENSHOTS", Path("screenshots"));
    QDir().mkpath(shots);
    const QString png = QDir(shots).filePath("viewer.png");
    // Where the view lies on the screen, and the colours it paints.
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QRect viewRect(origin, view->size());
    const QRgb background = qRgb(117, 30, 30), plateFill = qRgb(55, 71, 74), torch = qRgb(255, 255, 255);
    const QPoint corners[] = {viewRect.topLeft() + QPoint(1, 1), viewRect.topRight() + QPoint(-1, 1),
                              viewRect.bottomLeft() + QPoint(1, -1), viewRect.bottomRight() + QPoint(-1, -1)};
    // The screen as the X server shows it, taken again until the view's paint has reached it (its
    // corners in the view's background): the server shows a paint in its own time.
    QImage screen;
    const auto onScreen = [&] {
        if (QProcess::execute(QDir(BinDir()).filePath("screengrab"), {png}) != 0)
            return false;
        screen = QImage(png).convertToFormat(QImage::Format_RGB32);
        return !screen.isNull() && std::all_of(std::begin(corners), std::end(corners), [&](const QPoint& p) {
            return screen.valid(p) && screen.pixel(p) == background;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(onScreen, 60000));
    ASSERT_FALSE(screen.isNull());
    for (const QPoint corner : corners)
        EXPECT_EQ(screen.pixel(corner), background) << corner.x() << "," << corner.y();

    kprint::CPlate plate(false);
    ASSERT_TRUE(reader.Load(&plate, 1, false));
    // The view's mapping, as its paint set it up: the plate with 250 units of margin, y up.
    const double w = plate.m_dMaxX + 500, h = plate.m_dMaxY + 500;
    const double s = std::min(view->width() / w, view->height() / h);
    auto toScreen = [&](double x, double y) {
        return QPointF(origin.x() + (x + 250) * s, origin.y() + view->height() - (y + 250) * s);
    };
    const QRectF plateRect = QRectF(toScreen(0, plate.m_dMaxY), toScreen(plate.m_dMaxX, 0)).normalized();
    QVector<QRectF> placed;
    for (const auto& part : plate.Parts()) {
        const KRect r = part->GetRect();
        placed << QRectF(toScreen(r.left, r.bottom), toScreen(r.right, r.top)).normalized().adjusted(-3, -3, 3, 3);
    }
    ASSERT_FALSE(placed.isEmpty());
    int fill = 0, inPlate = 0, torchInside = 0, torchOutside = 0;
    for (int y = int(plateRect.top()) + 2; y < int(plateRect.bottom()) - 1; ++y)
        for (int x = int(plateRect.left()) + 2; x < int(plateRect.right()) - 1; ++x) {
            ++inPlate;
            fill += screen.pixel(x, y) == plateFill;
        }
    for (int y = viewRect.top(); y <= viewRect.bottom(); ++y)
        for (int x = viewRect.left(); x <= viewRect.right(); ++x) {
            if (screen.pixel(x, y) != torch)
                continue;
            bool inside = false;
            for (const QRectF& r : placed)
                inside = inside || r.contains(QPointF(x + 0.5, y + 0.5));
            ++(inside ? torchInside : torchOutside);
        }
    EXPECT_GT(fill, inPlate / 2) << fill << " of " << inPlate;
    EXPECT_GT(torchInside, 50);
    EXPECT_EQ(torchOutside, 0);

    close();
    viewer.Unload();
}
