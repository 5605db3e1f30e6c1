// The date field of the windows' forms: a line of text in the program's short date (ShortDateText)
// with a calendar to pick from. A date is typed whole, as it is read, and taken whole: the field
// has no sections that a key typed over a selection could lose its first digit to. A text that is
// no date is refused with the reason when the field is left by Tab or Return, or when the form
// reads it.
#pragma once
#include <QDate>
#include <QLineEdit>

class CDateField : public QLineEdit {
    Q_OBJECT
public:
    explicit CDateField(QWidget* parent = nullptr);
    // Shows the date in the short form of the program's language.
    void SetDate(const QDate& date);
    // The date typed, read by the typed-date rule (ParseTypedDate, platform/Numbers.h) in the
    // program's language; false with the reason when the text is empty or no date.
    bool ReadDate(QDate* date, QString* why) const;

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
