// What outside libraries set up once and keep for the life of the process, set up before the
// work a sanitizer build checks (the fuzz targets' inputs, the corpus replays), where nothing of
// Kestrin's runs: fontconfig (2.14) loses 288 bytes of its configuration while it parses it at its
// first use, and that first use would otherwise fall in whatever measured a text first. The leak
// check looks away for this set-up alone; what the libraries keep stays reachable, and every later
// allocation, of theirs or Kestrin's, is checked as ever.
#pragma once
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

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

// The font database and a face of each family the print engines and the views draw with, shaped
// once (fontconfig, FreeType, harfbuzz). Needs the GUI application.
inline void SettleOutsideLibraries()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
#ifdef KESTRIN_LEAK_CHECKED
    __lsan::ScopedDisabler setUpOnly;
#endif
    QFontDatabase::families();
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")}) {
        QFont font(family);
        font.setPixelSize(256);
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Ag"));
    }
}
