// The dialogs of the sheet commands, as one seam: one call per dialog, answered by the window's
// Qt dialogs or, headless, from queues a test fills. Below the seam lies what the dialogs need
// of the data (the job search query, the go-to lists, the set-value choices, the filter menu's
// captions, the next shop number).
#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class CUGSheet;

class CSheetDialogs {
public:
    virtual ~CSheetDialogs();
    // Insert rows (template 258): the number of rows, 1 to 100. False for Cancel.
    virtual bool InsertRowsCount(long& count) = 0;
    // The recalculation choice (template 245): 0 areas, 1 thickness and frames, 2 both. Without a
    // sum type only 1 is offered. False for Cancel.
    virtual bool RecalcChoice(bool hasSumType, int& choice) = 0;
    // Go to a row (template 250) among `rows` grid rows: the row index (the number typed - 1).
    virtual bool GotoRow(long rows, long& row) = 0;
    // Go to a sheet (template 248): the list "%s\n%i\n" per sheet; the chosen SheetID.
    virtual bool GotoSheet(const QString& list, long& sheetID) = 0;
    // Set a value (templates 259/260): the kind (1 thickness, 2 insulation, 3 connections,
    // 4 comments, 5 other) and the choices ("id\ttext" lines); the text and the chosen id ("-1").
    virtual bool SetValue(int kind, const QString& choices, QString& text, QString& id) = 0;
    // The modeless error list (template 246) of a sheet.
    virtual void OpenErrorList(CUGSheet* sheet, const QString& report) = 0;
    virtual void ShowErrorReport(CUGSheet* sheet, const QString& report) = 0;
    virtual void CloseErrorList(CUGSheet* sheet) = 0;
    virtual bool IsErrorListOpen(const CUGSheet* sheet) const = 0;
    // The search box of the main tool bar: its text, and its items (newest first) after a find.
    virtual QString SearchText() = 0;
    virtual void SetSearchHistory(const QStringList& items) = 0;
    // The production type before parts are generated (CUnfoldNestDlg, template 273): the choice
    // list "fertigungsarten" in, the chosen id out. False for Cancel.
    virtual bool ProductionType(const QString& choices, int& id) = 0;
    // The sheet's find-and-replace dialog: modeless, at most one per sheet, opened with the
    // sheet's last texts; its requests come back through CUGSheet::OnDoReplace.
    virtual void OpenFindReplace(CUGSheet* sheet, const QString& findText, const QString& replaceText) = 0;
    virtual void CloseFindReplace(CUGSheet* sheet) = 0;
    virtual bool IsFindReplaceOpen(const CUGSheet* sheet) const = 0;
};

// Headless answers: each call takes the next queued answer; with none queued it cancels (the
// error list and the search box answer as the state they hold). Every call is recorded.
class CHeadlessSheetDialogs : public CSheetDialogs {
public:
    struct Call {
        QString dialog;    // "InsertRows", "Recalc", "GotoRow", "GotoSheet", "SetValue", "OpenErrors",
                           // "ShowErrors", "CloseErrors", "Search", "History", "ProductionType",
                           // "FindReplace", "CloseFindReplace"
        QString text;      // the list, choices, report or history handed in (find "\n" replace)
        int kind = 0;      // SetValue's kind, RecalcChoice's sum type flag, GotoRow's rows
    };
    struct Answer {
        bool ok = false;
        long number = 0;   // count, choice, row, SheetID or production type
        QString text;      // SetValue's text
        QString id;        // SetValue's id
    };

    bool InsertRowsCount(long& count) override;
    bool RecalcChoice(bool hasSumType, int& choice) override;
    bool GotoRow(long rows, long& row) override;
    bool GotoSheet(const QString& list, long& sheetID) override;
    bool SetValue(int kind, const QString& choices, QString& text, QString& id) override;
    void OpenErrorList(CUGSheet* sheet, const QString& report) override;
    void ShowErrorReport(CUGSheet* sheet, const QString& report) override;
    void CloseErrorList(CUGSheet* sheet) override;
    bool IsErrorListOpen(const CUGSheet* sheet) const override;
    QString SearchText() override;
    void SetSearchHistory(const QStringList& items) override;
    bool ProductionType(const QString& choices, int& id) override;
    void OpenFindReplace(CUGSheet* sheet, const QString& findText, const QString& replaceText) override;
    void CloseFindReplace(CUGSheet* sheet) override;
    bool IsFindReplaceOpen(const CUGSheet* sheet) const override;

    // --- for tests ---
    void Queue(const QString& dialog, const Answer& answer) { m_answers[dialog].append(answer); }
    void QueueOk(const QString& dialog, long number) { Queue(dialog, Answer{true, number, {}, {}}); }
    void SetSearch(const QString& text) { m_search = text; }
    QString Report(const CUGSheet* sheet) const { return m_reports.value(sheet); }
    QStringList History() const { return m_history; }
    const QVector<Call>& Calls() const { return m_calls; }
    int CountOf(const QString& dialog) const;
    void Reset();

private:
    bool Take(const QString& dialog, Answer& answer);
    QHash<QString, QVector<Answer>> m_answers;
    QHash<const CUGSheet*, QString> m_reports;
    QSet<const CUGSheet*> m_findReplace;
    QString m_search;
    QStringList m_history;
    QVector<Call> m_calls;
};

// The dialogs in use: the headless ones unless the window installs others (not owned).
CSheetDialogs* GetSheetDialogs();
void SetSheetDialogs(CSheetDialogs* dialogs);
CHeadlessSheetDialogs* GetHeadlessSheetDialogs();

// --- what lies under the dialogs ---

// The job search (CSearchJobDlg): scope 0 jobs (JobID), 1 sheets (JobID, SheetID), 2 rows
// (JobID, SheetID). The text is a bound value that matches literally (case-blind).
struct CJobSearch {
    QString sql;
    QVariantList values;
};
CJobSearch MakeJobSearch(const QString& text, int scope);
// OK of the search dialog: a text of at least two characters.
bool IsSearchTextValid(const QString& text);

// The go-to-sheet dialog's list: pairs of caption and id ("%s\n%i\n"); the entries it shows
// (a non-empty caption) as (caption, id).
QVector<QPair<QString, long>> ParseSheetList(const QString& list);
// The go-to-row dialog: a typed value is accepted from 1 to rows + 1; otherwise message 1180
// and the largest value. Returns the accepted value.
bool CheckGotoRowValue(long rows, long& value);
// The comments of a "comments.txt" text: its non-empty lines.
QStringList ParseCommentsText(const QByteArray& bytes);
// The set-value dialog's entries from "id\ttext" lines (read until a line has no tab).
QVector<QPair<QString, QString>> ParseChoices(const QString& choices);
// The filter menu: the captions of the catalogue's "Filter Expression" constants in table order,
// at most nine (ID_FILTER_NONE + n for the n-th); an empty list without a catalogue.
QStringList FilterCaptions();
// Fills a filter pop-up (its first item is ID_FILTER_NONE, "no filter", which stays): item n takes
// ID_FILTER_NONE + n and the n-th caption; items beyond the captions stay as they were.
class CMenu;
void FillFilterPopup(CMenu* popup);
// The job window's filter menu: in sub-menu 1 of the job menu the pop-up whose first item is
// ID_FILTER_NONE, else sub-menu 10 of sub-menu 1; nothing when there is none.
void InstallFilterMenus(CMenu* jobMenu);
// The n-th (from 1) filter expression of the catalogue (after its first comma); "" when none.
QString FilterExpression(int n);
// The next shop number without taking it, and setting it (CSetShopNumberDlg). False when the
// counters refuse the value.
int PeekNextShopNumber();
bool SetNextShopNumber(int value);
