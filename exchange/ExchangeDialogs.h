// The dialogs of the catalogue export and the job data import, as one seam: the window's Qt
// dialogs answer them, headless (tests, command-line mode) the queues a test fills. With
// nothing queued a dialog is cancelled.
#pragma once
#include <QPair>
#include <QString>
#include <QStringList>
#include "platform/KTypes.h"
#include <QVector>
#include <functional>

// What the export dialog (CUpdateDlg) gives after OK.
struct CUpdateChoice {
    QString path;
    int kind = -1;     // EUpdateKind; -1 none
    int itemID = -1;   // the chosen item's id; -1 none
};

// What the sheet's import or export file dialog (CImportFileDlg) gives after OK.
struct CImportFileChoice {
    QString path;
    int filterID = -1;   // -1: no filter chosen, nothing to import or export
};

class CExchangeDialogs {
public:
    virtual ~CExchangeDialogs();
    // The export dialog, its item preset to presetItem (-1: the first). False for Cancel.
    virtual bool UpdateFile(int presetItem, CUpdateChoice& choice) = 0;
    // The alias dialog (template 238) with the customer id, job title and sheet title of a job
    // data file: the job title entered. False for Cancel.
    virtual bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& result) = 0;
    // The file dialog of the sheet's import (open true) or export with the filter box. False
    // for Cancel.
    virtual bool ImportFile(bool open, CImportFileChoice& choice) = 0;
    // The Excel sheet dialog (template 232), offering "Liste$": the sheet name. False for Cancel.
    virtual bool ExcelSheet(QString& sheet) = 0;
    // The import range dialog (template 183) listing the record groups of a dBASE index: the
    // first chosen entry (from 0) and the number of entries. False for Cancel.
    virtual bool ImportRange(const QStringList& entries, int& first, int& count) = 0;
};

// The range dialog's check of a choice (entries by index, ascending): 0 and the first entry and
// the count when it is one run of 1 to 200 entries, else the message that refuses it (60514
// none, 1184 more than 200, 1185 a gap).
UINT CheckImportRange(const QVector<int>& selected, int& first, int& count);

class CHeadlessExchangeDialogs : public CExchangeDialogs {
public:
    struct Call {
        QString dialog;   // "UpdateFile", "AskAlias" or "ImportFile"
        QString text;     // AskAlias: "customer|job|sheet"; UpdateFile: the preset item; ImportFile: "open" or "save"
    };
    bool UpdateFile(int presetItem, CUpdateChoice& choice) override;
    bool AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& result) override;
    bool ImportFile(bool open, CImportFileChoice& choice) override;
    bool ExcelSheet(QString& sheet) override;
    bool ImportRange(const QStringList& entries, int& first, int& count) override;

    // --- for tests ---
    void QueueUpdateFile(const QString& path, int kind, int itemID) { m_update.append(qMakePair(true, CUpdateChoice{path, kind, itemID})); }
    void QueueUpdateFileCancel() { m_update.append(qMakePair(false, CUpdateChoice())); }
    void QueueAlias(const QString& job) { m_alias.append(qMakePair(true, job)); }
    void QueueAliasCancel() { m_alias.append(qMakePair(false, QString())); }
    void QueueImportFile(const QString& path, int filterID) { m_importFile.append(qMakePair(true, CImportFileChoice{path, filterID})); }
    void QueueImportFileCancel() { m_importFile.append(qMakePair(false, CImportFileChoice())); }
    // The name typed into the sheet dialog; an empty name keeps the dialog open for the next.
    void QueueExcelSheet(const QString& name) { m_sheet.append(qMakePair(true, name)); }
    // The entries selected in the range dialog; a refused choice shows its message and keeps the
    // dialog open for the next.
    void QueueImportRange(const QVector<int>& selected) { m_range.append(qMakePair(true, selected)); }
    void QueueImportRangeCancel() { m_range.append(qMakePair(false, QVector<int>())); }
    // The entries the last range dialog listed.
    const QStringList& RangeEntries() const { return m_rangeEntries; }
    const QVector<Call>& Calls() const { return m_calls; }
    int CountOf(const QString& dialog) const;
    void Reset();

private:
    QVector<QPair<bool, CUpdateChoice>> m_update;
    QVector<QPair<bool, QString>> m_alias;
    QVector<QPair<bool, CImportFileChoice>> m_importFile;
    QVector<QPair<bool, QString>> m_sheet;
    QVector<QPair<bool, QVector<int>>> m_range;
    QStringList m_rangeEntries;
    QVector<Call> m_calls;
};

// The dialogs in use: the headless ones unless the window installs others (not owned).
CExchangeDialogs* GetExchangeDialogs();
void SetExchangeDialogs(CExchangeDialogs* dialogs);
CHeadlessExchangeDialogs* GetHeadlessExchangeDialogs();

// The alias dialog of the catalogue window (CAskAliasDlg), when it installs one; the window's
// dialogs use it for AskAlias and fall back to a plain text prompt without it.
using CAliasDialogFn = std::function<bool(const QString& customer, const QString& job, const QString& sheet, QString& result)>;
void SetAliasDialog(CAliasDialogFn dialog);
const CAliasDialogFn& AliasDialog();
