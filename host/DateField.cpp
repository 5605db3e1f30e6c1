// The date field: typed whole, read whole, refused with the reason.
#include "host/DateField.h"
#include "host/HostHelpers.h"
#include "host/ShortDate.h"
#include "platform/Language.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

CDateField::CDateField(QWidget* parent) : QLineEdit(parent)
{
    QAction* calendar = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    calendar->setObjectName(QStringLiteral("calendar"));
    connect(calendar, &QAction::triggered, this, &CDateField::ShowCalendar);
    connect(this, &QLineEdit::textEdited, this, &CDateField::DateEdited);
}

void CDateField::SetDate(const QDate& date)
{
    setText(ShortDateText(date));
}

bool CDateField::ReadDate(QDate* date, QString* why) const
{
    return ParseDate(text(), LanguageLocale(), QDate::currentDate(), date, why);
}

bool CDateField::ParseDate(const QString& typed, const QLocale& locale, const QDate& today, QDate* date, QString* why)
{
    const QString text = typed.trimmed();
    const QString example = locale.toString(today, QLocale::ShortFormat);
    if (text.isEmpty()) {
        *why = FormatStr(60980, example);
        return false;
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,4})\\s*[./ -]\\s*(\\d{1,2})\\s*[./ -]\\s*(\\d{1,4})\\.?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        *why = FormatStr(60982, text, example);
        return false;
    }
    QString d, mo, y;
    if (m.captured(1).size() == 4) {
        y = m.captured(1);
        mo = m.captured(2);
        d = m.captured(3);
    } else {
        // The order of the language's short date ("M/d/yy", "dd.MM.yy").
        const QString format = locale.dateFormat(QLocale::ShortFormat);
        QVector<std::pair<qsizetype, QChar>> order{{format.indexOf(QLatin1Char('d')), QLatin1Char('d')},
                                                   {format.indexOf(QLatin1Char('M')), QLatin1Char('M')},
                                                   {format.indexOf(QLatin1Char('y')), QLatin1Char('y')}};
        std::sort(order.begin(), order.end());
        for (int i = 0; i < 3; ++i) {
            const QString part = m.captured(i + 1);
            const QChar which = order[i].second;
            (which == QLatin1Char('d') ? d : which == QLatin1Char('M') ? mo : y) = part;
        }
    }
    if (d.size() > 2 || mo.size() > 2 || y.size() == 3) {
        *why = FormatStr(60982, text, example);
        return false;
    }
    int year = y.toInt();
    if (y.size() <= 2) {
        // The year of that ending nearest to this one.
        year += today.year() - today.year() % 100;
        if (year > today.year() + 50)
            year -= 100;
        else if (year < today.year() - 50)
            year += 100;
    }
    const int month = mo.toInt();
    if (year < 1) {
        *why = FormatStr(60981, text, FormatStr(60880, y, 1, 9999));
        return false;
    }
    if (month < 1 || month > 12) {
        *why = FormatStr(60981, text, FormatStr(60880, mo, 1, 12));
        return false;
    }
    const int days = QDate(year, month, 1).daysInMonth();
    const int day = d.toInt();
    if (day < 1 || day > days) {
        *why = FormatStr(60981, text, FormatStr(60880, d, 1, days));
        return false;
    }
    *date = QDate(year, month, day);
    return true;
}

bool CDateField::CheckTyped()
{
    QDate date;
    QString why;
    if (ReadDate(&date, &why))
        return true;
    Ask(why, QString(), MB_OK | MB_ICONERROR);
    setFocus(Qt::OtherFocusReason);
    selectAll();
    return false;
}

bool CDateField::event(QEvent* e)
{
    // Tab and Return leave the field only with a date in it.
    if (e->type() == QEvent::KeyPress && !isReadOnly()) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter)
            && !CheckTyped())
            return true;
    }
    return QLineEdit::event(e);
}

void CDateField::ShowCalendar()
{
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setObjectName(QStringLiteral("calendarPopup"));
    calendar->setLocale(LanguageLocale());
    QDate date;
    QString why;
    calendar->setSelectedDate(ReadDate(&date, &why) ? date : QDate::currentDate());
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, this, [this, popup](const QDate& picked) {
        SetDate(picked);
        emit DateEdited();
        popup->close();
        setFocus(Qt::PopupFocusReason);
    });
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}
