// What the X server and its window manager say about the program's windows (a run under Xvfb on
// the xcb platform; xprop must be installed, else the texts are empty).
#pragma once
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QWidget>

// An X11 property of a window (of the root window for an empty id) as xprop prints it.
inline QString XProperty(const QString& window, const QString& property)
{
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        return QString();
    QProcess p;
    p.start(xprop, window.isEmpty() ? QStringList{"-root", property} : QStringList{"-id", window, property});
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

inline QString XWindowId(const QWidget* w)
{
    return QStringLiteral("0x%1").arg(quint64(w->winId()), 0, 16);
}

// The windows the window manager keeps, from the bottom up (its _NET_CLIENT_LIST_STACKING);
// empty without a window manager.
inline QStringList XStacking()
{
    QStringList ids;
    const QString list = XProperty(QString(), QStringLiteral("_NET_CLIENT_LIST_STACKING"));
    if (!list.contains(QLatin1Char('#')))
        return ids;
    for (const QString& id : list.section(QLatin1Char('#'), 1).split(QLatin1Char(',')))
        ids << id.trimmed();
    return ids;
}
