// Texts of the sheet's messages: the string table through FormatStr, and the short reasons that
// some of the sheet's own messages insert (language section [Sheet Reasons]).
#pragma once
#include "platform/Language.h"
#include <QStringList>

// A message text with its inserts.
template<class... A>
QString SheetText(UINT id, const A&... inserts)
{
    return FormatStr(id, inserts...);
}

// A reason of section [Sheet Reasons] by its key, with its inserts; the key itself when the
// language file lacks it.
QString SheetReason(const QString& key, const QStringList& inserts = QStringList());
