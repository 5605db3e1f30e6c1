// The date field: typed whole, read whole, refused with the reason.
#include "host/DateField.h"
#include "host/HostHelpers.h"
#include "host/ShortDate.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

// Lets the user type a date or pick it from a drop-down calendar, and holds Tab and Return back
// while the text cannot be read as a date. The text is the only state: SetDate writes it and
// ReadDate parses it anew at each call, for the check and for the calendar alike. DateEdited
// follows typing and a pick, but not SetDate alone.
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
    return ParseTypedDate(text(), LanguageLocale(), QDate::currentDate(), date, why);
}

bool CDateField::CheckTyped()
{
    QDate date;
    QString why;
    if (ReadDate(&date, &why))
        return true;
    // The message comes first, since closing it can move the focus; the field then takes it back
    // with its text selected for retyping.
    Ask(why, QString(), MB_OK | MB_ICONERROR);
    setFocus(Qt::OtherFocusReason);
    selectAll();
    return false;
}

bool CDateField::event(QEvent* e)
{
    // Tab and Return leave the field only with a date in it.
    if (e->type() == QEvent::KeyPress && !isReadOnly()) {
        // Tested here because QWidget::event uses Tab to move the focus before keyPressEvent is
        // called. Returning true swallows the key.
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
    // Text that cannot be read opens the calendar at today.
    calendar->setSelectedDate(ReadDate(&date, &why) ? date : QDate::currentDate());
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, this, [this, popup](const QDate& picked) {
        SetDate(picked);
        // SetDate uses setText, which does not raise textEdited, so the signal is sent by hand.
        emit DateEdited();
        popup->close();
        setFocus(Qt::PopupFocusReason);
    });
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}
