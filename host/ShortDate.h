// The one date form of the windows and printouts where no fixed form is laid down: the short date
// of the program's language (g_sLang), "12/15/26" in English, "15.12.26" in German.
#pragma once
#include <QDate>
#include <QLocale>
#include <QString>

QLocale LanguageLocale();
QString ShortDateText(const QDate& date);
// A day with the month by name, as the order and invoice lines and the invoice journal show it:
// "18-Dec-26" in English, "18-Dez-26" in German (the language's short month name as it stands
// alone, without a point); with the whole year "18-Dec-2026".
QString DayMonthText(const QDate& date, bool wholeYear = false);
