// What the subsystems, their windows and the modules ask of the application object: the job
// documents, the context menus and print menus, the print runs and previews, and the slots
// through which later windows plug their dialogs in. The shell's application object implements
// it and installs itself while it exists; without one (a subsystem's tests, the tools) Get() is
// null and every caller goes on without the shell.
#pragma once
#include "platform/KTypes.h"
#include <QString>
#include <functional>
#include <memory>

class CDocTemplate;
class CDocument;
class CHostFrame;
class CMenu;
class CPageSource;
class CCmdUI;
class QEvent;
class QObject;
class QWidget;

// What later windows install; an empty slot makes its command say "... is not available in this
// version." (60110).
struct CAppSlots {
    std::function<void()> jobManager;               // dialog 116
    std::function<QString()> openJob;               // dialog 304: the job title found, "" for Cancel
    std::function<void()> orderList;                // dialog 196
    std::function<void()> plateStock;               // dialog 266
    std::function<void()> shopNumber;               // CSetShopNumberDlg
    std::function<QWidget*()> batchDialog;          // dialog 310, modeless; the application keeps it
    std::function<void(const QString& path)> importKUF;
    std::function<QString(const QString& path)> importKDF;   // the title of the job that got the data
    // The catalogue export: the catalogue bar's command ID_CATALOG_EXPORT calls it with its part (-1: none).
    std::function<void(int presetPartID)> catalogExport;
    // The current sheet of a job recalculated after an import (areas, thickness).
    std::function<void(CDocument* job, bool areas, bool thickness)> recalcSheet;
    std::function<void()> installFilterMenus;
    std::function<void(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                       long jobID)> printReport;
    std::function<void(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                       long jobID)> reportPreview;
    std::function<void(int type, long orderNo, bool noDialog)> printPrintjob;
    std::function<void(int type, long orderNo)> printjobPreview;
    // The viewer module's message filter while it is loaded: true consumes the event.
    std::function<bool(QObject* target, QEvent* event)> viewerFilter;
};

// One print-menu item as InstallPrintMenus made it: the print job it stands for.
struct CPrintMenuItem {
    QString name;         // PrintJobs.Name: the report id in decimal
    QString parameters;
    QString description;
};

class CHostApp {
public:
    // The application object in use (null when none exists).
    static CHostApp* Get();
    // The application object installs itself when it is made and goes when it is destroyed.
    static void Install(CHostApp* app);
    static void Uninstall(CHostApp* app);

    // The application object as a QObject: its destroyed signal ends what was installed on it.
    virtual QObject* AsObject() = 0;

    // --- events, windows and menus ---
    // Lets every waiting event through, then one idle pass.
    virtual void DoEvents() = 0;
    // The main frame (null before the start-up made it).
    virtual CHostFrame* MainFrame() const = 0;
    virtual CDocTemplate* JobTemplate() = 0;
    virtual const CMenu& ContextMenus() const = 0;
    virtual CAppSlots& Slots() = 0;
    // Runs an application command (ui null) or asks its state.
    virtual bool OnCmdMsg(UINT id, CCmdUI* ui) = 0;

    // --- job documents ---
    virtual CDocument* IsDocumentOpen(const QString& title) = 0;
    virtual void CloseDocument(long jobId) = 0;
    virtual CDocument* GetCurrentDocument() const = 0;
    // Every job document gets the hint without a sender.
    virtual void UpdateAllDocuments(int hint) = 0;
    // Opens a job by its title, or by its ids; an open job is brought to the front. Null when
    // nothing was opened.
    virtual CDocument* OpenJobDocument(const QString& jobTitle, const QString& sheetTitle = QString()) = 0;
    virtual CDocument* OpenJobDocument(long jobID, long sheetID) = 0;
    // The open job document of that id; null when none.
    virtual CDocument* FindJobDocument(long jobID) const = 0;
    virtual void AddToRecentFileList(const QString& path) = 0;

    // --- print menus, print runs and the preview ---
    virtual void InstallPrintMenus(CMenu* menu, UINT firstID, int type) = 0;
    virtual const CPrintMenuItem* PrintMenuItem(UINT id) const = 0;
    virtual void PrintReport(int reportID, const QString& title, const QString& params, long orderNo, long sheetID,
                             long jobID, bool unused = false) = 0;
    virtual void DoReportPreview(int reportID, const QString& title, const QString& params, long orderNo,
                                 long sheetID, long jobID) = 0;
    virtual void PrintPrintjob(int type, long orderNo, bool noDialog) = 0;
    virtual void DoPrintjobPreview(int type, long orderNo) = 0;
    // A preview of the page source stands in for the main window until it closes; false when
    // the source has no pages.
    virtual bool OpenPreview(std::unique_ptr<CPageSource> source, const QString& caption) = 0;
    // The preview window closed: the main window comes back.
    virtual void OnEndPrintPreview() = 0;

protected:
    virtual ~CHostApp() = default;
};
