// The program's style (ProgramStyle.h).
#include "app/ProgramStyle.h"

#include <QGuiApplication>

int CProgramStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const
{
    // Some platforms put icons on dialog buttons.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
}

QIcon CProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    // Without an option the style reads only the program's direction (its arrows point the
    // other way right to left).
    if (option)
        return QProxyStyle::standardIcon(which, option, widget);
    const int key = int(which) * 2 + (QGuiApplication::isRightToLeft() ? 1 : 0);
    auto it = m_icons.constFind(key);
    if (it == m_icons.constEnd())
        it = m_icons.insert(key, QProxyStyle::standardIcon(which, nullptr, widget));
    return *it;
}
