// The catalogue bar: filling the tabs from the open catalogue, the current part, the delayed
// redraw and the commands of the bar.
#include "catedit/CatalogTabsBar.h"
#include "catedit/TableEditorBar.h"
#include "catedit/CatListBox.h"
#include "catedit/CatalogDialogs.h"
#include "catedit/EditorBar.h"
#include "catedit/ViewBars.h"
#include "catedit/ScriptToolWnd.h"
#include "catedit/PartViewAdapters.h"
#include "host/Controls.h"
#include "host/Document.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "host/Menu.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTabBar>
#include <algorithm>
#include <cstdlib>

namespace {

// Lists the open catalogue in tabs, by part class, by frame type and for insulation, and keeps the
// view bars and the parts editor on the current part. FillCatalog builds the lists and the
// position maps; a selected part then runs through ShowSelection and ShowPart to Refresh, which
// loads the editor at once and starts a 100 ms timer for redrawing the views. The part set
// m_pParts is shared with the view bars, and its current row is the current part. ClearCatalog has
// to take all this down before the catalogue is reopened.
constexpr COLORREF kLinkBack = RGB(255, 255, 192);   // frame and insulation entries
constexpr COLORREF kDinText = RGB(0, 0, 255);

COLORREF FromColor(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// Joins the three columns of a part entry with tabs; a DIN part gets language text 205 behind its
// description. Filling and UpdatePartEntry both use it, so a saved part keeps the form of its
// neighbours.
QString PartEntryText(const QString& alias, const QString& kurz, const QString& bez, bool din)
{
    return QStringLiteral("%1\t%2\t%3 %4").arg(alias, kurz, bez, din ? _str(205) : QString());
}

} // namespace

CCatalogTabsBar::CCatalogTabsBar(QWidget* parent) : CCatalogBar(parent)
{
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(15);
    m_pTabs = new CMy3dTabView(this);
    m_pTabs->setObjectName(QStringLiteral("122"));
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pTabs->setFocusPolicy(Qt::NoFocus);
    m_pTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    m_pTabs->setUsesScrollButtons(true);
    // The plain bar's name and version stay behind the tabs, kept up to date for its callers.
    if (QWidget* plain = widget())
        plain->hide();
    setWidget(m_pTabs);
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int) { ActivatePage(); });
    // A click on the tab that is already current sends no currentChanged. When SelectItem has
    // hidden the page, this connection is what brings that same page back.
    connect(m_pTabs->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        if (m_bNoPage && index == m_pTabs->currentIndex())
            ActivatePage();
    });

    // The view bars dock in the main frame beside this bar.
    // Their titles until a part is shown: one language text, "2D view|3D view|Shapes".
    QWidget* frame = parent ? parent : this;
    const QStringList titles = _str(60996).split(QLatin1Char('|'));
    m_pBar2D = new CViewBar(CViewBar::View2D, frame);
    // value() gives an empty title when the language text has fewer than three parts, where at()
    // would run out of range.
    m_pBar2D->setWindowTitle(titles.value(0));
    m_pBar2D->setObjectName(QStringLiteral("59402"));
    m_pBar3D = new CViewBar(CViewBar::View3D, frame);
    m_pBar3D->setWindowTitle(titles.value(1));
    m_pBar3D->setObjectName(QStringLiteral("59403"));
    m_pBarShapes = new CViewBar(CViewBar::ViewShapes, frame);
    m_pBarShapes->setWindowTitle(titles.value(2));
    m_pBarShapes->setObjectName(QStringLiteral("59395"));
    m_pEditor = new CEditorBar(this, frame);
    m_pEditor->hide();
    m_pTableBar = new CTableBar(frame);
    m_pTableBar->hide();

    // Starting a single-shot timer that is already running begins its 100 ms anew, so a quick run
    // of changes ends in one redraw.
    for (QTimer* t : { &m_redraw, &m_highlight }) {
        t->setSingleShot(true);
        t->setInterval(100);
    }
    connect(&m_redraw, &QTimer::timeout, this, [this] { OnRedrawTimer(); });
    connect(&m_highlight, &QTimer::timeout, this, [this] { OnHighlightTimer(); });

    OnCommand(ID_ADD_TO_SHEET, [this] { InsertSelection(); });
    OnCommand(ID_NEXT_PART, [this] { NextPart(true); });
    OnCommand(ID_PREVIOUS_PART, [this] { NextPart(false); });
    OnCommand(ID_CATALOG_REOPEN, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ReOpenCatalog();
        QApplication::restoreOverrideCursor();
    });
    for (UINT id : { ID_NEXT_PART, ID_PREVIOUS_PART, ID_CATALOG_REOPEN })
        OnUpdate(id, [](CCmdUI* ui) { ui->Enable(GetCatalog().IsOpen()); });
    OnCommand(ID_CATALOG_EXPORT, [this] {
        // The slot receives the current part's id, or -1 when there is no part set or it stands
        // outside its rows.
        if (CHostApp* app = CHostApp::Get())
            if (app->Slots().catalogExport)
                app->Slots().catalogExport(m_pParts ? int(CurrentPartID()) : -1);
    });
    OnCommand(ID_PART_DETAILS, [this] {
        CDetailsDlg dlg(this);
        // Without a current part the dialog still opens, with empty fields.
        if (m_pParts && CurrentPartID() > 0)
            dlg.SetPart(*m_pParts);
        dlg.DoModal();
    });
    OnCommand(ID_CATALOG_INFO, [this] {
        CCatalogInfoDlg dlg(this);
        dlg.DoModal();
    });
    OnCommand(ID_CATALOG_BAR_HELP, [] { ShowHelpTopic(QStringLiteral("Catalog/Catalog_View")); });
}

CCatalogTabsBar::~CCatalogTabsBar() = default;

bool CCatalogTabsBar::Create(const QString& title, UINT id)
{
    // The catalogue's questions go through the dialogs only with a window back end.
    InstallCatalogDialogs(!dynamic_cast<CHeadlessUI*>(GetUI()));
    // Kept for ClearCatalog, which restores it after FillCatalog has put the catalogue's name in
    // the title.
    m_sBarTitle = title;
    return CCatalogBar::Create(title, id);
}

// --- filling ----------------------------------------------------------------------------------

CCatListBox* CCatalogTabsBar::NewList(int controlID, COLORREF back, const QString& title)
{
    auto* list = new CCatListBox(controlID, m_pTabs);
    // A back of 0 keeps the palette's own ground, so black cannot be asked for here.
    if (back != 0) {
        QPalette pal = list->palette();
        pal.setColor(QPalette::Base, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        list->setPalette(pal);
    }
    list->setFrameShape(QFrame::StyledPanel);   // the page's client edge
    // Only a part list on the visible tab reacts to a change of row; otherwise adding entries to a
    // list in the background could change the current part.
    connect(list, &QListWidget::currentRowChanged, this, [this, list](int) {
        if (list->ControlID() == kPartList && m_pTabs->currentWidget() == list)
            ShowSelection();
    });
    connect(list, &CCatListBox::SelectionClicked, this, [this](CCatListBox*) { ShowSelection(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { InsertSelection(); });
    // The list and its tab are appended together, so an index into m_lists is also the tab index.
    // CCatItemPos stores one number for both, and SelectItem relies on that.
    m_lists.append(list);
    m_pTabs->addTab(list, title);
    return list;
}

// Reads the parts into class lists first and notes their positions in a second pass, then adds the
// frame and insulation tabs. The view bars and the editor get the new part set before the first
// selection is shown, because showing it already uses them.
void CCatalogTabsBar::FillCatalog()
{
    CCatalog& catalog = GetCatalog();
    if (!catalog.IsOpen()) {
        ClearCatalog();
        return;
    }
    CCatalogBar::FillCatalog();
    if (m_pTableBar)
        m_pTableBar->CatalogOpened();
    setWindowTitle(catalog.GetCatalogAttr(QStringLiteral("Catalog Name")));
    m_parts.clear();
    const QPalette pal = palette();
    const COLORREF text = FromColor(pal.color(QPalette::Text));
    const COLORREF window = FromColor(pal.color(QPalette::Base));
    // On unless the setting is 0; when off, the entries keep the order in which the part set
    // delivers them.
    const bool sorted = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Sort catalog items"), 1) != 0;
    const QSignalBlocker block(m_pTabs);   // the selection is shown once, at the end
    try {
        // Released first because the assignment below would otherwise construct the new set while
        // the old one still exists.
        m_pParts.reset();
        m_pParts = std::make_unique<CPartInfo>(catalog.GetDatabase());
        m_pParts->Open(CDbRecordset::dbOpenDynaset);

        QHash<int, CCatListBox*> classLists;
        QVector<CCatListBox*> partLists;
        // The sort numbers of each list's entries (the list stays in their order), and the
        // short name and alias of each part, so that neither is read back entry by entry.
        QHash<CCatListBox*, QVector<double>> numbers;
        QHash<long, QPair<QString, QString>> names;
        m_partMarks.clear();
        for (; !m_pParts->IsEOF(); m_pParts->MoveNext()) {
            m_partMarks.insert(m_pParts->m_TeileID, m_pParts->GetBookmark());
            names.insert(m_pParts->m_TeileID, qMakePair(m_pParts->m_Kurz, m_pParts->m_AliasID));
            // A site hook may file the part under another class.
            qint32 classID = m_pParts->m_ClassID;
            qint32 teileID = m_pParts->m_TeileID;
            // The hook gets the addresses of local copies. It can change the class the part is
            // listed under, while the record itself keeps its own.
            CallHook(QStringLiteral("MapClassID"), intptr_t(&classID), &teileID);
            CCatListBox* list = classLists.value(classID);
            // The first part of a class creates the tab, so the tabs follow the order in which the
            // classes turn up.
            if (!list) {
                list = NewList(kPartList, 0, ResolveID(QStringLiteral("Klassen"), classID, QString()));
                classLists.insert(classID, list);
                partLists.append(list);
                m_pTabs->setCurrentWidget(list);
            }
            const QString entry = PartEntryText(m_pParts->m_AliasID, m_pParts->m_Kurz, m_pParts->m_Bez, m_pParts->m_IstDIN);
            int index = -1;
            QVector<double>& listNumbers = numbers[list];
            // atof reads the leading number and stops at the first other character: "12A" counts
            // as 12 and "M8" as 0. Aliases that do not begin with a number therefore sort together
            // at 0.
            const double number = std::atof(m_pParts->m_AliasID.toLatin1().constData());
            // With 10, 20, 20, 30 in the list, a new 20 finds 30 at index 3 and goes in there,
            // behind its equals. A 40 finds nothing greater, and index stays -1, which means
            // append.
            if (sorted && list->count() > 0) {
                // Before the first entry whose number is greater: the entries are in order.
                const auto at = std::upper_bound(listNumbers.begin(), listNumbers.end(), number);
                if (at != listNumbers.end())
                    index = int(at - listNumbers.begin());
            }
            // The number has to go in at the same place as the entry, or the next search would
            // return a row that does not fit the list.
            if (index < 0)
                listNumbers.append(number);
            else
                listNumbers.insert(index, number);
            list->AddEntry(entry, m_pParts->m_TeileID, m_pParts->m_IstDIN ? kDinText : text, window, m_font, index);
            const int at = index < 0 ? list->count() - 1 : index;
            if (!m_pParts->m_Remarks.isEmpty()) {
                // Works on a copy so that the record's field stays unchanged. The breaks become
                // single spaces: "a\r\nb" is shown as "a b".
                QString remarks = m_pParts->m_Remarks;
                remarks.remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1Char(' '));
                list->SetEntryTip(at, QStringLiteral("%1: %2").arg(m_pParts->m_AliasID, remarks));
            }
        }

        // Where each part is listed.
        for (CCatListBox* list : partLists) {
            // Positions are noted only now, because a sorted insertion moves the entries behind it
            // and rows noted during the reading loop would be out of date.
            const int tab = m_pTabs->indexOf(list);
            for (int i = 0; i < list->count(); ++i) {
                const long id = list->ItemData(i);
                const auto it = names.constFind(id);
                if (it != names.cend())
                    m_parts.insert(id, CCatItemPos{it->first, it->second, tab, i});
            }
        }

        // One tab per frame type, in the order of their ids.
        {
            CFramesSet frames(catalog.GetDatabase());
            frames.Open();
            CCatListBox* list = nullptr;
            bool first = true;
            qint32 lastType = 0;
            for (; !frames.IsEOF(); frames.MoveNext()) {
                // A new tab starts when the type differs from that of the previous row, so the
                // rows of a type have to arrive together. The flag covers a first type id of 0,
                // which equals the starting value of lastType.
                if (first || frames.m_FrameTypeID != lastType) {
                    list = NewList(kFrameList, kLinkBack, frames.m_Descr);
                    list->SetTipBackground(kLinkBack);
                    first = false;
                    lastType = frames.m_FrameTypeID;
                }
                list->AddEntry(QStringLiteral("%1\t%2\t%3").arg(frames.m_VerbindID).arg(frames.m_Kurz, frames.m_Bez),
                               frames.m_VerbindID, text, kLinkBack, m_font);
                // These entries are only appended, so the position is final at once: the newest
                // list and its last row.
                m_frames.insert(frames.m_VerbindID, CCatItemPos{frames.m_Kurz, QString::number(frames.m_VerbindID),
                                                               int(m_lists.size()) - 1, list->count() - 1});
            }
        }
        // The insulation types, when the catalogue has any.
        {
            CIsolierSet insulation(catalog.GetDatabase());
            insulation.Open();
            // An empty set creates no tab at all.
            if (!insulation.IsEOF()) {
                CCatListBox* list = NewList(kInsulationList, kLinkBack, _str(10024));
                list->SetTipBackground(kLinkBack);
                for (; !insulation.IsEOF(); insulation.MoveNext()) {
                    list->AddEntry(QStringLiteral("%1\t%2\t%3").arg(insulation.m_IsolierID).arg(insulation.m_Kurz, insulation.m_Bez),
                                   insulation.m_IsolierID, text, kLinkBack, m_font);
                    m_insulation.insert(insulation.m_IsolierID,
                                        CCatItemPos{insulation.m_Kurz, QString::number(insulation.m_IsolierID),
                                                    int(m_lists.size()) - 1, list->count() - 1});
                }
            }
        }

        // The view bars borrow the set that m_pParts owns; ClearCatalog gives them null before it
        // destroys the set.
        for (CViewBar* v : { m_pBar2D, m_pBar3D, m_pBarShapes })
            v->SetPartSet(m_pParts.get());
        if (m_pEditor)
            m_pEditor->CatalogOpened();
        m_pTabs->setCurrentIndex(0);
        // The row is set with the list's signals blocked, so that the call at the end is the one
        // that shows the first entry.
        if (auto* list = ActiveList()) {
            const QSignalBlocker rows(list);
            list->setCurrentRow(0);
        }
    } catch (const std::exception&) {
        // A database error ends the filling; what was built stays.
        return;
    }
    ShowSelection();
}

void CCatalogTabsBar::ClearCatalog()
{
    // The editor first: it may still save the part it shows, which rewrites its entry.
    if (m_pEditor)
        m_pEditor->CatalogClosed();
    // Stopped before the part set goes, so that no pending timeout redraws a part that no longer
    // exists.
    m_redraw.stop();
    m_highlight.stop();
    for (CViewBar* v : { m_pBar2D, m_pBar3D, m_pBarShapes })
        v->SetPartSet(nullptr);
    m_pParts.reset();
    const QSignalBlocker block(m_pTabs);
    while (m_pTabs->count() > 0)
        m_pTabs->removeTab(0);
    // removeTab takes the page out of the tabs without deleting it, so the lists are deleted here.
    qDeleteAll(m_lists);
    m_lists.clear();
    m_bNoPage = false;
    m_parts.clear();
    m_frames.clear();
    m_insulation.clear();
    if (m_pTableBar)
        m_pTableBar->CatalogClosed();
    CCatalogBar::ClearCatalog();
    // An empty bar carries no catalogue's name.
    setWindowTitle(m_sBarTitle);
    AppDoEvents();
}

void CCatalogTabsBar::ReOpenCatalog()
{
    // The lists and the part set go before the catalogue's connection does.
    ClearCatalog();
    // When the catalogue cannot be reopened, the bar stays empty.
    if (GetCatalog().ReOpen())
        FillCatalog();
}

// --- the view bars ---------------------------------------------------------------------------------

QDockWidget* CCatalogTabsBar::GetSubBar(SubBar which) const
{
    if (which == BarEditor)
        return m_pEditor;
    if (which == BarTable)
        return m_pTableBar;
    return ViewBar(which);
}

CTableBar* CCatalogTabsBar::TableBar() const
{
    return m_pTableBar;
}

bool CCatalogTabsBar::IsPartsEditorVisible() const
{
    return m_pEditor && m_pEditor->isVisible();
}

bool CCatalogTabsBar::IsEditorVisible() const
{
    const QDockWidget* table = GetSubBar(BarTable);
    return (m_pEditor && m_pEditor->isVisible()) || (table && table->isVisible());
}

// Has no effect while the parts editor is hidden.
void CCatalogTabsBar::SelectInMacroList(const QString& name)
{
    if (m_pEditor && m_pEditor->isVisible())
        m_pEditor->SelectInMacroList(name);
}

void CCatalogTabsBar::GotoScriptLine(int scriptId, int line, const QString& library)
{
    // Script id 10561 goes to the table bar with its library name, and only while that bar is
    // visible. Other ids go to the parts editor, which takes no library.
    if (scriptId == 10561) {
        QDockWidget* table = GetSubBar(BarTable);
        if (auto* target = dynamic_cast<CLibraryLineTarget*>(table))
            if (table->isVisible())
                target->GotoLibraryLine(library, line);
        return;
    }
    if (m_pEditor)
        m_pEditor->GotoScriptLine(scriptId, line);
}

namespace {

// True when the focus is on the widget itself or anywhere below it; false for null or when nothing
// has the focus.
bool HoldsFocus(const QWidget* w)
{
    const QWidget* focus = QApplication::focusWidget();
    return w && focus && (focus == w || w->isAncestorOf(focus));
}

} // namespace

// Offers a command in a fixed order: the visible parts editor, the visible table bar, the bar's
// help, then the handlers registered in the constructor. The first two are asked when they hold
// the focus, except that the macro list command reaches the editor without it. A target that
// answers false passes the command on. A non-null ui asks for the command's state instead of
// running it.
bool CCatalogTabsBar::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (m_pEditor && m_pEditor->isVisible() && (HoldsFocus(m_pEditor) || id == ID_MACRO_LIST) && m_pEditor->OnCmdMsg(id, ui))
        return true;
    QDockWidget* table = GetSubBar(BarTable);
    if (table && table->isVisible() && HoldsFocus(table))
        if (auto* target = dynamic_cast<CCmdTarget*>(table))
            if (target->OnCmdMsg(id, ui))
                return true;
    // F1 while the bar holds the focus is the bar's help.
    if (id == ID_HELP && HoldsFocus(this)) {
        if (!ui)
            HelpRequest();
        else
            ui->Enable(true);
        return true;
    }
    return CCatalogBar::OnCmdMsg(id, ui);
}

void CCatalogTabsBar::HelpRequest()
{
    ShowHelpTopic(QStringLiteral("About/About_Catalog"));
}

// Takes F1 when it arrives as a key press, beside the ID_HELP command that OnCmdMsg handles.
bool CCatalogTabsBar::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        HelpRequest();
        return true;
    }
    return CCatalogBar::event(event);
}

CViewBar* CCatalogTabsBar::ViewBar(SubBar which) const
{
    switch (which) {
    case Bar2D: return m_pBar2D;
    case Bar3D: return m_pBar3D;
    case BarShapes: return m_pBarShapes;
    // The editor and the table bar are not view bars; GetSubBar answers for them before it comes
    // here.
    default: return nullptr;
    }
}

void CCatalogTabsBar::SetColors(COLORREF first, COLORREF second)
{
    CCatalogBar::SetColors(first, second);
    // The first colour is the ground of the 2D and shapes views, the second that of the 3D view.
    m_pBar2D->SetBackColor(first);
    m_pBarShapes->SetBackColor(first);
    m_pBar3D->SetBackColor(second);
}

void CCatalogTabsBar::SetCutoutList(CCutoutList* list)
{
    m_pCutouts = list;
    m_pBarShapes->View()->SetCutouts(list);
}

bool CCatalogTabsBar::GenerateShapes(CShapeList& request)
{
    // False without a part set; otherwise the answer is that of the shapes view.
    return m_pParts && m_pBarShapes->View()->GenerateShapes(request);
}

void CCatalogTabsBar::ShowScriptIn(CViewBar* bar, const QString& name, const QString& script,
                                   const QString& symbols, const QString& values)
{
    if (!m_pParts)
        return;
    CCatalog& cat = GetCatalog();
    // Symbols and values are filled in independently, so a caller may give one and take the other
    // from the current part.
    bar->ShowScript(name, script, symbols.isEmpty() ? cat.MakeSymList(m_pParts.get()) : symbols,
                    values.isEmpty() ? cat.MakeDefList(m_pParts.get()) : values);
}

void CCatalogTabsBar::Show2DScript(const QString& script, const QString& symbols, const QString& values)
{
    ShowScriptIn(m_pBar2D, QString(), script, symbols, values);
}

void CCatalogTabsBar::Show3DScript(const QString& script, const QString& symbols, const QString& values)
{
    ShowScriptIn(m_pBar3D, QString(), script, symbols, values);
}

void CCatalogTabsBar::ShowShapesScript(const QString& name, const QString& script, const QString& symbols, const QString& values)
{
    ShowScriptIn(m_pBarShapes, name, script, symbols, values);
}

// --- the current part -------------------------------------------------------------------------

bool CCatalogTabsBar::GoToPart(long partID)
{
    // Already on the row: nothing is read again. Apart from this test the method needs an open
    // part set, so callers check m_pParts first.
    if (CurrentPartID() == partID)
        return true;
    // A bookmark finds the row at once; a search walks every row of the set.
    const auto it = m_partMarks.constFind(partID);
    if (it != m_partMarks.cend()) {
        try {
            m_pParts->SetBookmark(*it);
            // The id is compared after the jump, because the bookmark may lead to a deleted row or
            // to another part.
            if (!m_pParts->IsDeleted() && m_pParts->m_TeileID == partID)
                return true;
        } catch (const std::exception&) {
            // A stale bookmark: the search below finds the part, or answers false.
        }
    }
    return m_pParts->FindPart(partID);
}

// Rebuilds the bookmarks by walking the whole set and leaves it behind the last row. The caller
// has to position it again, as UpdatePartEntry does with GoToPart.
void CCatalogTabsBar::MarkParts()
{
    m_partMarks.clear();
    for (m_pParts->MoveFirst(); !m_pParts->IsEOF(); m_pParts->MoveNext())
        m_partMarks.insert(m_pParts->m_TeileID, m_pParts->GetBookmark());
}

// Gives -1 without a set and before the first or behind the last row, which ShowPart then ignores
// as an id that is not positive.
long CCatalogTabsBar::CurrentPartID() const
{
    return m_pParts && !m_pParts->IsEOF() && !m_pParts->IsBOF() ? long(m_pParts->m_TeileID) : -1;
}

// Given values mark the part as a sheet row and are shown as they are. Without values the part's
// defaults are used, and the highlight and the cut-outs left from an earlier sheet row are
// dropped. Nothing happens while m_bUpdate is off or when the part is not found.
void CCatalogTabsBar::ShowPart(long partID, const QString& values, const QString& label, const QString& comments)
{
    if (!m_pParts || partID <= 0 || !m_bUpdate)
        return;
    try {
        if (!GoToPart(partID))
            return;
        if (!values.isEmpty()) {
            m_sValues = values;
            m_pBar2D->View()->SetSheetRow(true);
        } else {
            m_sValues = GetCatalog().MakeDefList(m_pParts.get());
            m_pBar2D->View()->SetSheetRow(false);
            m_sHighlight.clear();
            m_pBar2D->View()->SetHotField(m_sHighlight);
            SetCutoutList(nullptr);
        }
    } catch (const std::exception&) {
        return;
    }
    m_sLabel = label;
    m_sComments = comments;
    // The false keeps the values that were just set.
    Refresh(false);
}

void CCatalogTabsBar::Refresh(bool resetValues)
{
    if (!m_pParts || !m_bUpdate)
        return;
    if (resetValues)
        m_sValues.clear();
    // The editor is loaded at once, while the views wait for the timer, so the redraw already
    // finds the editor on the new part.
    if (m_pEditor)
        m_pEditor->LoadPart(CurrentPartID());
    m_redraw.start();
}

void CCatalogTabsBar::HighlightField(const QString& name, const QString& alias)
{
    // The alias replaces the name only when it is given, a part is current and that part's
    // m_FieldsID is 2.
    const QString field = !alias.isEmpty() && m_pParts && CurrentPartID() > 0 && m_pParts->m_FieldsID == 2 ? alias : name;
    // A repeated call for the same field must not restart the timer, or a steady stream of calls
    // would keep putting the highlight off.
    if (field == m_sHighlight)
        return;
    m_sHighlight = field;
    m_highlight.start();
}

void CCatalogTabsBar::OnRedrawTimer()
{
    m_redraw.stop();
    if (!m_bUpdate)
        return;
    try {
        m_pBar2D->Redraw(m_sValues);
        m_pBar3D->Redraw(m_sValues);
        // Set after the 2D redraw, so that the fresh drawing carries the field chosen in the
        // meantime.
        m_pBar2D->View()->SetHotField(m_sHighlight);
        m_pBarShapes->Redraw(m_sValues);
        bool any = false;
        const QStringList names = m_pBarShapes->ShapeNames(&any);
        // When ShapeNames leaves the flag false, the editor gets null and can tell this from a
        // list that is merely empty.
        if (m_pEditor)
            m_pEditor->SetShapeNames(any ? &names : nullptr);
    } catch (const std::exception&) {
        return;   // a view's error ends this redraw
    }
    // Counted and signalled only for a redraw that went through; the error path above returns
    // before this.
    ++m_nRedraws;
    emit Redrawn();
}

void CCatalogTabsBar::OnHighlightTimer()
{
    m_highlight.stop();
    if (!m_bUpdate)
        return;
    m_pBar2D->View()->SetHotField(m_sHighlight);
    ++m_nHighlights;
    emit Highlighted(m_sHighlight);
}

void CCatalogTabsBar::ShowSelection()
{
    auto* list = ActiveList();
    if (!list)
        return;
    // With nothing selected the first entry is taken. The signals are blocked because
    // currentRowChanged would call this method again.
    if (list->currentRow() < 0 && list->count() > 0) {
        const QSignalBlocker rows(list);
        list->setCurrentRow(0);
    }
    // Frame and insulation lists end here: a selection in them does not change the current part.
    if (list->ControlID() == kPartList && list->currentRow() >= 0)
        ShowPart(list->SelectedItemData(), QString(), QStringLiteral("LBL"), QString());
}

QHash<long, CCatItemPos>* CCatalogTabsBar::MapOf(int listID)
{
    switch (listID) {
    case kPartList: return &m_parts;
    case kFrameList: return &m_frames;
    case kInsulationList: return &m_insulation;
    default: return nullptr;
    }
}

// Marks an entry without showing it, since the signals of the tabs and of the list are blocked. A
// caller that also wants the part shown calls ShowPart afterwards, as NextPart does.
void CCatalogTabsBar::SelectItem(int listID, long id)
{
    if (!m_pParts || !m_bUpdate)
        return;
    const QHash<long, CCatItemPos>* map = MapOf(listID);
    const auto it = map ? map->constFind(id) : QHash<long, CCatItemPos>::const_iterator();
    const QSignalBlocker block(m_pTabs);
    // The map is tested first, so the default iterator made for an unknown list id is not
    // compared.
    if (map && it != map->cend() && it->list >= 0 && it->list < m_lists.size()) {
        CCatListBox* list = m_lists.at(it->list);
        const QSignalBlocker rows(list);
        list->setCurrentRow(it->item);
        m_pTabs->setCurrentIndex(it->list);
        if (m_bNoPage) {
            m_bNoPage = false;
            list->show();
        }
    } else {
        // Not listed: no tab stays active until the user picks one.
        m_bNoPage = true;
        if (QWidget* page = m_pTabs->currentWidget())
            page->hide();
    }
    m_pTabs->update();
}

CCatListBox* CCatalogTabsBar::ActiveList() const
{
    return m_bNoPage ? nullptr : qobject_cast<CCatListBox*>(m_pTabs->currentWidget());
}

void CCatalogTabsBar::ActivatePage()
{
    // Ends the state without an active page that SelectItem set, before ShowSelection asks for the
    // active list.
    if (m_bNoPage) {
        m_bNoPage = false;
        if (QWidget* page = m_pTabs->currentWidget())
            page->show();
    }
    ShowSelection();
}

int CCatalogTabsBar::GetSelectedListID() const
{
    CCatListBox* list = ActiveList();
    return list ? list->ControlID() : -1;
}

long CCatalogTabsBar::GetSelectedItemData() const
{
    CCatListBox* list = ActiveList();
    return list ? list->SelectedItemData() : -1;
}

// The pointer leads into m_parts and holds only until that map changes, so it must not be kept
// across a new filling or RemovePartEntry.
const CCatItemPos* CCatalogTabsBar::PartPos(long id) const
{
    auto it = m_parts.constFind(id);
    return it == m_parts.cend() ? nullptr : &*it;
}

// Steps over deleted rows. Running off an end goes back to the last or first row, so the command
// stops there and does not wrap round.
void CCatalogTabsBar::NextPart(bool forward)
{
    if (!m_pParts)
        return;
    try {
        if (forward) {
            do
                m_pParts->MoveNext();
            while (!m_pParts->IsEOF() && m_pParts->IsDeleted());
            if (m_pParts->IsEOF())
                m_pParts->MoveLast();
        } else {
            do
                m_pParts->MovePrev();
            while (!m_pParts->IsBOF() && m_pParts->IsDeleted());
            if (m_pParts->IsBOF())
                m_pParts->MoveFirst();
        }
    } catch (const std::exception&) {
        return;
    }
    const long id = CurrentPartID();
    // SelectItem only marks the entry in its list; the call after it loads and draws the part.
    SelectItem(kPartList, id);
    ShowPart(id, QString(), QStringLiteral("LBL"), QString());
}

// --- entries changed by the parts editor --------------------------------------------------------

void CCatalogTabsBar::UpdatePartEntry(CTeileSet& part, bool showSaved)
{
    // The selected row is remembered because taking out an entry below can move the selection; it
    // is restored after the exchange.
    auto* active = ActiveList();
    const int selected = active ? active->currentRow() : -1;
    const long saved = part.m_TeileID;
    const auto it = m_parts.constFind(saved);
    if (it == m_parts.cend()) {
        // A new part: only a fresh filling lists it. The filling runs once the command that saved
        // has ended (a click on one of the lists the filling deletes may have led here); then the
        // saved part, or the part chosen meanwhile, is the current one.
        if (GetUI()->MessageBox(_str(10114), _str(1156), MB_YESNO | MB_ICONINFORMATION | MB_ESCAPENO) == IDYES) {
            // Worked out now and captured as a plain number, because ReOpenCatalog destroys the
            // part set before the id is used.
            const long show = showSaved || CurrentPartID() <= 0 ? saved : CurrentPartID();
            QTimer::singleShot(0, this, [this, show] {
                ReOpenCatalog();
                SelectItem(kPartList, show);
                ShowPart(show, QString(), QStringLiteral("LBL"), QString());
            });
        }
        return;
    }
    if (CCatListBox* list = m_lists.value(it->list)) {
        const QSignalBlocker rows(list);
        // The item data and the tip are read before the old entry goes, as the new one has to
        // carry them on.
        const long data = list->ItemData(it->item);
        QListWidgetItem* old = list->item(it->item);
        const QString tip = old ? old->toolTip() : QString();
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete list->takeItem(it->item);
        const QPalette pal = palette();
        // The new entry goes back into the same row, even when its alias has changed, so the
        // positions in m_parts stay valid for all entries of the list.
        list->AddEntry(PartEntryText(part.m_AliasID, part.m_Kurz, part.m_Bez, part.m_IstDIN), data,
                       part.m_IstDIN ? kDinText : FromColor(pal.color(QPalette::Text)),
                       FromColor(pal.color(QPalette::Base)), m_font, it->item);
        list->SetEntryTip(it->item, tip);
    }
    if (active && selected >= 0) {
        const QSignalBlocker rows(active);
        active->setCurrentRow(selected);
    }
    if (m_pParts) {
        // The set reads its records again and stays on the part that was current (the saved
        // one, or the one chosen while the question 10018 saved the other).
        const long current = CurrentPartID();
        try {
            // The old bookmarks belong to the rows read before, so they are collected again
            // straight after the requery. That walk ends behind the last row, and GoToPart brings
            // the set back.
            m_pParts->Requery();
            MarkParts();
            GoToPart(current > 0 ? current : saved);
        } catch (const std::exception&) {
            // The part was saved; the list shows what it holds, and it is read again with the next change.
        }
    }
    Refresh(false);
}

void CCatalogTabsBar::RemovePartEntry(long teileID)
{
    // The deleted part's own entry goes from the list that holds it, whichever tab is active (a
    // frame or insulation list keeps its entries), with its position.
    const auto it = m_parts.constFind(teileID);
    if (it != m_parts.cend()) {
        // Copied out first, because erasing the entry invalidates the iterator.
        const int listIndex = it->list;
        const int row = it->item;
        m_parts.erase(it);
        CCatListBox* list = m_lists.value(listIndex);
        if (list && row >= 0 && row < list->count()) {
            {
                const QSignalBlocker rows(list);
                delete list->takeItem(row);
            }
            // The entries below move up by one: after row 3 is removed, rows 4 and 5 become 3 and
            // 4, while rows 0 to 2 and the other lists keep their numbers.
            for (CCatItemPos& pos : m_parts)
                if (pos.list == listIndex && pos.item > row)
                    --pos.item;
        }
    }
    // Moves on to the next part that is not deleted, so that the views and the editor leave the
    // removed one.
    NextPart(true);
}

// --- insert, context menu, showing ----------------------------------------------------------------

void CCatalogTabsBar::InsertSelection()
{
    // Each step down to the active view may give null, and then the command does nothing.
    CHostApp* app = CHostApp::Get();
    CHostFrame* frame = app ? app->MainFrame() : nullptr;
    CMDIChildFrame* child = frame ? frame->ActiveChildFrame() : nullptr;
    CView* view = child ? child->GetActiveView() : nullptr;
    // The cast matters because the bar has several bases: the hint has to be the address of the
    // CCatalogView part, which can differ from this.
    if (view && view->GetDocument())
        view->GetDocument()->UpdateAllViews(nullptr, HINT_ADD_FROM_CATALOG, static_cast<CCatalogView*>(this));
}

std::unique_ptr<QMenu> CCatalogTabsBar::MakeContextMenu()
{
    CHostApp* app = CHostApp::Get();
    const CMenu all = app ? app->ContextMenus() : CMenu::FromLanguage(CurrentLanguage(), 125);
    // Works on a copy, so that the export command inserted below does not pile up in the shared
    // menu. Without submenu 4 the model is empty.
    CMenu model = all.GetSubMenu(4) ? *all.GetSubMenu(4) : CMenu();
    auto* list = ActiveList();
    if (list)
        model.InsertItem(2, ID_CATALOG_EXPORT, _str(1008));
    auto menu = std::make_unique<QMenu>(this);
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind != CMenu::Item::Command) {
            menu->addSeparator();
            continue;
        }
        // Only the text before the tab is used: "Copy\tCtrl+C" becomes "Copy".
        QAction* a = menu->addAction(item.text.section(QLatin1Char('\t'), 0, 0));
        const UINT id = item.id;
        a->setData(id);
        if (id == ID_ADD_TO_SHEET) {
            a->setEnabled(list && list->currentRow() >= 0);
        } else if (id == ID_PART_DETAILS) {
            a->setEnabled(list && list->ControlID() == kPartList);
        } else {
            // The bar's own rules (next, previous and re-open need an open catalogue).
            CCmdUI ui(id);
            // Disabled only when a target answers and switches it off; a command that nothing here
            // answers stays enabled.
            a->setEnabled(!OnCmdMsg(id, &ui) || ui.m_bEnabled);
        }
        // The id is captured by value, since the action runs after this pass of the loop has
        // ended.
        ConnectMenuCommand(a, this, [this, id] { OnCmdMsg(id, nullptr); });
    }
    return menu;
}

void CCatalogTabsBar::contextMenuEvent(QContextMenuEvent* event)
{
    // The temporary owns the menu until exec returns, so the menu lives as long as it is open.
    MakeContextMenu()->exec(event->globalPos());
}

void CCatalogTabsBar::showEvent(QShowEvent* event)
{
    CCatalogBar::showEvent(event);
    // Loads the editor and redraws the views with the values kept from before.
    Refresh(false);
}

// Has to run before the bar is made through CCatalogBar::Make; a factory set later does not change
// a bar that already exists.
void InstallCatalogWindow()
{
    CCatalogBar::SetFactory([](QWidget* parent) -> CCatalogBar* { return new CCatalogTabsBar(parent); });
    InstallScriptWindows();
    InstallPartViews();
    InstallTableEditor();
}
