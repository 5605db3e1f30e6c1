// The parts editor: a docking bar that edits the current part of the catalogue bar — its
// definitions, its 2D, 3D, shapes, formula and price scripts, its checks and its accessory
// formulas. Unsaved tabs carry " *"; the bar saves, discards, creates and deletes parts, tests
// the active tab and prints a script with line numbers.
#pragma once
#include "host/CmdTarget.h"
#include <QDockWidget>
#include <QPointer>
#include <functional>
#include <memory>

class CCatalogTabsBar;
class CCodeEdit;
class CMy3dTabView;
class CPartDefinitionsPage;
class CTeileSet;
class QComboBox;

// The checks and accessory-formula pages: grids over the part's Tests and Accessories_Formulas
// rows. The table grids register theirs with SetPartRowsFactory; until then the pages are empty.
class CPartRowsPage {
public:
    virtual ~CPartRowsPage();
    virtual QWidget* Widget() = 0;
    // The rows of that part (errors are the page's own); 0 empties the page.
    virtual void OpenPart(long teileID) = 0;
    // Writes the row being typed; false when the database refused it (the page showed why and
    // keeps the row).
    virtual bool CommitRows() { return true; }
};
using PartRowsFactory = std::function<CPartRowsPage*(bool checks, QWidget* parent)>;
void SetPartRowsFactory(PartRowsFactory factory);

class CEditorBar : public QDockWidget, public CCmdTarget {
    Q_OBJECT
public:
    // The tabs in their order.
    enum Tab { TabDefinitions, Tab2D, Tab3D, TabFormulas, TabChecks, TabShapes, TabPrices, TabAccessories, TabCount };

    CEditorBar(CCatalogTabsBar* catalogBar, QWidget* parent);
    ~CEditorBar() override;

    // The catalogue opened (the part set is made) / closed (the set and the pages emptied).
    void CatalogOpened();
    void CatalogClosed();
    // Loads the part while the bar is shown; asks first (10018) whether to save unsaved edits.
    void LoadPart(long teileID);
    // Shows the set's current record (load) and sets every marker and modified flag.
    void ShowPart(bool modified, bool load);
    // Activates the tab of a script id and selects the line (-1: none); 0 while hidden.
    int GotoScriptLine(int scriptId, int line);
    void SelectInMacroList(const QString& name);
    // The flat-pattern view's piece names (null: none), listed while the Shapes tab is active.
    void SetShapeNames(const QStringList* names);
    bool IsModified() const;

    // --- the commands ---
    bool Save();          // ID_EDITOR_SAVE; false when nothing was written
    void Discard();       // ID_EDITOR_DISCARD
    bool NewPart();       // ID_EDITOR_NEW_PART
    bool DeletePart();    // ID_EDITOR_DELETE_PART
    void Test();          // ID_EDITOR_TEST
    bool Print();         // ID_EDITOR_PRINT
    void Help();          // F1
    bool CanTest() const;

    // --- what tests and the catalogue bar read ---
    CMy3dTabView* Tabs() const { return m_pTabs; }
    int ActiveTab() const;
    void SetActiveTab(Tab tab);
    CCodeEdit* Editor(Tab tab) const;   // null for tabs without an editor
    CPartDefinitionsPage* Definitions() const { return m_pDefinitions; }
    CPartRowsPage* RowsPage(bool checks) const { return checks ? m_pChecks.get() : m_pAccessories.get(); }
    CTeileSet* PartSet() const { return m_pSet.get(); }
    // The edit tool bar's combo box (a combo of the bar's own without a main window).
    QComboBox* MacroList() const;
    QString TabTitle(Tab tab) const;

    // The title string of a tab and the script id that names it (-1 for none).
    static UINT TitleID(Tab tab);
    static int ScriptID(Tab tab);
    static Tab TabOfScript(int scriptId);   // TabCount for an unknown id

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void OnTabChanged();
    void FillMacroList();
    void UpdateMacroListState();
    void MarkTab(Tab tab);
    void AskToSave();
    // Writes the rows being typed on the checks and accessory-formula pages; false (that page
    // shown) when the database refused one.
    bool CommitPartRows();
    QString* ScriptColumn(Tab tab) const;
    void TestMacro(bool prices);
    void TestChecks();
    void TestAccessories();
    bool CheckAliasFree(const QString& alias);

    CCatalogTabsBar* m_pCatalogBar;
    CMy3dTabView* m_pTabs = nullptr;
    CPartDefinitionsPage* m_pDefinitions = nullptr;
    CCodeEdit* m_pEditors[TabCount] = {};
    std::unique_ptr<CPartRowsPage> m_pChecks, m_pAccessories;
    std::unique_ptr<CTeileSet> m_pSet;
    QComboBox* m_pOwnMacroList = nullptr;
    bool m_bLoading = false;
    bool m_bClosing = false;   // the catalogue is closing
};

// Starts the calculator: the machine setting "Config" / "Calculator" (program and arguments, no
// shell), else the first desktop calculator found; 60407 when there is none.
bool StartCalculator();
