// The table editor: a hidden docking bar with one catalogue table grid per tab, edited in place;
// the report preview with the order list of the edit tool bar; printing of the active grid.
#pragma once
#include "host/CmdTarget.h"
#include "host/HostHelpers.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/TableGrids.h"
#include "platform/GridCtrl.h"
#include <QDockWidget>
#include <QTimer>
#include <functional>
#include <memory>

class CCatalogBar;
class CDrawSurface;
class CMy3dTabView;
class QComboBox;
class QPlainTextEdit;

// The widget of one catalogue grid: the table font, headings 20 high, fitted widths, rows read
// on as the view scrolls. It owns its core.
class CTableGridCtrl : public CGridCtrl {
    Q_OBJECT
public:
    explicit CTableGridCtrl(std::unique_ptr<CTableGridCore> core, QWidget* parent = nullptr);
    ~CTableGridCtrl() override;
    CTableGridCore* Grid() const { return m_pGrid.get(); }
    // Widths of the columns from the heading and the rows read (a fixed width is the least a
    // column gets); with a row, only wider where that row's texts need it.
    void FitColumns(long row = -1);
    void TabsChanged() override;
    void RedrawAll() override;

    // The editor of the report and library texts (the code editor).
    QPlainTextEdit* TextEditor() const { return m_pEditor; }
    void PlaceEditor();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowText(bool show);
    std::unique_ptr<CTableGridCore> m_pGrid;
    QPlainTextEdit* m_pEditor = nullptr;
    QTimer m_place;   // 10304: the editor is placed again 20 ms after a layout change
    bool m_bLoadingText = false;
    bool m_bFitting = false;
    bool m_bInTabs = false;
};

// A grid printed page by page: every column and row, frame on, top heading on, side heading off.
class CGridPrintPages {
public:
    explicit CGridPrintPages(CTableGridCore* grid);
    // Pages for the area (tenths of a millimetre, y up) the rows fill, the page's margins left out.
    int Paginate(const KRect& area);
    void PrintPage(CDrawSurface& dc, int page, const KRect& area);
private:
    CTableGridCore* m_pGrid;
    int m_nRowsPerPage = 1;
    int m_nPages = 1;
};

class CTableBar : public QDockWidget, public CCmdTarget, public CLibraryLineTarget {
    Q_OBJECT
public:
    // The grids in their tab order; the group prices only with an invoice database.
    enum Tab {
        TabCatalogInfo, TabKonstanten, TabAufmass, TabGroupPrices, TabKlassen, TabVerbindungen, TabFalze,
        TabAccessories, TabIsolierArten, TabDefaults, TabTeileFelder, TabMaterial, TabDruckstufen,
        TabDichtheitsklassen, TabLeitbleche, TabFilters, TabFertigungsarten, TabMachines, TabScripts, TabReports,
        TabPrintJobs, TabCount
    };
    explicit CTableBar(QWidget* parent = nullptr);
    ~CTableBar() override;

    // The catalogue opened / closed: every grid reads / lets go of its table.
    void CatalogOpened();
    void CatalogClosed();
    // The Scripts tab at that library and line (only while the bar is shown).
    void GotoLibraryLine(const QString& library, int line) override;

    CMy3dTabView* Tabs() const { return m_pTabs; }
    int TabCountShown() const;
    // The grid of a tab (null when the tab is not there) and the tab's index.
    CTableGridCtrl* GridCtrl(Tab tab) const;
    CTableGridCore* Grid(Tab tab) const;
    int IndexOf(Tab tab) const;
    Tab ActiveTab() const;
    void ActivateTab(Tab tab);
    QString HelpTopic(Tab tab) const;
    // The title of a print of the active grid.
    QString PrintTitle() const;

    bool OnCmdMsg(UINT id, CCmdUI* ui) override;
    // Docked, the bar asks for room for a dozen rows of its grids.
    QSize sizeHint() const override;
    // The order list (the edit tool bar's combo; a combo of the bar's own without a main frame).
    QComboBox* OrderList() const;
    // The preview and print commands (also reachable without the route).
    void OnPreview();
    void OnPrint();
    void OnHelp();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // The close box: the edit still open and the row being typed are written first; one refused
    // keeps the bar open with the reason shown.
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnTabChange(int index);
    void FillOrderList(bool enable);
    CTextTableGrid* TextGrid() const;
    CMy3dTabView* m_pTabs = nullptr;
    QVector<CTableGridCtrl*> m_grids;   // by Tab; null when not created
    QVector<Tab> m_order;               // the tabs shown, in order
    int m_nLastIndex = -1;
    QComboBox* m_pOwnOrders = nullptr;
};

// The print dialog for the application's printer, then the source's pages on the printer chosen.
bool PrintThroughDialog(class CPageSource& source);

// The table editor's parts in the program: the parts editor's checks and accessory pages, the
// plate stock dialog.
void InstallTableEditor();
