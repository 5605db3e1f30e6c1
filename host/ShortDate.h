// The one date form of the windows and printouts where no fixed form is laid down: the short date
// of the program's language (g_sLang), "12/15/26" in English, "15.12.26" in German.
#pragma once
#include <QDate>
#include <QLocale>
#include <QString>

QLocale LanguageLocale();
QString ShortDateText(const QDate& date);
