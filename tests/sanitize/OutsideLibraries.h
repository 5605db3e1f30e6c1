// What outside libraries keep for the life of the process, in a program whose GUI application
// lives outside main's scope (the print fuzz targets and their corpus replays): set up before the
// work a sanitizer build checks, where nothing of Kestrin's runs, and released at the end.
//
// Qt keeps its font engines (FreeType faces, harfbuzz fonts) in a cache of the thread, which the
// application's end releases; a function's static application ends after Qt's own statics have
// gone, and the cache would stay. The application is therefore deleted at exit, before them. The
// font database is read, and a face of each family the print engines draw with shaped, before the
// first input, so that fontconfig's configuration and the first faces are not counted as an
// input's (fontconfig's configuration looks lost to the leak check: lsan-qt.supp).
#pragma once
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cstdlib>

// The GUI application of such a program, with the font database read and a face of each family
// the print engines draw with shaped once; deleted at exit.
inline void MakeSettledGuiApplication(int* argc, char*** argv)
{
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    QFontDatabase::families();
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}) {
        QFont font(family);
        font.setPixelSize(256);
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag"));
    }
    // Registered after Qt's font statics were made, so it runs before they go.
    std::atexit([] { delete app; });
}
