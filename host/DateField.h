// The date field of the windows' forms: a line of text in the program's short date (ShortDateText)
// with a calendar to pick from. A date is typed whole, as it is read, and taken whole: the field
// has no sections that a key typed over a selection could lose its first digit to. A text that is
// no date is refused with the reason when the field is left by Tab or Return, or when the form
// reads it.
#pragma once
#include <QDate>
#include <QLineEdit>
#include <QLocale>

class CDateField : public QLineEdit {
    Q_OBJECT
public:
    explicit CDateField(QWidget* parent = nullptr);
    // Shows the date in the short form of the program's language.
    void SetDate(const QDate& date);
    // The date typed; false with the reason when the text is empty or no date.
    bool ReadDate(QDate* date, QString* why) const;
    // The reading of a typed date: day, month and year in the order of the locale's short date,
    // separated by '.', '/', '-' or blanks; a year first with four digits is read year-month-day;
    // a two-digit year is the one nearest to `today`'s.
    static bool ParseDate(const QString& text, const QLocale& locale, const QDate& today, QDate* date, QString* why);

signals:
    // A date typed (each key) or picked from the calendar.
    void DateEdited();

protected:
    bool event(QEvent* e) override;

private:
    void ShowCalendar();
    // Says why the text is no date (a box) and keeps the focus here; true for a date.
    bool CheckTyped();
};
