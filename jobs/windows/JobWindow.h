// The job window: an MDI child frame split into two rows, the customer view and the job view as
// two tab pages above, the grid view with the sheet grid below. The views edit the job record
// and the current sheet's header; each writes only the columns it edits, and only those that
// changed. The grid view shows the document's sheet (CUGSheet) in the grid widget and offers its
// context menus; the sheet itself decides everything.
#pragma once
#include "host/Document.h"
#include "platform/GridCtrl.h"
#include <QPointer>
#include <QMenu>
#include <QSet>

class CChoiceCombo;
class CCmdTarget;
class CJobDoc;
class CJobsSet;
class CMenu;
class CSheetsSet;
class CDateField;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class CUGSheet;


// The lower pane: the sheet grid.
class CGridView : public CView {
    Q_OBJECT
public:
    explicit CGridView(QWidget* parent = nullptr);
    ~CGridView() override;

    CJobDoc* GetJobDoc() const;
    CUGSheet* Sheet() const;
    CGridCtrl* Grid() const { return m_pGrid; }
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, int hint, void* object) override;
    // The sheet first, then the view's own commands.
    bool OnCmdMsg(UINT id, CCmdUI* ui) override;
    // Lets go of the sheet (before the document deletes it).
    void Detach();

    // The context menu index of menu 125 at a global position; the menu shown is kept for tests
    // (it opens without waiting).
    void ShowContextMenu(int index, const QPoint& globalPos);
    QMenu* LastContextMenu() const { return m_pLastMenu; }
    // The model of a context menu as it is shown: the sheet menu (0) with the generate command
    // in its sheet sub-menu and the filter captions, or any other sub-menu of menu 125.
    static CMenu PrepareContextMenu(int index);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool event(QEvent* e) override;
    // A right click on a sheet tab shows that sheet and opens the sheet menu.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ApplyColors();
    void ApplyFonts();
    void OnPrintShop(int type);
    // Prints the sheet (with the print dialog unless direct) or previews it.
    void OnFilePrint(bool direct);
    void OnFilePrintPreview();

    CGridCtrl* m_pGrid = nullptr;
    QPointer<QMenu> m_pLastMenu;
};

// A form of the job window: its background colour, Enter moving to the next control, F1
// opening its help topic and a right click opening its sub-menu of menu 125.
class CJobFormView : public CView {
    Q_OBJECT
public:
    CJobFormView(const QString& helpTopic, const COLORREF* background, int contextMenu, QWidget* parent = nullptr);
    CJobDoc* GetJobDoc() const;
    // Opens the form's context menu at a global position (it opens without waiting); the menu
    // shown is kept for tests.
    void ShowContextMenu(const QPoint& globalPos);
    QMenu* LastContextMenu() const { return m_pLastMenu; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QString m_sHelpTopic;
    const COLORREF* m_pBackground;
    int m_nContextMenu;
    QPointer<QMenu> m_pLastMenu;
};

// The customer view: the job record's addresses, measurement type and per-piece prices.
class CCustomerView : public CJobFormView {
    Q_OBJECT
public:
    explicit CCustomerView(QWidget* parent = nullptr);
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, int hint, void* object) override;

    // Writes the edited columns that changed; false (60143 shown) when the write failed.
    bool SaveRecord();

protected:
    void showEvent(QShowEvent* e) override;

public:
    void IncrementSignature();
    void EnableControls();
    void LoadControls();
    bool IsModified() const { return !m_dirty.isEmpty(); }
    void OnSelchangeAufmass();
    void OnRenameJob();
    void OnDeleteJob();

private:
    void OnEditChanged(UINT id);
    void OnPerPieceLeft();
    // HINT_DELETE_SHEET: the sheet the grid is about to delete leaves the job's totals.
    void OnSheetDeleting(CJobsSet& job, const CSheetsSet& sheet);
    // The job's totals as its stored sheets give them (CJobDoc::StoredTotals); a read the
    // database refuses keeps those shown.
    void ReadTotals();
    // A row's values changed: the totals are read again once the event loop comes round, or
    // when the form shows next.
    void TotalsChanged();
    bool CanRenameOrDelete() const;
    void ShowTotals();

    QHash<UINT, QLineEdit*> m_edits;
    CChoiceCombo* m_pAufmass = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pCreated = nullptr;
    QLabel* m_pModified = nullptr;
    QLabel* m_pTotal1 = nullptr;
    QLabel* m_pTotal2 = nullptr;
    QLabel* m_pSumCaption1 = nullptr;
    QLabel* m_pSumCaption2 = nullptr;
    QSet<UINT> m_dirty;          // controls edited since the last save
    bool m_bPerPieceChanged = false;
    bool m_bLoading = false;
    bool m_bTotalsStale = false;   // read again when the form shows
    bool m_bTotalsAsked = false;   // a read waits for the event loop
};

// The job view: the current sheet's header.
class CJobView : public CJobFormView {
    Q_OBJECT
public:
    explicit CJobView(QWidget* parent = nullptr);
    ~CJobView() override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, int hint, void* object) override;

    bool SaveData();
    void LoadControls();
    void SetReadOnly(bool readOnly);
    void ApplyRules();
    // The status icon shown (203, 316, 10417 or 0) and the order-state icon (212, 208, 210, 214,
    // 311 or 0) for the sheet as it stands.
    int StatusIcon() const;
    int OrderIcon() const;
    QString OrderLine() const;
    QString InvoiceLine() const;
    QString StatusToolTip() const;
    bool IsModified() const { return !m_dirty.isEmpty(); }

    void OnSelchangeDruckstufe();
    void OnSelchangeMaterial();
    void OnSelchangeLeitblechNorm();
    void OnSheetNew();
    void OnSheetRename();
    void OnSheetDelete();
    void OnSheetLock();
    void OnPrintJob(UINT id, bool preview);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool IsSheetReadOnly() const;
    void FillTightness();

    QHash<UINT, QLineEdit*> m_edits;
    CChoiceCombo* m_pDruck = nullptr;
    CChoiceCombo* m_pDichte = nullptr;
    CChoiceCombo* m_pLeitblech = nullptr;
    CChoiceCombo* m_pMaterial = nullptr;
    CDateField* m_pDate = nullptr;
    QLabel* m_pTotal1 = nullptr;
    QLabel* m_pTotal2 = nullptr;
    QLabel* m_pSumCaption1 = nullptr;
    QLabel* m_pSumCaption2 = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pIcon = nullptr;
    QSet<UINT> m_dirty;
    bool m_bLoading = false;
};

// The frame of a job window.
class CChildFrame : public CMDIChildFrame {
    Q_OBJECT
public:
    explicit CChildFrame(QWidget* parent = nullptr);
    bool OnCreateClient(CDocument* document) override;
    // The grid view, then the tab pages, then the catalogue bar, then the frame's own map.
    bool OnCmdMsg(UINT id, CCmdUI* ui) override;

    CGridView* GridView() const { return m_pGridView; }
    CCustomerView* CustomerView() const { return m_pCustomer; }
    CJobView* JobView() const { return m_pJobView; }
    QTabWidget* Tabs() const { return m_pTabs; }
    QSplitter* Splitter() const { return m_pSplitter; }
    // The job view selected and the top row sized to the page's form (+25, at least 50).
    void ActivateFrame();
    void ResizeTopRow();
    // Every road that closes the window first ends the grid's open cell edit as Tab would (the
    // window's close, the program's close; another window in front ends it through the editor's
    // focus): false when the sheet refuses the text, which then stays in the editor with the
    // focus. DropEdit ends an edit that may not wait (the program told to end) without storing it.
    bool CommitEdit();
    void DropEdit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    QSplitter* m_pSplitter = nullptr;
    QTabWidget* m_pTabs = nullptr;
    CCustomerView* m_pCustomer = nullptr;
    CJobView* m_pJobView = nullptr;
    CGridView* m_pGridView = nullptr;
};

// Installs the job window's factories on the job template (document, frame) and the shell's
// slots this window fills.
void InstallJobWindow();

// Renders a menu model into a Qt menu whose commands go to one target (the window that opened
// it): each item's state is asked when it is made, and a command runs only while it is enabled.
// With an owner (a context menu) a command runs once the menu has closed, queued on the owner;
// without one (the pop-ups of a menu bar, which stay) at once.
void RenderContextMenu(QMenu* target, const CMenu& model, CCmdTarget* route, QObject* owner);

// Opens sub-menu `index` of menu 125, prepared as the job window shows it (PrepareContextMenu),
// over `owner` at a global position; its commands go to the job window that holds the view.
// The menu deletes itself when it closes.
QMenu* PopupJobWindowMenu(CView* owner, int index, const QPoint& globalPos);
