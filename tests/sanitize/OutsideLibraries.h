// What outside libraries keep for the life of the process, in a program whose GUI application
// lives outside main's scope (the print fuzz targets and their corpus replays): set up before the
// work a sanitizer build checks, where nothing of Kestrin's runs, and released at the end.
//
// - fontconfig (2.14) loses 288 bytes of its configuration while it parses it, at the font
//   database's first use: that one call is made here with the leak check looking away, so that it
//   never falls inside whatever measured a text first (a report's layout).
// - Qt keeps its font engines (FreeType faces, harfbuzz fonts) in a cache of the thread, which the
//   application's end releases; a function's static application ends after Qt's own statics have
//   gone, and the cache would stay. The application is therefore deleted at exit, before them.
#pragma once
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIN_LEAK_CHECKED 1
#endif
#endif
#ifdef KESTRIN_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

// The GUI application of such a program, with the font database read and a face of each family
// the print engines draw with shaped once; deleted at exit.
inline void MakeSettledGuiApplication(int* argc, char*** argv)
{
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    {
#ifdef KESTRIN_LEAK_CHECKED
        __lsan::ScopedDisabler fontconfigSetUp;
#endif
        QFontDatabase::families();
    }
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}) {
        QFont font(family);
        font.setPixelSize(256);
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag"));
    }
    // Registered after Qt's font statics were made, so it runs before they go.
    std::atexit([] { delete app; });
}
