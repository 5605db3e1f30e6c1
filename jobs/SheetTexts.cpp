// The reasons the sheet's messages insert.
#include "jobs/SheetTexts.h"

QString SheetReason(const QString& key, const QStringList& inserts)
{
    const QString text = CurrentLanguage().Text(QStringLiteral("Sheet Reasons"), key);
    return FillInserts(text.isEmpty() ? key : text, inserts);
}
