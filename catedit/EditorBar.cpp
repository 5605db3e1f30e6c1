// The parts editor bar: loading and saving the current part, the change markers, the macro
// list, the tests of the tabs, printing a script, help and the calculator.
#include "catedit/EditorBar.h"
#include "catedit/CatalogTabsBar.h"
#include "catedit/PartDefinitions.h"
#include "catedit/PartEditorRules.h"
#include "catedit/ViewBars.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "host/HostFrame.h"
#include "catedit/CatalogPrint.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "jobs/JobsDatabase.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbException.h"
#include "script/CodeEdit.h"
#include "script/FormulaRunner.h"
#include "script/ScriptError.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Holds the one factory that SetPartRowsFactory stores and the CEditorBar constructor reads. A
// static inside the function exists by its first use, whatever order the program's other statics
// are built in. It is empty until a factory is set.
PartRowsFactory& RowsFactory()
{
    static PartRowsFactory factory;
    return factory;
}

// The empty page that stands in for a grid the table grids have not registered.
class CEmptyRowsPage : public CPartRowsPage {
public:
    // The widget belongs to its Qt parent, not to this object, so destroying the page leaves the
    // widget to the tab view that holds it.
    explicit CEmptyRowsPage(QWidget* parent) : m_pWidget(new QWidget(parent)) {}
    QWidget* Widget() override { return m_pWidget; }
    void OpenPart(long) override {}

private:
    QWidget* m_pWidget;
};

// One editor tab: its control id.
UINT EditorID(CEditorBar::Tab tab)
{
    // The result becomes the object name of the tab's code editor. The tabs without a code editor
    // (definitions, checks, accessories) fall to 0, which the constructor does not use.
    switch (tab) {
    case CEditorBar::Tab2D: return 117;
    case CEditorBar::Tab3D: return 119;
    case CEditorBar::TabFormulas: return 121;
    case CEditorBar::TabShapes: return 120;
    case CEditorBar::TabPrices: return 10526;
    default: return 0;
    }
}

// The three tabs that work with the macro list: their test needs an entry in it, and showing or
// loading one of them refills it.
bool IsMacroTab(int tab)
{
    return tab == CEditorBar::TabFormulas || tab == CEditorBar::TabShapes || tab == CEditorBar::TabPrices;
}

// Set while a save runs that the question 10018 started, or while a save brings the catalogue
// list up to date: the question is not asked again, and no other part is loaded into the editor
// meanwhile (the saved one stays until the save has ended).
int g_nSaving = 0;

// A counter and not a flag, because scopes nest: AskToSave raises it to 1, the Save it starts
// raises it to 2 while the list is updated, and leaving Save brings it back to 1. A copied scope
// would count down twice, so copying is ruled out.
class CSavingScope {
public:
    CSavingScope() { ++g_nSaving; }
    ~CSavingScope() { --g_nSaving; }
    CSavingScope(const CSavingScope&) = delete;
    CSavingScope& operator=(const CSavingScope&) = delete;
};

QString Marked(const QString& title, bool modified)
{
    return modified ? title + QStringLiteral(" *") : title;
}

} // namespace

CPartRowsPage::~CPartRowsPage() = default;

// A bar reads the factory while it is being constructed, so it has to be set before that. A later
// call does not change the pages of an existing bar.
void SetPartRowsFactory(PartRowsFactory factory)
{
    RowsFactory() = std::move(factory);
}

// The table is in the order of the Tab values. A tab added to the enum needs its entry here and in
// ScriptID, since an entry left out at the end would silently become 0.
UINT CEditorBar::TitleID(Tab tab)
{
    static const UINT ids[TabCount] = {10012, 10013, 10014, 10015, 10016, 10017, 1443, 305};
    return tab >= 0 && tab < TabCount ? ids[tab] : 0;
}

// Gives -1 for a tab that has no script id, and for a value outside the tabs.
int CEditorBar::ScriptID(Tab tab)
{
    static const int ids[TabCount] = {-1, 152, 154, 156, 184, 10021, 155, -1};
    return tab >= 0 && tab < TabCount ? ids[tab] : -1;
}

// The reverse of ScriptID. TabCount means not found; -1 has to be ruled out as a match, as it
// would otherwise find the first tab that has no script id.
CEditorBar::Tab CEditorBar::TabOfScript(int scriptId)
{
    for (int t = 0; t < TabCount; ++t)
        if (ScriptID(Tab(t)) == scriptId && scriptId != -1)
            return Tab(t);
    return TabCount;
}

// Builds the pages in the order of the Tab values, so that a tab's index in the view is its Tab
// value; SetActiveTab, ActiveTab and the title updates rely on this. The command handlers are
// registered last and look up the active tab when they run.
CEditorBar::CEditorBar(CCatalogTabsBar* catalogBar, QWidget* parent) : QDockWidget(parent), m_pCatalogBar(catalogBar)
{
    setWindowTitle(_str(60837));
    setObjectName(QStringLiteral("59404"));
    m_pTabs = new CMy3dTabView(this);
    m_pTabs->setObjectName(QStringLiteral("124"));
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    setWidget(m_pTabs);

    for (int t = 0; t < TabCount; ++t) {
        const Tab tab = Tab(t);
        QWidget* page = nullptr;
        if (tab == TabDefinitions) {
            m_pDefinitions = new CPartDefinitionsPage(m_pTabs);
            connect(m_pDefinitions, &CPartDefinitionsPage::Modified, this, [this] { MarkTab(TabDefinitions); });
            page = m_pDefinitions;
        } else if (tab == TabChecks || tab == TabAccessories) {
            const bool checks = tab == TabChecks;
            CPartRowsPage* rows = RowsFactory() ? RowsFactory()(checks, m_pTabs) : nullptr;
            // Without a factory, or when it returns null, the empty page takes the place.
            // m_pChecks and m_pAccessories are therefore set from here on, and the calls to
            // OpenPart need no test for null.
            if (!rows)
                rows = new CEmptyRowsPage(m_pTabs);
            rows->Widget()->setObjectName(checks ? QStringLiteral("182") : QStringLiteral("10465"));
            (checks ? m_pChecks : m_pAccessories).reset(rows);
            page = rows->Widget();
        } else {
            auto* editor = new CCodeEdit(m_pTabs);
            editor->setObjectName(QString::number(EditorID(tab)));
            // Qt sends this signal when the document's modified state flips, not for each
            // keystroke. Only the change to modified is handled here; the star comes off in
            // ShowPart. m_bLoading keeps text put in by the program from marking the tab.
            connect(editor->document(), &QTextDocument::modificationChanged, this, [this, tab](bool changed) {
                if (changed && !m_bLoading)
                    MarkTab(tab);
            });
            m_pEditors[t] = editor;
            page = editor;
        }
        m_pTabs->addTab(page, _str(TitleID(tab)));
    }
    // Chosen before the signal is connected, so that OnTabChanged does not run while the bar is
    // still being built.
    m_pTabs->setCurrentIndex(TabDefinitions);
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int) { OnTabChanged(); });

    OnCommand(ID_EDITOR_NEW_PART, [this] { NewPart(); });
    OnCommand(ID_EDITOR_DELETE_PART, [this] { DeletePart(); });
    OnCommand(ID_EDITOR_SAVE, [this] { Save(); });
    OnCommand(ID_EDITOR_DISCARD, [this] { Discard(); });
    OnCommand(ID_EDITOR_TEST, [this] { Test(); });
    // Choosing a macro in the list runs the same test as the test command.
    OnCommand(ID_MACRO_LIST, [this] { Test(); });
    OnCommand(ID_EDITOR_PRINT, [this] { Print(); });
    OnCommand(ID_CALCULATOR, [] { StartCalculator(); });
    OnCommand(ID_HELP, [this] { Help(); });
    for (UINT id : {ID_EDITOR_NEW_PART, ID_EDITOR_DELETE_PART})
        OnUpdate(id, [this](CCmdUI* ui) { ui->Enable(isVisible()); });
    for (UINT id : {ID_EDITOR_SAVE, ID_EDITOR_DISCARD})
        OnUpdate(id, [this](CCmdUI* ui) { ui->Enable(isVisible() && IsModified()); });
    // The macro list has no update handler here, so its enabled state is refreshed along with that
    // of the test command.
    OnUpdate(ID_EDITOR_TEST, [this](CCmdUI* ui) {
        UpdateMacroListState();
        ui->Enable(CanTest());
    });
    OnUpdate(ID_EDITOR_PRINT, [this](CCmdUI* ui) { ui->Enable(Editor(Tab(ActiveTab())) != nullptr); });
    OnCommand(ID_EDIT_COPY, [this] {
        if (CCodeEdit* e = Editor(Tab(ActiveTab())))
            e->copy();
    });
    OnCommand(ID_EDIT_CUT, [this] {
        if (CCodeEdit* e = Editor(Tab(ActiveTab())))
            e->cut();
    });
    OnCommand(ID_EDIT_PASTE, [this] {
        if (CCodeEdit* e = Editor(Tab(ActiveTab())))
            e->paste();
    });
    // Copy and cut need a selection in the active tab's code editor. On a tab without one, Editor
    // gives null and the commands are disabled.
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_CUT})
        OnUpdate(id, [this](CCmdUI* ui) {
            const CCodeEdit* e = Editor(Tab(ActiveTab()));
            ui->Enable(e && e->textCursor().hasSelection());
        });
    OnUpdate(ID_EDIT_PASTE, [this](CCmdUI* ui) {
        const QMimeData* clip = QApplication::clipboard()->mimeData();
        ui->Enable(Editor(Tab(ActiveTab())) && clip && clip->hasText());
    });
}

CEditorBar::~CEditorBar() = default;

// Null for the tabs without a code editor and for an index outside the tabs, such as the -1 a tab
// view reports when it has no current page. Callers use this to tell script tabs from the others.
CCodeEdit* CEditorBar::Editor(Tab tab) const
{
    return tab >= 0 && tab < TabCount ? m_pEditors[tab] : nullptr;
}

int CEditorBar::ActiveTab() const
{
    return m_pTabs->currentIndex();
}

void CEditorBar::SetActiveTab(Tab tab)
{
    m_pTabs->setCurrentIndex(tab);
}

QString CEditorBar::TabTitle(Tab tab) const
{
    return m_pTabs->tabText(tab);
}

// The combo in the main frame's tool bar is shared by the macro tabs, so its contents belong to
// whichever of them filled it last.
QComboBox* CEditorBar::MacroList() const
{
    if (CHostFrame* frame = CHostFrame::Get())
        if (QComboBox* combo = frame->GetToolBarCombo(145))
            return combo;
    // Without a main window (tests) the bar keeps a combo of its own.
    if (!m_pOwnMacroList) {
        // The method is const, but the fallback combo is created at its first use and kept; the
        // bar owns it as its Qt parent.
        auto* self = const_cast<CEditorBar*>(this);
        self->m_pOwnMacroList = new QComboBox(self);
        self->m_pOwnMacroList->setObjectName(QStringLiteral("32851"));
        self->m_pOwnMacroList->hide();
    }
    return m_pOwnMacroList;
}

// Points into the record of m_pSet, for reading and for writing, and is valid only as long as that
// set. The cases have to match the tabs that have a code editor: ShowPart and Save dereference the
// result for each of those without a test.
QString* CEditorBar::ScriptColumn(Tab tab) const
{
    if (!m_pSet)
        return nullptr;
    switch (tab) {
    case Tab2D: return &m_pSet->m_Drawing2D;
    case Tab3D: return &m_pSet->m_Drawing3D;
    case TabFormulas: return &m_pSet->m_Formulas;
    case TabShapes: return &m_pSet->m_Shapes;
    case TabPrices: return &m_pSet->m_Prices;
    default: return nullptr;
    }
}

// Covers the definitions page and the code editors. Rows typed into the checks or accessories do
// not count here; CommitPartRows writes those separately.
bool CEditorBar::IsModified() const
{
    if (m_pDefinitions->IsModified())
        return true;
    for (CCodeEdit* e : m_pEditors)
        if (e && e->document()->isModified())
            return true;
    return false;
}

// Only sets the star. The title is built again from its text id, so repeated calls do not add a
// second star.
void CEditorBar::MarkTab(Tab tab)
{
    m_pTabs->setTabText(tab, Marked(_str(TitleID(tab)), true));
}

// --- the catalogue and the part ------------------------------------------------------------------

void CEditorBar::CatalogOpened()
{
    // A set that cannot be opened is dropped again, so a null m_pSet means that there is no part
    // to edit; the other methods test for that before they use it.
    m_pSet = std::make_unique<CTeileSet>(GetCatalog().GetDatabase());
    try {
        m_pSet->Open(CDbRecordset::dbOpenDynaset);
    } catch (const CDbException&) {
        m_pSet.reset();
        return;
    }
    if (!m_pSet->IsEOF()) {
        // Only the two row pages are opened here, for the record the set stands on first. The
        // definitions and the scripts are filled when ShowPart loads a part.
        m_pChecks->OpenPart(m_pSet->m_TeileID);
        m_pAccessories->OpenPart(m_pSet->m_TeileID);
    }
}

void CEditorBar::CatalogClosed()
{
    // The catalogue closes (the program ends, the catalogue is opened again): unsaved edits are
    // offered for saving while the part can still be written.
    if (isVisible()) {
        // Save reads this flag and then leaves the catalogue bar alone. It has to be set before
        // the question, because a Yes runs the save inside AskToSave.
        m_bClosing = true;
        AskToSave();
        m_bClosing = false;
    }
    // A row being typed into the checks or accessory formulas is written as if it were left.
    CommitPartRows();
    if (m_pSet) {
        try {
            m_pSet->Close();
        } catch (const CDbException&) {
            // The catalogue is closing: the set goes with it, and nothing of it is left to report.
        }
        m_pSet.reset();
    }
    // Part id 0 stands for no part, as it does after a part is deleted.
    m_pChecks->OpenPart(0);
    m_pAccessories->OpenPart(0);
}

// Returns nothing, so a caller cannot tell No from a save that failed. With No the edits stay in
// the editor, still marked, until something else replaces or clears them.
void CEditorBar::AskToSave()
{
    // The question is not asked again while the save it started runs.
    if (g_nSaving > 0 || !IsModified())
        return;
    CSavingScope saving;
    if (Ask(10018, 1156, MB_YESNO | MB_ICONQUESTION) == IDYES)
        Save();
}

// Tries the checks first, then the accessories, and stops at the first page that refuses. A false
// result tells LoadPart and NewPart to stay with the current part.
bool CEditorBar::CommitPartRows()
{
    for (Tab tab : {TabChecks, TabAccessories}) {
        CPartRowsPage* page = RowsPage(tab == TabChecks);
        if (page && !page->CommitRows()) {
            // The refused row stays in view, to be mended or dropped with Esc.
            m_pTabs->setCurrentIndex(tab);
            return false;
        }
    }
    return true;
}

// Brings another part into the editor. The order matters: pending rows and the question about
// unsaved edits belong to the old part, so both come before FindFirst moves the set. Calls are
// ignored while the bar is hidden, while a save runs and while a part is being loaded.
void CEditorBar::LoadPart(long teileID)
{
    if (g_nSaving > 0 || !isVisible() || !m_pSet || m_bLoading)
        return;
    // The set may stand on no record, and then its TeileID says nothing about the part shown. The
    // same part without edits passes on and is read again.
    const bool same = !m_pSet->IsEOF() && !m_pSet->IsBOF() && m_pSet->m_TeileID == teileID;
    // The part already shown (a refresh after a save) is not loaded again over the edits.
    if (same && IsModified())
        return;
    // The rows typed for the part being left are written first; a row the database refuses keeps
    // that part in the editor.
    if (!same && !CommitPartRows())
        return;
    AskToSave();
    try {
        if (!m_pSet->FindFirst(QStringLiteral("TeileID = ?"), {qint64(teileID)}))
            return;
    } catch (const CDbException&) {
        return;
    }
    setWindowTitle(m_pSet->m_Bez);
    ShowPart(false, true);
}

// Does two jobs: with load it fills the pages from the set's current record, and in either case it
// then gives the markers and modified flags the state asked for. ShowPart(false, false) therefore
// only clears the markers and leaves the texts alone, as after a save.
void CEditorBar::ShowPart(bool modified, bool load)
{
    if (load && m_pSet && !m_pSet->IsEOF() && !m_pSet->IsBOF()) {
        m_bLoading = true;
        m_pDefinitions->Load(*m_pSet);
        // A text that did not change (the part shown again after a save) keeps its caret.
        for (int t = 0; t < TabCount; ++t)
            if (CCodeEdit* e = m_pEditors[t])
                if (e->toPlainText() != *ScriptColumn(Tab(t)))
                    e->setPlainText(*ScriptColumn(Tab(t)));
        m_pChecks->OpenPart(m_pSet->m_TeileID);
        m_pAccessories->OpenPart(m_pSet->m_TeileID);
        // Released before the macro list is filled, which has to come after the texts are in,
        // because the names of formulas and prices are read from the editors.
        m_bLoading = false;
        if (IsMacroTab(ActiveTab()))
            FillMacroList();
    }
    // Setting the modified flags sends the same signals as typing does, so marking is held off
    // until titles and flags agree. The titles of the checks and accessories are left out, as they
    // carry no star.
    m_bLoading = true;
    for (int t = 0; t < TabCount; ++t)
        if (t != TabChecks && t != TabAccessories)
            m_pTabs->setTabText(t, Marked(_str(TitleID(Tab(t))), modified));
    m_pDefinitions->SetModified(modified);
    for (CCodeEdit* e : m_pEditors)
        if (e)
            e->document()->setModified(modified);
    m_bLoading = false;
}

// Returns 1 when the script's tab was brought up and 0 when the bar is hidden or the id belongs to
// no tab. A line of -1 only switches to the tab and leaves the caret where it is.
int CEditorBar::GotoScriptLine(int scriptId, int line)
{
    if (!isVisible())
        return 0;
    const Tab tab = TabOfScript(scriptId);
    if (tab == TabCount)
        return 0;
    m_pTabs->setCurrentIndex(tab);
    if (CCodeEdit* e = Editor(tab))
        if (line != -1)
            e->SelectLine(line);
    return 1;
}

// Takes the first entry that matches without regard to case. When none matches, the present choice
// stays.
void CEditorBar::SelectInMacroList(const QString& name)
{
    QComboBox* list = MacroList();
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return;
        }
}

// Ignored unless the shapes tab is active, since the list may hold the macros of another tab by
// then. Null or an empty list clears it, which also makes CanTest false for this tab.
void CEditorBar::SetShapeNames(const QStringList* names)
{
    if (ActiveTab() != TabShapes)
        return;
    QComboBox* list = MacroList();
    list->clear();
    if (names && !names->isEmpty()) {
        list->addItems(*names);
        list->setCurrentIndex(0);
    }
    UpdateMacroListState();
}

// The names of the shapes come from the shapes view, those of formulas and prices from the
// editor's text, unsaved edits included. Filling makes the first entry current, so an earlier
// choice is lost.
void CEditorBar::FillMacroList()
{
    const int tab = ActiveTab();
    if (tab == TabShapes) {
        bool any = false;
        const QStringList names = m_pCatalogBar ? m_pCatalogBar->ViewBar(CCatalogBar::BarShapes)->ShapeNames(&any) : QStringList();
        // Null is passed when the view reports no names through its flag, and the list is then
        // left empty.
        SetShapeNames(any ? &names : nullptr);
        return;
    }
    if (tab != TabFormulas && tab != TabPrices)
        return;
    QComboBox* list = MacroList();
    list->clear();
    const QStringList names = CPartEditorRules::MacroNames(Editor(Tab(tab))->toPlainText());
    list->addItems(names);
    if (!names.isEmpty())
        list->setCurrentIndex(0);
    UpdateMacroListState();
}

// The macro tabs need at least one entry in the list. The definitions have no test; the other tabs
// can be tested whenever the bar is visible.
bool CEditorBar::CanTest() const
{
    if (!isVisible())
        return false;
    const int tab = ActiveTab();
    if (IsMacroTab(tab))
        return MacroList()->count() > 0;
    return tab != TabDefinitions;
}

// The list may sit in the main frame's tool bar and stay in view when this bar is hidden, so its
// state has to be set here as well as on a change of tab or contents.
void CEditorBar::UpdateMacroListState()
{
    MacroList()->setEnabled(isVisible() && IsMacroTab(ActiveTab()) && MacroList()->count() > 0);
}

void CEditorBar::OnTabChanged()
{
    // The tab bar itself takes no focus, so the new page is given it and typing goes there at
    // once.
    if (QWidget* page = m_pTabs->currentWidget())
        page->setFocus();
    if (IsMacroTab(ActiveTab()))
        FillMacroList();
    UpdateMacroListState();
}

// --- save, discard, new, delete ------------------------------------------------------------------

bool CEditorBar::CheckAliasFree(const QString& alias)
{
    try {
        // The part itself is left out of the count. If part 3 is given a number that part 7
        // already has, the count is 1 and the save is refused; if no other part has it, the count
        // is 0. A failed query also counts as not free.
        const QVariant used = m_pSet->Database()->SelectValue(
            QStringLiteral("SELECT COUNT(*) FROM Teile WHERE AliasID = ? AND TeileID <> ?"),
            {alias.trimmed(), qint64(m_pSet->m_TeileID)});
        if (used.toLongLong() == 0)
            return true;
    } catch (const CDbException& e) {
        Ask(FormatStr(60402, e.Text()), 1156, MB_OK | MB_ICONWARNING);
        return false;
    }
    Ask(60403, 1156, MB_OK | MB_ICONWARNING);
    return false;
}

// Writes the definitions and all scripts to the set's record in a single update, then brings the
// markers, the caches and the catalogue bar up to date. False means there was no record, the
// AliasID was refused or the database reported an error.
bool CEditorBar::Save()
{
    if (!m_pSet || m_pSet->IsEOF() || m_pSet->IsBOF())
        return false;
    // Read now, because ShowPart clears the modified state further down, while the catalogue bar
    // still has to be told whether anything had changed.
    const bool modified = IsModified();
    const int tab = ActiveTab();
    // An edited script may have gained, lost or renamed macros, so the list is read again. The
    // editor's modified flag is what tells, and it is gone after the save.
    if (IsMacroTab(tab) && Editor(Tab(tab))->document()->isModified())
        FillMacroList();
    const bool pageModified = m_pDefinitions->IsModified();
    // Another part's AliasID would make two parts answer to one number.
    if (m_pDefinitions->AliasID().trimmed() != m_pSet->m_AliasID.trimmed() && !CheckAliasFree(m_pDefinitions->AliasID()))
        return false;
    // Kept so that the error path can put the field back as it was before Write ran.
    const QString version = m_pDefinitions->Edit(1055)->text();
    try {
        m_pSet->Edit();
        m_pDefinitions->Write(*m_pSet);
        for (int t = 0; t < TabCount; ++t)
            if (CCodeEdit* e = m_pEditors[t]) {
                QString text = e->toPlainText();
                // Shift held: the active script is laid out again before it is written.
                if (t == tab && IsShiftDown())
                    CCatalog::ReformatMacro(text);
                *ScriptColumn(Tab(t)) = text;
            }
        m_pSet->Update();
    } catch (const CDbException& e) {
        // Edit itself may have thrown, and then there is no open edit to cancel.
        if (m_pSet->GetEditMode() != 0)
            m_pSet->CancelUpdate();
        // Nothing was stored: the edits, the markers and the shown version stay.
        m_pDefinitions->SetModified(pageModified);
        m_pDefinitions->Edit(1055)->setText(version);
        Ask(FormatStr(60402, e.Text()), 1156, MB_OK | MB_ICONWARNING);
        return false;
    }
    m_pDefinitions->Edit(1055)->setText(m_pSet->m_VersionInfo);
    // The script was laid out again in the record only. Copying it back makes the editor show what
    // was stored, and doing so before ShowPart leaves the tab without a star.
    if (tab != TabDefinitions && IsShiftDown())
        if (CCodeEdit* e = Editor(Tab(tab)))
            e->setPlainText(*ScriptColumn(Tab(tab)));
    CCatalog& catalog = GetCatalog();
    // Dropped before the catalogue bar refreshes below, so that it does not work with data cached
    // before the save.
    catalog.DropCaches();
    catalog.HasLinkedParts(true);
    ShowPart(false, false);
    // While the catalogue closes its list is not touched (a new part would offer to re-open it).
    if (m_pCatalogBar && !m_bClosing) {
        // The saved part's entry first, while the set still stands on it; the editor keeps the
        // saved part meanwhile (the bar's current part may be another one: a new part, or the
        // part whose choice asked 10018, which the editor loads once this save has ended).
        const bool asked = g_nSaving > 0;
        // The line above has to read the counter before this scope raises it; otherwise each save
        // would look like one started by the question. While the scope lives, LoadPart returns at
        // once and the editor keeps the saved part.
        CSavingScope saving;
        if (modified)
            m_pCatalogBar->UpdatePartEntry(*m_pSet, !asked);
        m_pCatalogBar->Refresh(modified);
    }
    return true;
}

void CEditorBar::Discard()
{
    if (!m_pSet)
        return;
    try {
        // Looking the part up by its own id reads its record again, and ShowPart then puts the
        // stored texts over the edits.
        m_pSet->FindFirst(QStringLiteral("TeileID = ?"), {qint64(m_pSet->m_TeileID)});
    } catch (const CDbException&) {
        // The part shown again below is the one the set still stands on.
    }
    ShowPart(false, true);
}

// False when there is no set, a pending row was refused or the dialog was cancelled. After OK, the
// editor shows the record on which the dialog left the set.
bool CEditorBar::NewPart()
{
    if (!m_pSet || !CommitPartRows())
        return false;
    CNewPartDlg dlg(*m_pSet, this);
    if (dlg.DoModal() != IDOK)
        return false;
    ShowPart(false, true);
    return true;
}

bool CEditorBar::DeletePart()
{
    if (!m_pSet || m_pSet->IsEOF() || m_pSet->IsBOF())
        return false;
    // Copied now, because the set no longer stands on this part after Delete and Requery, while
    // the catalogue bar still needs the id at the end.
    const qint32 id = m_pSet->m_TeileID;
    // Sheet rows of the part would become rows of an unknown part: the question says how many.
    qint64 rows = 0;
    try {
        CDbConnection jobs;
        OpenJobsDatabase(jobs);
        rows = jobs.SelectValue(QStringLiteral("SELECT COUNT(*) FROM Sheet_Data WHERE TeileID = ?"), {qint64(id)})
                   .toLongLong();
    } catch (const CDbException&) {
        // If the jobs database cannot be read, the plain question without a count is asked, and
        // the part can still be deleted.
        rows = 0;
    }
    // When sheet rows use the part, the second button, No, is the default, so pressing Enter does
    // not delete it. With 12 such rows the text is given "12"; with none the plain question is
    // asked.
    const int answer = rows > 0 ? Ask(FormatStr(60401, QString::number(rows)), 1156, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_ESCAPENO)
                                : Ask(10115, 1156, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO);
    if (answer != IDYES)
        return false;
    try {
        m_pSet->Delete();
    } catch (const CDbException& e) {
        Ask(FormatStr(60728, e.Text()), 1156, MB_OK | MB_ICONWARNING);
        return false;
    }
    GetCatalog().DropCaches();
    // The editor's edits went with the part, and so does a row typed for it but not written.
    ShowPart(false, false);
    m_pChecks->OpenPart(0);
    m_pAccessories->OpenPart(0);
    try {
        m_pSet->Requery();
    } catch (const CDbException&) {
        // The part is deleted; the set is read again when the next part is shown.
    }
    // Last, because the bar then shows the next part: by now the modified flags are cleared, so
    // LoadPart will not offer to save edits of the deleted one.
    if (m_pCatalogBar)
        m_pCatalogBar->RemovePartEntry(id);
    return true;
}

// --- test ----------------------------------------------------------------------------------------

void CEditorBar::Test()
{
    // The scripts are tested as they stand in the editor, saved or not, but with the symbols and
    // values of the part the set stands on, hence the need for a valid record.
    if (!CanTest() || !m_pSet || m_pSet->IsEOF() || m_pSet->IsBOF())
        return;
    ClearError();
    const int tab = ActiveTab();
    switch (tab) {
    case Tab2D:
        if (m_pCatalogBar)
            m_pCatalogBar->Show2DScript(Editor(Tab2D)->toPlainText(), QString(), QString());
        break;
    case Tab3D:
        if (m_pCatalogBar)
            m_pCatalogBar->Show3DScript(Editor(Tab3D)->toPlainText(), QString(), QString());
        break;
    case TabShapes:
        if (m_pCatalogBar)
            m_pCatalogBar->ShowShapesScript(MacroList()->currentText(), Editor(TabShapes)->toPlainText(), QString(), QString());
        break;
    case TabFormulas:
    case TabPrices:
        TestMacro(tab == TabPrices);
        break;
    case TabChecks:
        TestChecks();
        break;
    case TabAccessories:
        TestAccessories();
        break;
    default:
        break;
    }
}

void CEditorBar::TestMacro(bool prices)
{
    // Runs the macro chosen in the list and shows its return value. An empty list gives an empty
    // name, and nothing is run.
    const QString macro = MacroList()->currentText();
    if (macro.isEmpty())
        return;
    CCatalog& catalog = GetCatalog();
    const long id = m_pSet->m_TeileID;
    CFormulaRunner runner;
    // Both numbers are in the table of ScriptID, so TabOfScript can lead from a reported error
    // back to its tab.
    runner.m_Engine.m_nSourceID = prices ? 155 : 156;
    try {
        runner.m_Engine.Load(Editor(prices ? TabPrices : TabFormulas)->toPlainText());
        runner.m_Engine.SetVars(catalog.MakeSymList(id), catalog.MakeDefList(id));
        runner.Run(macro, true);
        double value = 0;
        QString unit;
        runner.m_Engine.GetReturnValue(value, unit);
        // A macro may return a number without a unit. For a price the currency sign is used,
        // otherwise the catalogue's constant: 12.5 without a unit, with the sign EUR, is shown as
        // "12.50 EUR".
        if (unit.isEmpty())
            unit = prices ? catalog.GetCurrencySym() : catalog.GetConstant(QStringLiteral("Default Units"));
        const QString result = QStringLiteral("%1 %2").arg(QString::number(value, 'f', 2), unit);
        Ask(FormatStr(10020, macro, result), 10019, MB_OK | MB_ICONINFORMATION);
    } catch (CScriptError& e) {
        e.m_nSource = prices ? 155 : 156;
        // An error that carries no line of its own takes the line the engine had reached.
        if (e.m_nLine == -1)
            e.m_nLine = runner.m_Engine.GetLineNumber();
        ReportError(e);
    }
}

void CEditorBar::TestChecks()
{
    CCatalog& catalog = GetCatalog();
    const long id = m_pSet->m_TeileID;
    try {
        catalog.SetPartValues(id, QString());
        QString first;
        // An empty result means that the checks passed; any text is the message to show.
        const QString result = catalog.VerifyValues(id, first, true, false);
        if (!result.isEmpty())
            Ask(_str(1312) + result, 1313, MB_OK | MB_ICONWARNING);
        else
            Ask(1078, 1313, MB_OK | MB_ICONINFORMATION);
    } catch (const CDbException& e) {
        ShowCommandFailure(e.Text());
    } catch (const CScriptError& e) {
        ReportError(e);
    }
}

void CEditorBar::TestAccessories()
{
    CCatalog& catalog = GetCatalog();
    const long id = m_pSet->m_TeileID;
    try {
        catalog.SetPartValues(id, QString());
        CAccessorySet rows(GetCatalog().GetDatabase());
        // The condition is appended to the default SQL, so that statement must not end in a WHERE
        // clause of its own. The rows come from the database, not from the grid.
        rows.Open(CDbRecordset::dbOpenSnapshot,
                  rows.GetDefaultSQL() + QStringLiteral(" WHERE Accessories_Formulas.TeileID = %1").arg(id));
        QString failed;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            double amount = 0;
            QString text;
            // Each row is calculated even after one has failed, so a single message lists the
            // failures together. A row that fails without a text is passed over.
            if (!catalog.CalcAccessory(rows, amount, text) && !text.isEmpty())
                failed += text + QLatin1Char('\n');
        }
        if (!failed.isEmpty())
            Ask(_str(1312) + QLatin1Char('\n') + failed, 1313, MB_OK | MB_ICONWARNING);
        else
            Ask(1078, 1313, MB_OK | MB_ICONINFORMATION);
    } catch (const CDbException& e) {
        ShowCommandFailure(e.Text());
    } catch (const CScriptError& e) {
        ReportError(e);
    }
}

// --- print, help, calculator ---------------------------------------------------------------------

bool CEditorBar::Print()
{
    // Prints the active script as it stands in the editor. False on a tab without a script, when
    // the dialog is cancelled or when printing cannot begin; otherwise the result is that of
    // FinishRequestPrint.
    CCodeEdit* editor = Editor(Tab(ActiveTab()));
    if (!editor)
        return false;
    const QString title = _str(TitleID(Tab(ActiveTab())));
    const QString header = QStringLiteral("Part no.: %1 - %2").arg(m_pSet ? m_pSet->m_AliasID : QString(), title);
    const QString document = QStringLiteral("%1 - %2").arg(QApplication::applicationName(), title);
    SelectPrinter(0, 2);
    KPrintDialogRequest request;
    request.printer = ApplicationPrinter();
    request.pageRange = false;
    if (!ShowPrintDialog(request, document))
        return false;
    QPrinter printer(QPrinter::HighResolution);
    KPrintOutput output = SetUpRequestPrinter(printer, request, document);
    QPainter painter;
    if (!BeginRequestPrint(painter, printer, output))
        return false;
    // Tenths of a millimetre, y up, as every catalogue print-out.
    const QSizeF mm = printer.pageRect(QPrinter::Millimeter).size();
    // With y pointing up from the top edge, the bottom is negative: a printable area of 200 x 287
    // mm gives right = 2000 and bottom = -2870.
    KRect page;
    page.right = int(mm.width() * 10.0);
    page.bottom = -int(mm.height() * 10.0);
    // An inch has 254 tenths of a millimetre, so this is device dots per unit. At 1200 dpi it is
    // about 4.72, and 100 units (10 mm) become about 472 dots. The transform negates it for y, as
    // the painter counts downwards.
    const double s = printer.resolution() / 254.0;
    CPainterSurface surface(painter, QTransform(s, 0, 0, -s, 0, 0));
    const KRect area = CatalogPrintArea(page);
    const int pages = editor->GetPageCount(surface, area);
    for (int p = 1; p <= pages; ++p) {
        // The painter already starts on the first page, so a new one is needed only from the
        // second page on; this leaves no blank sheet at either end.
        if (p > 1)
            printer.newPage();
        PrintCatalogPageHeader(surface, p, header, page);
        editor->PrintPage(surface, area, p);
    }
    return FinishRequestPrint(painter, output);
}

void CEditorBar::Help()
{
    const int tab = ActiveTab();
    const QString word = Editor(Tab(tab)) ? Editor(Tab(tab))->GetWordAtCaret() : QString();
    // Goes from the general to the special: a command of the script engine, then a command of this
    // view, then the tab's own topic. The suffix separates words that the views share: a word
    // known to the 2D view is looked up as the word followed by " - 2D".
    auto scriptHelp = [&](CCatalogBar::SubBar which, const char* suffix, const char* topic) {
        CScriptEngine engine;
        if (!word.isEmpty() && engine.LookupCommand(word) >= 0) {
            ShowHelpKeyword(word);
            return;
        }
        CViewBar* bar = m_pCatalogBar ? m_pCatalogBar->ViewBar(which) : nullptr;
        if (!word.isEmpty() && bar && bar->View()->FindCommand(word) >= 0) {
            ShowHelpKeyword(word + QString::fromLatin1(suffix));
            return;
        }
        ShowHelpTopic(QString::fromLatin1(topic));
    };
    switch (tab) {
    case TabDefinitions: {
        // The control's own help first.
        bool ok = false;
        const QWidget* focus = QApplication::focusWidget();
        // The controls of the page carry their id as object name. A focus outside the page, or a
        // name that is no number, leaves ok false and leads to the general topic.
        const int id = focus && m_pDefinitions->isAncestorOf(focus) ? focus->objectName().toInt(&ok) : 0;
        if (!ok || id <= 0 || !ShowContextHelp(DWORD(id)))
            ShowHelpTopic(QStringLiteral("Parts_Editor/Definitions"));
        break;
    }
    case Tab2D:
        scriptHelp(CCatalogBar::Bar2D, " - 2D", "Parts_Editor/Script_2D");
        break;
    case Tab3D:
        scriptHelp(CCatalogBar::Bar3D, " - 3D", "Parts_Editor/Script_3D");
        break;
    case TabShapes:
        scriptHelp(CCatalogBar::BarShapes, " - Shapes", "Parts_Editor/Script_Shapes");
        break;
    case TabFormulas:
        if (!word.isEmpty())
            ShowHelpKeyword(word);
        else
            ShowHelpTopic(QStringLiteral("Parts_Editor/Script_Formulas"));
        break;
    case TabChecks:
        ShowHelpTopic(QStringLiteral("Parts_Editor/Checks"));
        break;
    case TabAccessories:
        ShowHelpTopic(QStringLiteral("Parts_Editor/Accessories"));
        break;
    default:
        ShowHelpTopic(QStringLiteral("Parts_Editor"));
        break;
    }
}

bool StartCalculator()
{
    // A configured command takes the place of the built-in list: if it cannot be started, the
    // warning follows and the other programs are not tried.
    const QString setting = GetMachineString(QStringLiteral("Config"), QStringLiteral("Calculator"), QString()).trimmed();
    if (!setting.isEmpty()) {
        // Splits as a command line with quotes, so "/opt/my calc" -x, with the quotes round the
        // path, gives the program /opt/my calc and the argument -x.
        QStringList parts = QProcess::splitCommand(setting);
        if (!parts.isEmpty()) {
            const QString program = parts.takeFirst();
            if (RunProgram(program, parts, QString(), 0))
                return true;
        }
    } else {
        // Tried in this order; the first program that is both found and started ends the search.
        for (const char* name : {"gnome-calculator", "kcalc", "galculator", "xcalc"})
            if (!FindProgram(QString::fromLatin1(name)).isEmpty() && RunProgram(QString::fromLatin1(name), {}, QString(), 0))
                return true;
    }
    Ask(60407, 1156, MB_OK | MB_ICONWARNING);
    return false;
}

// --- showing and hiding --------------------------------------------------------------------------

void CEditorBar::showEvent(QShowEvent* event)
{
    QDockWidget::showEvent(event);
    if (CHostFrame* frame = CHostFrame::Get())
        frame->UpdateEditToolBar();
    // LoadPart ignores calls while the bar is hidden, so the catalogue's current part may have
    // changed since; the bar asks for a refresh without resetting the values.
    if (m_pCatalogBar)
        m_pCatalogBar->Refresh(false);
    if (IsMacroTab(ActiveTab()))
        FillMacroList();
    UpdateMacroListState();
}

void CEditorBar::hideEvent(QHideEvent* event)
{
    QDockWidget::hideEvent(event);
    if (CHostFrame* frame = CHostFrame::Get())
        frame->UpdateEditToolBar();
    UpdateMacroListState();
    // Floating or docking the bar hides and shows it at once, and a minimised window hides it
    // through the window system: only a bar that stays hidden has been closed.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                AskToSave();
        });
}

bool CEditorBar::event(QEvent* event)
{
    // Qt passes a key press up to the bar when the focused child did not accept it. Returning true
    // ends it here, so that the parent windows do not also handle F1.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        Help();
        return true;
    }
    return QDockWidget::event(event);
}
