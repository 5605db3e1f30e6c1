/*
 * Converts between QColor and COLORREF by channel; alpha is dropped.
 */
#include "platform/KTypes.h"

QColor ColorFromRef(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF ColorToRef(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}
