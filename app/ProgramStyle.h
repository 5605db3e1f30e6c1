// The program's style: the desktop's, with plain buttons in dialogs and each of the style's
// standard icons made once.
#pragma once
#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class CProgramStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override;
    // A standard icon asked for without an option (a window's menu button, the buttons of a
    // maximized job window, the date field's arrow) is the same icon every time. Qt's style makes a
    // new picture for each call, which its pixmap cache keeps under a name of its own for as long
    // as the program runs: a new name with every window opened and every repaint of those buttons.
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override;

private:
    mutable QHash<int, QIcon> m_icons;
};
