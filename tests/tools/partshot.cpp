// partshot: paints demo parts as the views will show them, into PNG files: the 2D drawing
// (800 x 600, the view's colours), the 3D model at the default angles and every piece of the flat
// pattern, each through CPainterSurface on a QImage. Works on a copy of the demo files beside the
// program, with settings of its own. Fails (exit code 1) when a picture has fewer than three
// colours: an empty picture is a failure, not a result.
//   partshot <output folder> [part id ...]      (every part of the catalogue without ids)
#include "DemoSandbox.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/UserInterface.h"
#include "views/Draw2D.h"
#include "views/Script3D.h"
#include "views/ShapesRunner.h"
#include "views/ViewServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QSize kPicture(800, 600);

int Colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 3; ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

bool Save(const QImage& image, const QString& path)
{
    const int colours = Colours(image);
    const bool ok = image.save(path) && colours >= 3;
    std::printf("%s %s (%d colours or more)\n", ok ? "ok  " : "FAIL", qPrintable(QDir::toNativeSeparators(path)), colours);
    return ok;
}

QImage Picture(COLORREF background)
{
    QImage image(kPicture, QImage::Format_RGB32);
    image.fill(ColorFromRef(background));
    return image;
}

bool Part2D(CPartInfo& part, const QString& symbols, const QString& values, const QString& out)
{
    QImage image = Picture(0xF8F8F8);
    CDraw2D draw;
    // The 2D view's colours: black lines, blue dimensions, the first field highlighted in red.
    draw.SetColors(0x000000, 0xC0C0C0, 0x803000, 0x0000E0);
    draw.SetBackColor(0xF8F8F8);
    draw.SetHotField(part.m_Felder.section(u',', 0, 0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    CPainterSurface surface(painter);
    try {
        draw.Draw(surface, QRect(QPoint(0, 0), kPicture), part.m_Drawing2D, symbols, values);
    } catch (const CScriptError& e) {
        std::printf("2D script error, line %d: %s\n", e.m_nLine, qPrintable(e.GetErrorText()));
        return false;
    }
    painter.end();
    return Save(image, out);
}

bool Part3D(CPartInfo& part, const QString& symbols, const QString& values, const QString& out)
{
    QImage image = Picture(0x800000);   // the 3D view's background
    C3DPartScript script;
    try {
        script.Build(part.m_Drawing3D, symbols, values, nullptr, K3DSettings());
    } catch (const CScriptError& e) {
        std::printf("3D script error, line %d: %s\n", e.m_nLine, qPrintable(e.GetErrorText()));
        return false;
    }
    // Isotropic, the model's diagonal across the smaller side, both axes turned as the view's
    // viewport extent (-width, -height) turns them, the origin in the middle.
    const CPoint3D size = script.GetSize();
    const double d = std::max(1.0, std::trunc(std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z)));
    const double k = std::min(kPicture.width(), kPicture.height()) / d;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    CPainterSurface surface(painter);
    surface.PushMapping(QTransform(-k, 0, 0, -k, kPicture.width() / 2, kPicture.height() / 2));
    script.GetScene()->Paint(surface);
    painter.end();
    return Save(image, out);
}

bool PartShapes(CPartInfo& part, const QString& symbols, const QString& values, const QString& stem)
{
    CShapesRunner runner;
    if (!runner.SetPart(QString(), part.m_Shapes, symbols, values, false)) {
        std::printf("Shapes script error: %s\n", qPrintable(g_sLastError));
        return false;
    }
    bool ok = true;
    for (int i = 0; i < runner.GetShapeList().size(); ++i) {
        runner.SetShownPiece(i);
        QImage image = Picture(0xFFFFFF);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        CPainterSurface surface(painter);
        KShapeColors colors;
        runner.SetColors(colors);
        runner.SetDevice(kPicture);
        if (!runner.BuildPiece(&surface)) {
            std::printf("Shapes script error: %s\n", qPrintable(g_sLastError));
            ok = false;
        }
        runner.DrawPiece(surface, colors, true, false);
        painter.end();
        ok &= Save(image, QStringLiteral("%1_shape_%2.png").arg(stem, runner.GetShapeList()[i]));
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: partshot <output folder> [part id ...]\n");
        return 2;
    }
    const QString outDir = QDir(args[0]).absolutePath();
    QDir().mkpath(outDir);

    // A sandbox: the demo files copied, settings of its own.
    QTemporaryDir work;
    if (!OpenDemoSandbox(work))
        return 2;

    QList<int> ids;
    for (int i = 1; i < args.size(); ++i)
        ids << args[i].toInt();
    if (ids.isEmpty()) {
        const CDbRows rows = GetCatalog().GetDatabase()->Select(QStringLiteral("SELECT TeileID FROM Teile ORDER BY TeileID"));
        for (int i = 0; i < rows.Count(); ++i)
            ids << int(rows.Value(i, 0).toLongLong());
    }

    bool ok = true;
    for (int id : ids) {
        CPartInfo* part = GetCatalog().PartSet();
        if (!part || !part->FindPart(id)) {
            std::printf("FAIL part %d is not in the catalogue\n", id);
            ok = false;
            continue;
        }
        const QString symbols = GetCatalog().MakeSymList(part);
        const QString values = GetCatalog().MakeDefList(part);
        const QString stem = QDir(outDir).filePath(QStringLiteral("part%1_%2").arg(id, 2, 10, QLatin1Char('0')).arg(part->m_Kurz));
        ok &= Part2D(*part, symbols, values, stem + QStringLiteral("_2d.png"));
        ok &= Part3D(*part, symbols, values, stem + QStringLiteral("_3d.png"));
        ok &= PartShapes(*part, symbols, values, stem);
    }
    GetCatalog().Close();
    return ok ? 0 : 1;
}
