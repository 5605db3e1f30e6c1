// partviews: a part of the demo catalogue in one of the part views, as a new user sees it once
// the view bars hold them: 800 x 600, the part's defaults, the view's own colours and settings
// (a sandbox of the demo files with settings of its own).
//   partviews <TeileID> [2d|3d|shapes] [--piece name] [--grab file.png] [--print file.pdf]
// --grab saves the view (fails, exit 1, with fewer than four colours) and ends; --print prints the
// view into a PDF file (the 2D view with its legend, the flat pattern at its own size) and ends;
// without either the view stays open until it is closed.
#include "DemoSandbox.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "views/ViewServices.h"
#include "views/widgets/Wnd2D.h"
#include "views/widgets/Wnd3D.h"
#include "views/widgets/WndShapes.h"
#include "views/ViewCommandIds.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

namespace {

int Colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 4; ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

int Usage()
{
    std::fprintf(stderr, "usage: partviews <TeileID> [2d|3d|shapes] [--piece name] [--grab file.png] [--print file.pdf]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const long id = args.takeFirst().toLong();
    QString kind = QStringLiteral("2d"), piece, grab, print;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--piece") && !args.isEmpty())
            piece = args.takeFirst();
        else if (a == QLatin1String("--grab") && !args.isEmpty())
            grab = QDir(args.takeFirst()).absolutePath();
        else if (a == QLatin1String("--print") && !args.isEmpty())
            print = QDir(args.takeFirst()).absolutePath();
        else if (a == QLatin1String("2d") || a == QLatin1String("3d") || a == QLatin1String("shapes"))
            kind = a;
        else
            return Usage();
    }

    // A sandbox: the demo files copied, settings of its own.
    QTemporaryDir work;
    if (!OpenDemoSandbox(work))
        return 2;
    GetHeadlessUI()->SetRecordLimit(1000);
    CPartInfo* part = GetCatalog().PartSet();
    if (!part || !part->FindPart(id)) {
        std::fprintf(stderr, "part %ld is not in the catalogue\n", id);
        return 2;
    }
    const QString symbols = GetCatalog().MakeSymList(part);
    const QString values = GetCatalog().MakeDefList(part);

    // The frame stands in for the view bar: its caption is the bar's.
    QWidget frame;
    frame.setWindowTitle(QStringLiteral("%1 %2").arg(part->m_Kurz, kind));
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = nullptr;
    bool ok = true;
    if (kind == QLatin1String("3d")) {
        auto* v = new CWnd3D(&frame);
        view = v;
        ok = v->SetPart(part->m_Drawing3D, symbols, values);
    } else if (kind == QLatin1String("shapes")) {
        auto* v = new CWndShapes(&frame);
        view = v;
        v->resize(800, 600);
        ok = v->SetPart(piece, part->m_Shapes, symbols, values);
    } else {
        auto* v = new CWnd2D(&frame);
        view = v;
        ok = v->SetPart(part->m_Drawing2D, symbols, values);
    }
    layout->addWidget(view);
    frame.resize(800, 600);
    view->resize(800, 600);
    frame.show();
    QCoreApplication::processEvents();
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(g_sLastError));

    if (!print.isEmpty()) {
        KPrintAnswer answer;
        answer.outputFile = print;
        GetHeadlessUI()->QueuePrint(answer);
        if (auto* v2 = qobject_cast<CWnd2D*>(view))
            v2->Command(ID_VIEW2D_PRINT);
        else if (auto* vs = qobject_cast<CWndShapes*>(view))
            vs->Command(ID_SHAPES_PRINT_DRAWING);
        if (!QFile::exists(print)) {
            std::fprintf(stderr, "FAIL %s was not printed %s\n", qPrintable(print), qPrintable(g_sLastError));
            return 1;
        }
        std::printf("ok   %s\n", qPrintable(QDir::toNativeSeparators(print)));
    }
    if (!grab.isEmpty()) {
        QDir().mkpath(QFileInfo(grab).absolutePath());
        const QImage image = view->grab().toImage();
        const int colours = Colours(image);
        const bool saved = image.save(grab) && colours > 3;
        std::printf("%s %s (%d colours or more)\n", saved ? "ok  " : "FAIL", qPrintable(QDir::toNativeSeparators(grab)), colours);
        if (!g_sLastError.isEmpty())
            std::printf("     error pane: %s\n", qPrintable(g_sLastError));
        return saved && ok ? 0 : 1;
    }
    if (!print.isEmpty())
        return ok ? 0 : 1;
    const int rc = app.exec();
    GetCatalog().Close();
    return rc;
}
