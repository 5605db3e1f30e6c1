// The job manager window (template 116): the jobs database as a tree (CJobManager gives the
// rows), with its menu bar, the context menu (entry 5 of the context menus), and the commands
// open, new, rename, delete, search, expand levels, the print-job menus and XML export and
// import. File Open (with the job-manager option) shows it modally.
#pragma once
#include "jobs/JobManager.h"
#include "jobs/windows/TreeDialog.h"
#include <functional>

class QButtonGroup;
class QLineEdit;

// The job search (template 9338): a text of at least two characters and what to search.
class CSearchJobDlg : public CDialog {
    Q_OBJECT
public:
    explicit CSearchJobDlg(QWidget* parent = nullptr);
    // Opened with the text and scope of the last search of the program's run.
    QString m_sText;
    int m_nScope = 0;   // 0 jobs, 1 sheets, 2 rows
    QLineEdit* Edit() const { return m_pEdit; }
    void SetScope(int scope);

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* m_pEdit = nullptr;
    QButtonGroup* m_pScope = nullptr;
    // The last text and scope taken with OK, shared by every search dialog of the run.
    static QString s_sLastText;
    static int s_nLastScope;
};

class CJobManagerDlg : public CTreeDialog {
    Q_OBJECT
public:
    explicit CJobManagerDlg(QWidget* parent = nullptr);
    ~CJobManagerDlg() override;

    CJobManager& Core() { return m_core; }

    // The top-level item of the job the jobs set stands on, appended.
    QTreeWidgetItem* AddJobItem(const CJobTreeRow& row);
    QTreeWidgetItem* FindJobItem(int jobID) const;
    // The job row of an item (the item itself or its first ancestor above 0).
    static QTreeWidgetItem* GetJobItem(QTreeWidgetItem* item);
    static int JobOf(QTreeWidgetItem* item);
    void RefreshJobItem(QTreeWidgetItem* item);
    // Fills an item's rows at its first expansion and expands it.
    void ExpandItem(QTreeWidgetItem* item);
    // Expands every job one or two levels; input waits, painting goes on.
    void ExpandLevels(int levels);
    // Called whenever expanding lets waiting events through (tests watch it).
    std::function<void()> m_onDoEvents;
    // Every expansion of the program run; events are let through after every 51.
    static int s_nExpansions;

    int CountSelected(CJobManager::SelectKind kind) const;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void RegisterCommands();
    QTreeWidgetItem* MakeItem(const CJobTreeRow& row) const;
    void Fill(QTreeWidgetItem* item);
    void OnOpen();
    void OnNewJob();
    void OnRename();
    void OnDelete();
    void OnSearch();
    void OnExportXml();
    void OnImportXml();
    static int CompareCreated(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl* tree);
    static int CompareModified(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl* tree);

    CJobManager m_core;
    QVector<QIcon> m_icons;
};

// Puts the job manager into the application's dialog slot.
void InstallJobManager();
