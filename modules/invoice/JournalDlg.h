// The invoice journal window: every invoice in a tree list with five columns; status commands,
// editing an invoice in progress, cancelling, opening a sheet, and printing or previewing the
// journal and single invoices through the program's report printing.
#pragma once
#include "host/Dialog.h"
#include "platform/db/DbConnection.h"
#include <memory>

class CJournalModel;
class QMenuBar;
class QTreeView;

class CJournalDlg : public CDialog {
    Q_OBJECT
public:
    explicit CJournalDlg(QWidget* parent = nullptr);
    ~CJournalDlg() override;

    // Runs a command of the journal's menus.
    void Command(UINT id);
    bool IsCommandEnabled(UINT id) const;

protected:
    void OnInitDialog() override;
    void OnHelp() override;

private:
    void FillJournal();
    void ShowContextMenu(const QPoint& pos);
    void PrintJob(UINT id);
    void OpenSheet();
    void EditCurrent();

    CDbConnection m_db;
    CJournalModel* m_pModel = nullptr;
    QTreeView* m_pTree = nullptr;
    QMenuBar* m_pMenu = nullptr;
};
