// The invoice module's own icons and bitmaps, compiled into the module (":/invoicer/<id>.png").
#pragma once
#include <QIcon>
#include <QPixmap>

inline QPixmap InvoicerPixmap(int id)
{
    return QPixmap(QStringLiteral(":/invoicer/%1.png").arg(id));
}

inline QIcon InvoicerIcon(int id)
{
    return QIcon(InvoicerPixmap(id));
}
