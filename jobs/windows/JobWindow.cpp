// The job window, its customer and job views and the grid view.
#include "jobs/windows/JobWindow.h"
#include "jobs/windows/JobManagerDlg.h"
#include "jobs/windows/OrderListDlg.h"
#include "host/CatalogView.h"
#include "host/Controls.h"
#include "host/DateField.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "script/ScriptError.h"
#include "host/ShortDate.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "host/Menu.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "jobs/windows/JobDialogs.h"
#include "jobs/JobDoc.h"
#include "jobs/JobMacroContext.h"
#include "jobs/InvoicesSet.h"
#include "jobs/JobsSets.h"
#include "jobs/SheetPrintRun.h"
#include "jobs/LocksSet.h"
#include "jobs/RemoteData.h"
#include "jobs/SheetDialogs.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbException.h"
#include "platform/db/DbLockWait.h"
#include "host/HostCommandIds.h"
#include "jobs/JobCommandIds.h"
#include "jobs/windows/JobWindowCommandIds.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Unpacks a COLORREF, which keeps red in the lowest byte, then green, then blue. For example
// 0x00FF8000 becomes red 0, green 128, blue 255; passing the number straight to QColor would swap
// red and blue.
QColor Qc(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QFont ArialFont(int pointSize)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(pointSize);
    return f;
}

// One of the job window's small icons (status, order state, invoice, tab pages).
QPixmap SmallIcon(const QString& name)
{
    // The name is the picture's base name in the resources, either a number written as text
    // ("203") or a strip and index such as "120_2". A name without a picture gives a null pixmap,
    // which draws nothing.
    return QPixmap(QStringLiteral(":/icons/%1.png").arg(name));
}

// Enter in a form moves to the next control instead of closing anything.
bool HandleFormEnter(QWidget* form, QKeyEvent* e)
{
    // Enter counts as handled even when no control of the form has the focus, so it does not
    // travel on to the frame. The focus moves with the Tab reason, as if the user had pressed Tab.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (QWidget* w = QApplication::focusWidget())
            if (form->isAncestorOf(w))
                w->nextInFocusChain()->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

QLabel* Caption(QWidget* parent, UINT textId, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* l = new QLabel(_str(textId), parent);
    // The text id goes into the object name, so caption 1130 can be found as "caption1130"
    // whatever the language of its text.
    l->setObjectName(QStringLiteral("caption%1").arg(textId));
    l->setAlignment(align);
    return l;
}

QLineEdit* NamedEdit(QWidget* parent, UINT id)
{
    auto* e = new QLineEdit(parent);
    // The control number in decimal is the object name, the same number that keys m_edits and
    // m_dirty in the two forms.
    e->setObjectName(QString::number(id));
    return e;
}

// The form's labels in its text colour; the form paints its own background (CJobFormView::
// paintEvent). A palette of the form's own would reach its edits and combo boxes as well, each then
// drawn from a palette no other window shares, and the style's cache of their pictures would keep a
// name for each of them, a few kilobytes with every job window opened.
void SetLabelColor(QWidget* form, COLORREF text)
{
    // Reaches just the labels that exist at the time of the call, so the form constructors call it
    // after their last label is made. A label added later keeps the default colour.
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (dynamic_cast<CColorStatic*>(l))
            continue;   // it keeps colours of its own
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qc(text));
        l->setPalette(p);
    }
}

// The message of a failed header write (60143 with the engine's text).
void ReportSaveFailure(const QString& engineText)
{
    Ask(FormatStr(60143, engineText), 1156, MB_OK | MB_ICONERROR);
}

// A header's record written under the wait cursor: `write` edits, sets and updates it. A database
// error cancels the edit and is reported; false then, and the header keeps what was typed.
bool WriteHeaderRecord(CDbRecordset& record, const std::function<void()>& write)
{
    // Catches CDbException alone; another exception leaves through here with the record still in
    // edit. Callers clear their dirty marks only after true, so a failed write leaves the marks
    // and a later save tries again.
    CWaitCursor wait;
    try {
        write();
    } catch (const CDbException& e) {
        try {
            record.CancelUpdate();
        } catch (...) {
            // The write's own failure is what is reported; a cancel that fails too adds nothing to it.
        }
        ReportSaveFailure(e.Text());
        return false;
    }
    return true;
}

CSheetsSet* SheetsOf(CJobDoc* doc)
{
    // Null when there is no document, or when the document gives no sheets set. The methods below
    // test this one pointer instead of both.
    return doc ? doc->GetSheetsSet() : nullptr;
}

} // namespace

// === CGridView ====================================================================================

CGridView::CGridView(QWidget* parent) : CView(parent)
{
    setObjectName(QStringLiteral("gridView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pGrid = new CGridCtrl(this);
    m_pGrid->setObjectName(QStringLiteral("173"));
    // The grid tags dragged or copied rows with this type. It is a format name of the program's
    // own, so it has to stay the same for rows to be recognised between windows.
    m_pGrid->SetRowsMimeType(QStringLiteral("application/x-kestrin-sheet-rows"));
    layout->addWidget(m_pGrid);
    connect(m_pGrid, &CGridCtrl::ContextMenuRequested, this, &CGridView::ShowContextMenu);
    // The tab bar belongs to the grid widget, so its right clicks do not arrive in
    // contextMenuEvent here; eventFilter picks them up.
    m_pGrid->TabBar()->installEventFilter(this);
    // The grid passes on the hints it receives. Two of them can change the colours the sheet
    // reports, and those are copied to the widget again; the others need nothing here.
    connect(m_pGrid, &CGridCtrl::HintForwarded, this, [this](int hint) {
        if (hint == HINT_COLORS || hint == HINT_REFORMAT_SHEETS)
            ApplyColors();
    });
    // Commands of the sheet.
    OnCommand(ID_PRINT_SHOP, [this] { OnPrintShop(1); });
    OnCommand(ID_PRINT_LABELS, [this] { OnPrintShop(2); });
    // ID_FILE_PRINT and ID_PRINT_SHEET do the same: both ask for printer and pages first. The
    // direct command below skips that dialog.
    OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(false); });
    OnCommand(ID_PRINT_SHEET, [this] { OnFilePrint(false); });
    OnCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(true); });
    OnCommand(ID_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
}

// Prints the sheet in fixed steps: prepare the run, let the user choose printer and pages, print,
// end the run. Once Prepare has been called, each way out of the method calls End, and a new early
// return must do so too.
void CGridView::OnFilePrint(bool direct)
{
    CUGSheet* sheet = Sheet();
    if (!sheet)
        return;
    CSheetPrintRun run(sheet, false);
    QString message;
    // The page count has to be known before the dialog opens, because it is the upper limit of the
    // page range offered there. A count of zero or less means there is nothing to print.
    const int pages = run.Prepare(message);
    if (pages <= 0) {
        run.End();
        return;
    }
    KPrintDialogRequest request;
    request.printer = ApplicationPrinter();
    request.pageRange = true;
    request.minPage = 1;
    request.maxPage = pages;
    CJobDoc* doc = GetJobDoc();
    const QString document = doc ? doc->GetTitle() : QString();
    // With `direct` set the condition stops at its first half: no dialog appears and the request
    // is used as filled above. A cancelled dialog ends the run without printing.
    if (!direct && !ShowPrintDialog(request, document)) {
        run.End();
        return;
    }
    PrintPages(run, request, pages, document);
    run.End();
}

// Opens the same kind of run as printing does, but created with true and handed over as a
// unique_ptr. The preview owns it from then on, so nothing is ended here.
void CGridView::OnFilePrintPreview()
{
    CUGSheet* sheet = Sheet();
    CHostApp* app = CHostApp::Get();
    if (!sheet || !app)
        return;
    CJobDoc* doc = GetJobDoc();
    app->OpenPreview(std::make_unique<CSheetPrintRun>(sheet, true), doc ? doc->GetTitle() : QString());
}

CGridView::~CGridView()
{
    // The grid widget is a child and is destroyed after this destructor's body, so it must drop
    // its sheet here, while the view is still whole.
    Detach();
}

CJobDoc* CGridView::GetJobDoc() const
{
    // Null while no document is attached, or when the document is of another class; callers have
    // to test it.
    return dynamic_cast<CJobDoc*>(GetDocument());
}

CUGSheet* CGridView::Sheet() const
{
    // The cast is unchecked. It holds because the cores set in this window, in OnInitialUpdate and
    // in the frame's closeEvent, are CUGSheet objects; a core of another class would break the
    // methods that go through here.
    return m_pGrid ? static_cast<CUGSheet*>(m_pGrid->Core()) : nullptr;
}

void CGridView::Detach()
{
    if (m_pGrid)
        m_pGrid->SetCore(nullptr);
}

// Sizes are in pixels, not points. With uniform rows the height is that of the normal font plus 6
// pixels: a font whose metrics give 17 makes rows of 23. The small font has no part in it, so it
// should not be set larger than the normal one.
void CGridView::ApplyFonts()
{
    QFont normal(GetMachineString(QStringLiteral("Sheet"), QStringLiteral("Font Name"), QStringLiteral("MS Sans Serif")));
    normal.setPixelSize(int(GetMachineInt(QStringLiteral("Sheet"), QStringLiteral("Font Size"), 14)));
    normal.setWeight(QFont::Weight(int(GetMachineInt(QStringLiteral("Sheet"), QStringLiteral("Font Weight"), 400))));
    QFont small(GetMachineString(QStringLiteral("Sheet"), QStringLiteral("Small Font Name"), QStringLiteral("MS Sans Serif")));
    small.setPixelSize(int(GetMachineInt(QStringLiteral("Sheet"), QStringLiteral("Small Font Size"), 12)));
    small.setWeight(QFont::Weight(int(GetMachineInt(QStringLiteral("Sheet"), QStringLiteral("Small Font Weight"), 700))));
    m_pGrid->SetFonts(normal, small);
    // Rows of one height unless the profile says otherwise.
    if (GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Uniform row height"), 1))
        m_pGrid->SetUniformRowHeight(QFontMetrics(normal).height() + 6);
}

void CGridView::ApplyColors()
{
    CUGSheet* sheet = Sheet();
    if (!sheet)
        return;
    // The position in this table is the index given to the sheet's Color(), so entry 0 must be the
    // background and entry 6 the highlight. Reordering the table would give roles each other's
    // colours.
    static const int roles[7] = {CGridCell::ColorBackground, CGridCell::ColorDark, CGridCell::ColorShaded,
                                 CGridCell::ColorText, CGridCell::ColorTextOnDark, CGridCell::ColorDimmed,
                                 CGridCell::ColorHighlighted};
    for (int i = 0; i < 7; ++i)
        m_pGrid->SetRoleColor(roles[i], sheet->Color(i));
    m_pGrid->viewport()->update();
}

// Connects the widget to the document's current sheet. Without a sheet it returns before the core
// is set, and Sheet() stays null, which the other methods allow for. Fonts and core come before
// Reformat, which needs both to lay out the rows.
void CGridView::OnInitialUpdate()
{
    CJobDoc* doc = GetJobDoc();
    if (!doc || !doc->GetCurrentSheet())
        return;
    CUGSheet* sheet = doc->GetCurrentSheet();
    ApplyFonts();
    m_pGrid->SetCore(sheet);
    ApplyColors();
    // The callbacks ask Sheet() at the moment of the drag instead of keeping the pointer found
    // above, because Detach can take the sheet away while the widget lives on. An empty string
    // means there is nothing to drag.
    m_pGrid->m_startDrag = [this] {
        CUGSheet* s = Sheet();
        return s ? s->StartDragDrop() : QString();
    };
    m_pGrid->m_canDrop = [] { return g_bAllowDragDrop; };
    // The permission is tested again at the drop, since the global can change between the start of
    // the drag and its end. False tells the grid that the drop was refused.
    m_pGrid->m_drop = [this](const QString& text, bool rows, int col, long row) {
        CUGSheet* s = Sheet();
        if (!s || !g_bAllowDragDrop)
            return false;
        s->OnDragDrop(text, rows, col, row);
        return true;
    };
    m_pGrid->Reformat();
    // An empty sheet has no cell to scroll to, so the current position is used just when there are
    // rows.
    if (sheet->GetNumberRows() > 0)
        m_pGrid->EnsureVisible(sheet->GetCurrentCol(), sheet->GetCurrentRow());
}

void CGridView::OnUpdate(CView*, int hint, void*)
{
    // The document hands every hint to the sheet itself; the widget follows its requests. When
    // the job closes, the grid lets go of the sheet.
    if (hint == HINT_LEAVE_ROW) {
        // Returns before the redraw and the editor update below, which would otherwise work on a
        // grid that has just lost its sheet.
        Detach();
        return;
    }
    if (hint == HINT_COLORS)
        ApplyColors();
    // These hints can change the rows and columns themselves, so the layout is computed anew. For
    // the rest repainting is enough, which keeps the frequent row changes cheap.
    if (hint == HINT_REFORMAT_SHEETS || hint == HINT_NEW_SHEET || hint == HINT_SHEET_DELETED || hint == HINT_SHEET_SWITCHED)
        m_pGrid->Reformat();
    else
        m_pGrid->RedrawAll();
    // Comes last, so that the cell editor is matched to the layout and cell that hold after the
    // change.
    m_pGrid->SyncEditor();
}

// Serves two kinds of call: with `ui` it reports whether a command is available, with null it runs
// the command. The sheet is asked first, then the view's own handlers. True stops the search in
// CChildFrame::OnCmdMsg.
bool CGridView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    CUGSheet* sheet = Sheet();
    if (!ui && sheet && sheet->IsEditing()) {
        // A command of the sheet or of its printing, whatever road it came (menu, context menu,
        // key, tool bar), starts once the text still in the cell editor is stored, as Tab stores
        // it; a text the sheet refuses keeps its editor, and the command does not run.
        CCmdUI probe(id);
        // Asking with a probe first finds out whether the command belongs here at all. Without it,
        // a command meant for another view would close the cell editor as well.
        if (sheet->OnCmdMsg(id, &probe) || CView::OnCmdMsg(id, &probe)) {
            // Noted before the commit, because a successful commit removes the editor and with it
            // the answer.
            const bool keys = m_pGrid->Editor() && m_pGrid->Editor()->hasFocus();
            // True although nothing ran: the command counts as dealt with, so the frame does not
            // offer it to the next view while the refused text is still being edited.
            if (!m_pGrid->CommitEdit())
                return true;
            // The keyboard stays with the grid, not with the editor just closed.
            if (keys && !m_pGrid->Editor())
                m_pGrid->setFocus(Qt::OtherFocusReason);
        }
    }
    if (sheet && sheet->OnCmdMsg(id, ui)) {
        // After a command has run, rows and current cell may differ, so grid and editor are
        // brought up to date. A mere question about the state skips this; menus ask it for each of
        // their items.
        if (!ui) {
            m_pGrid->RedrawAll();
            m_pGrid->SyncEditor();
        }
        return true;
    }
    // Only the question is answered here: both commands need a sheet with an order bit set. To run
    // them, a null `ui` falls through to the base class, which calls the handlers registered in
    // the constructor.
    if (id == ID_PRINT_SHOP || id == ID_PRINT_LABELS) {
        if (ui) {
            CJobDoc* doc = GetJobDoc();
            ui->Enable(doc && (doc->GetSheetStatus() & SHEET_ORDER_MASK));
            ui->m_bHandled = true;
            return true;
        }
    }
    return CView::OnCmdMsg(id, ui);
}

// Prints the shop job (type 1) or the labels (type 2) of the sheet's order; with Shift held it
// shows the preview instead. The order bits are tested again because a command can arrive without
// its menu state having been asked.
void CGridView::OnPrintShop(int type)
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* sheets = SheetsOf(doc);
    CHostApp* app = CHostApp::Get();
    if (!sheets || !app || !(doc->GetSheetStatus() & SHEET_ORDER_MASK))
        return;
    // The order number is stored as text in m_Ref. " 4711 " gives 4711; text that is no number
    // gives 0.
    const long number = sheets->m_Ref.trimmed().toLong();
    if (IsShiftDown())
        app->DoPrintjobPreview(type, number);
    else
        app->PrintPrintjob(type, number, false);
}

// Builds the model of one context menu, and the current state of filters and catalogue decides
// what it holds. An index without a submenu gives an empty menu. The submenus are found by
// position (6, 9 and 10 of entry 0), so a reordered menu resource needs these numbers changed too.
CMenu CGridView::PrepareContextMenu(int index)
{
    // The application's copy of menu 125; without the application, the language file's.
    CHostApp* app = CHostApp::Get();
    const CMenu all = app ? app->ContextMenus() : CMenu::FromLanguage(CurrentLanguage(), 125);
    const CMenu* menu = all.GetSubMenu(index);
    CMenu copy = menu ? *menu : CMenu();
    if (index == 0) {
        if (CMenu* sheet = copy.GetSubMenu(6)) {
            // The separator takes position 3 and the command position 4 right behind it; the order
            // of the two calls matters, since the second position counts the separator.
            sheet->InsertSeparator(3);
            sheet->InsertItem(4, ID_GENERATE_PARTS, _str(1004));
        }
        if (CMenu* filter = copy.GetSubMenu(10))
            FillFilterPopup(filter);
        QString insulation;
        // With no insulation kinds in the catalogue there is nothing to sort by, so that command
        // is taken out of the sort submenu. Its position is looked up by id and may be -1 when the
        // menu does not have it.
        GetCatalog().GetChoices(QStringLiteral("Isolierarten"), insulation);
        if (insulation.trimmed().isEmpty())
            if (CMenu* sort = copy.GetSubMenu(9)) {
                const int pos = sort->FindCommand(ID_SORT_INSULATION);
                if (pos >= 0)
                    sort->RemoveItem(pos);
            }
    }
    return copy;
}

// Turns a menu model into Qt actions, calling itself for submenus. `route` answers for the state
// of each command and later runs it; it is kept as a bare pointer in the actions, so it must live
// as long as the menu.
void RenderContextMenu(QMenu* target, const CMenu& model, CCmdTarget* route, QObject* owner)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind == CMenu::Item::Separator) {
            target->addSeparator();
        } else if (item.kind == CMenu::Item::Popup) {
            QMenu* sub = target->addMenu(item.text);
            if (item.sub)
                RenderContextMenu(sub, *item.sub, route, owner);
        } else {
            QString text = item.text;
            // Menu texts carry their shortcut after a tab: "Copy\tCtrl+C" becomes "Copy". The
            // shortcut part is left out of the context menu.
            QAction* a = target->addAction(text.section(QLatin1Char('\t'), 0, 0));
            a->setData(item.id);
            CCmdUI ui(item.id);
            // A command that nobody on the route claims is shown greyed, the same as one that is
            // claimed but disabled.
            const bool handled = route->OnCmdMsg(item.id, &ui);
            a->setEnabled(handled && ui.m_bEnabled);
            // A negative m_nCheck means that no handler set a check state, and the action stays
            // without a check box. 0 shows an unchecked and 1 a checked item.
            if (ui.m_nCheck >= 0) {
                a->setCheckable(true);
                a->setChecked(ui.m_nCheck > 0);
            }
            const UINT id = item.id;
            // The state is asked again at the click, because it may have changed while the menu
            // was open, for example through a lock. The id is captured by value; the reference to
            // the model's item would be gone by then.
            auto run = [route, id] {
                CCmdUI check(id);
                if (!route->OnCmdMsg(id, &check) || !check.m_bEnabled)
                    return;
                // Qt does not support exceptions passing through its signal delivery, so a failure
                // has to be caught and shown here.
                try {
                    route->OnCmdMsg(id, nullptr);
                } catch (const std::exception& e) {
                    ShowCommandFailure(ExceptionText(e));
                }
            };
            // With an owner the connection is left to ConnectMenuCommand; without one the menu
            // itself is the context, and the action stops working when the menu is destroyed.
            if (owner)
                ConnectMenuCommand(a, owner, run);
            else
                QObject::connect(a, &QAction::triggered, target, run);
        }
    }
}

QMenu* PopupJobWindowMenu(CView* owner, int index, const QPoint& globalPos)
{
    // The window's commands go to its frame, which offers them to the grid, the two forms and
    // the catalogue bar in that order.
    CMDIChildFrame* frame = owner->GetParentFrame();
    // The frame is needed in two roles, as the target of the commands and as the QObject of the
    // connections. Each cast picks the matching base; a view without a frame stands in for both.
    CCmdTarget* route = frame ? static_cast<CCmdTarget*>(frame) : static_cast<CCmdTarget*>(owner);
    QObject* routeObject = frame ? static_cast<QObject*>(frame) : static_cast<QObject*>(owner);
    const CMenu model = CGridView::PrepareContextMenu(index);
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("menu125.%1").arg(index));
    // popup() returns at once while the menu is still open, so the menu cannot be a local object.
    // It deletes itself when it closes, and the returned pointer is good until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    RenderContextMenu(menu, model, route, routeObject);
    menu->popup(globalPos);
    return menu;
}

void CGridView::ShowContextMenu(int index, const QPoint& globalPos)
{
    // An older menu is removed through deleteLater, so that an action of it still being delivered
    // can finish first.
    if (m_pLastMenu)
        m_pLastMenu->deleteLater();
    m_pLastMenu = PopupJobWindowMenu(this, index, globalPos);
}

void CGridView::contextMenuEvent(QContextMenuEvent* e)
{
    // A right click outside the grid: the sheet menu.
    if (!m_pGrid->geometry().contains(e->pos()))
        ShowContextMenu(0, e->globalPos());
}

bool CGridView::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ContextMenu && watched == m_pGrid->TabBar()) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(e);
        QTabBar* tabs = m_pGrid->TabBar();
        const int tab = tabs->tabAt(menuEvent->pos());
        // A right click on another tab first switches to that sheet, so that the menu's commands
        // meet the sheet the user pointed at. A click beside the tabs gives -1 and opens the menu
        // for the sheet already shown.
        if (tab >= 0 && tab != tabs->currentIndex())
            tabs->setCurrentIndex(tab);
        // The menu acts on the sheet shown, so it opens only once the switch was taken (a busy
        // sheet keeps its tab).
        if (tab < 0 || tab == tabs->currentIndex())
            ShowContextMenu(0, menuEvent->globalPos());
        // The event is used up even when no menu opened; otherwise it would go on to the tab bar
        // and could open a second menu.
        return true;
    }
    return CView::eventFilter(watched, e);
}

bool CGridView::event(QEvent* e)
{
    // The type is tested before the cast, because just a key event may be read as a QKeyEvent.
    if (e->type() == QEvent::WhatsThis || (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1)) {
        ShowHelpTopic(QStringLiteral("About/Details_List"));
        return true;
    }
    return CView::event(e);
}

// === CCustomerView ================================================================================

namespace {

// Ties a control number to the field of the job record it shows, by pointer to member, so that
// loading and saving are one loop instead of a line for each field.
struct SAddressField {
    UINT id;
    QString CJobsSet::*member;
};

// An entry here makes the edit field, loads it and saves it. Its place on the form is given
// separately in the constructor of CCustomerView, where a new number must be added as well.
const SAddressField kAddressFields[] = {
    {1024, &CJobsSet::m_Kunde1}, {1034, &CJobsSet::m_Kunde2}, {1038, &CJobsSet::m_Kunde3},
    {1045, &CJobsSet::m_Kunde_PLZ}, {1048, &CJobsSet::m_Kunde_Ort}, {1051, &CJobsSet::m_Kunde_Strasse},
    {1054, &CJobsSet::m_Kunde_Telefon}, {1057, &CJobsSet::m_Kunde_FAX},
    {1042, &CJobsSet::m_Liefer1}, {1059, &CJobsSet::m_Liefer2}, {1060, &CJobsSet::m_Liefer3},
    {1061, &CJobsSet::m_Liefer_PLZ}, {1062, &CJobsSet::m_Liefer_Ort}, {1063, &CJobsSet::m_Liefer_Strasse},
    {1055, &CJobsSet::m_Liefer_Telefon}, {1058, &CJobsSet::m_Liefer_FAX},
    {10275, &CJobsSet::m_Stueckpreise},
};

// The delivery telephone and fax are not columns of the remote side: in the remote-data mode
// the job set does not bind them, so the view neither shows nor takes them.
bool IsExchanged(UINT id)
{
    // With remote data, 1055 and 1058 give false while 1054 gives true; with local data each
    // number gives true. LoadControls, SaveRecord and EnableControls all ask this, so that an
    // unbound field is neither filled, written nor open for typing.
    return !g_bRemoteData || (id != 1055 && id != 1058);
}

} // namespace

// The background is kept as a pointer to the program's colour variable and read at each paint, so
// a changed colour shows with the next repaint. What it points to must outlive the view.
// `contextMenu` is the index handed to PrepareContextMenu.
CJobFormView::CJobFormView(const QString& helpTopic, const COLORREF* background, int contextMenu, QWidget* parent)
    : CView(parent), m_sHelpTopic(helpTopic), m_pBackground(background), m_nContextMenu(contextMenu)
{
    setFont(ArialFont(8));
}

void CJobFormView::ShowContextMenu(const QPoint& globalPos)
{
    if (m_pLastMenu)
        m_pLastMenu->deleteLater();
    m_pLastMenu = PopupJobWindowMenu(this, m_nContextMenu, globalPos);
}

void CJobFormView::contextMenuEvent(QContextMenuEvent* e)
{
    // The edits and combo boxes keep their own menus; the form's background opens this one.
    ShowContextMenu(e->globalPos());
}

CJobDoc* CJobFormView::GetJobDoc() const
{
    return dynamic_cast<CJobDoc*>(GetDocument());
}

void CJobFormView::paintEvent(QPaintEvent* e)
{
    // The background goes first; CJobView::paintEvent calls this method before it draws its own
    // lines, which the fill would otherwise cover.
    QPainter p(this);
    p.fillRect(rect(), Qc(*m_pBackground));
    CView::paintEvent(e);
}

void CJobFormView::keyPressEvent(QKeyEvent* e)
{
    if (!HandleFormEnter(this, e))
        CView::keyPressEvent(e);
}

bool CJobFormView::event(QEvent* e)
{
    // F1 is taken in event(), ahead of keyPressEvent, and opens the topic given to the
    // constructor.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
        ShowHelpTopic(m_sHelpTopic);
        return true;
    }
    return CView::event(e);
}

CCustomerView::CCustomerView(QWidget* parent)
    : CJobFormView(QStringLiteral("About/Details_Jobs"), &g_clrBackground_Dark, 1, parent)
{
    setObjectName(QStringLiteral("118"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("1099"));
    m_pTitle->setFont(ArialFont(15));
    grid->addWidget(m_pTitle, 0, 0, 1, 5);
    // The edit fields must exist before the layout below, which fetches them from m_edits by
    // number.
    for (const SAddressField& f : kAddressFields)
        m_edits[f.id] = NamedEdit(this, f.id);
    // Customer column and delivery column, each: name lines, post code and place, street, phone, fax.
    const UINT customer[] = {1024, 1034, 1038, 1045, 1051, 1054, 1057};
    const UINT delivery[] = {1042, 1059, 1060, 1061, 1063, 1055, 1058};
    const UINT captionsC[] = {1130, 1150, 0, 1151, 1152, 1193, 0};
    const UINT captionsD[] = {1129, 1150, 0, 1151, 1152, 1193, 0};
    // Row i + 1 of the grid, since the title has row 0. A caption of 0 leaves its cell empty. For
    // i = 3 the customer side gets caption 1151 and, in one cell, the post code 1045 and the place
    // 1048 in the proportion 1 to 3.
    for (int i = 0; i < 7; ++i) {
        if (captionsC[i])
            grid->addWidget(Caption(this, captionsC[i]), i + 1, 0);
        if (customer[i] == 1045) {
            auto* row = new QHBoxLayout;
            row->addWidget(m_edits[1045], 1);
            row->addWidget(m_edits[1048], 3);
            grid->addLayout(row, i + 1, 1);
        } else {
            grid->addWidget(m_edits[customer[i]], i + 1, 1);
        }
        if (captionsD[i])
            grid->addWidget(Caption(this, captionsD[i]), i + 1, 2);
        if (delivery[i] == 1061) {
            auto* row = new QHBoxLayout;
            row->addWidget(m_edits[1061], 1);
            row->addWidget(m_edits[1062], 3);
            grid->addLayout(row, i + 1, 3);
        } else {
            grid->addWidget(m_edits[delivery[i]], i + 1, 3);
        }
    }
    auto* right = new QGridLayout;
    // A caption ends 10 pixels before its value.
    right->setHorizontalSpacing(10);
    right->addWidget(Caption(this, 1131, Qt::AlignLeft | Qt::AlignBottom), 0, 0, 1, 2);
    m_pAufmass = new CChoiceCombo(this);
    m_pAufmass->setObjectName(QStringLiteral("1064"));
    right->addWidget(m_pAufmass, 1, 0, 1, 2);
    right->addWidget(Caption(this, 10277, Qt::AlignLeft | Qt::AlignBottom), 2, 0, 1, 2);
    right->addWidget(m_edits[10275], 3, 0, 1, 2);
    m_pSumCaption1 = new QLabel(this);
    m_pSumCaption2 = new QLabel(this);
    m_pSumCaption1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pSumCaption2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pTotal1 = new CColorStatic(this);
    m_pTotal1->setObjectName(QStringLiteral("1129"));
    m_pTotal2 = new CColorStatic(this);
    m_pTotal2->setObjectName(QStringLiteral("1130"));
    right->addWidget(m_pSumCaption1, 4, 0);
    right->addWidget(m_pTotal1, 4, 1);
    right->addWidget(m_pSumCaption2, 5, 0);
    right->addWidget(m_pTotal2, 5, 1);
    m_pCreated = new CColorStatic(this);
    m_pCreated->setObjectName(QStringLiteral("1104"));
    m_pModified = new CColorStatic(this);
    m_pModified->setObjectName(QStringLiteral("1106"));
    right->addWidget(Caption(this, 1154), 6, 0);
    right->addWidget(m_pCreated, 6, 1);
    right->addWidget(Caption(this, 1155), 7, 0);
    right->addWidget(m_pModified, 7, 1);
    grid->addLayout(right, 1, 4, 7, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 1);
    SetLabelColor(this, g_clrTextOnDark);

    // textEdited comes from the user's typing and not from setText, so loading a record does not
    // mark its fields. The id is copied into the lambda because the loop's variable ends with the
    // pass.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const UINT id = it.key();
        connect(it.value(), &QLineEdit::textEdited, this, [this, id] { OnEditChanged(id); });
    }
    connect(m_edits[10275], &QLineEdit::editingFinished, this, [this] { OnPerPieceLeft(); });
    // The combo box's activated signal answers a choice by the user; setting the current index
    // from code does not send it.
    connect(m_pAufmass, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeAufmass(); });

    OnCommand(ID_RENAME_JOB, [this] { OnRenameJob(); });
    // The class name is needed: the view's own OnUpdate, which takes the document's hints, hides
    // the function of the same name that registers a command's state.
    CCmdTarget::OnUpdate(ID_RENAME_JOB, [this](CCmdUI* ui) { ui->Enable(CanRenameOrDelete()); });
    OnCommand(ID_DELETE_JOB, [this] { OnDeleteJob(); });
    CCmdTarget::OnUpdate(ID_DELETE_JOB, [this](CCmdUI* ui) { ui->Enable(CanRenameOrDelete()); });
}

void CCustomerView::OnInitialUpdate()
{
    // The list has to be filled before LoadControls, which selects the stored entry in it.
    // EnableControls comes last, because it reads the selected entry to decide about the
    // price-per-piece field.
    GetCatalog().FillChoices(m_pAufmass, QStringLiteral("Aufmass"));
    LoadControls();
    // The job's record holds the totals its last close wrote; its sheets hold them as they are.
    m_bTotalsStale = true;
    m_dirty.clear();
    AttachAutoComplete(m_edits[1024], QStringLiteral("Namen"));
    AttachAutoComplete(m_edits[1042], QStringLiteral("Namen"));
    for (UINT id : {1034u, 1038u, 1059u, 1060u})
        AttachAutoComplete(m_edits[id], QStringLiteral("Adressen"));
    AttachAutoComplete(m_edits[1048], QStringLiteral("Orte"));
    AttachAutoComplete(m_edits[1062], QStringLiteral("Orte"));
    AttachAutoComplete(m_edits[1051], QStringLiteral("Strassen"));
    AttachAutoComplete(m_edits[1063], QStringLiteral("Strassen"));
    EnableControls();
}

// Shows the job record without losing unsaved typing: fields marked in m_dirty keep their text. So
// it can be called after any hint, also while the user is in the middle of a field.
void CCustomerView::LoadControls()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    if (!job)
        return;
    m_bLoading = true;
    for (const SAddressField& f : kAddressFields)
        if (!m_dirty.contains(f.id))
            m_edits[f.id]->setText(IsExchanged(f.id) ? job->*f.member : QString());
    // The combo box is set from the record even when 1064 is marked: a choice is saved as soon as
    // it is made, so the record is normally the newer of the two.
    m_pAufmass->SelectID(job->m_AufmassID);
    m_pTitle->setText(job->m_Job_Title);
    m_pCreated->setText(ShortDateText(job->m_Created.date()));
    m_pModified->setText(ShortDateText(job->m_Modified.date()));
    m_bLoading = false;
    ShowTotals();
}

// The captions come from the catalogue and depend on the job's m_AufmassID. An empty caption hides
// its total as well. A negative total is not a figure and shows text 1149; 7.5 shows as "7.50".
void CCustomerView::ShowTotals()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    if (!job)
        return;
    QString l1, l2;
    GetCatalog().GetSumLabels(job->m_AufmassID, l1, l2);
    m_pSumCaption1->setText(l1.isEmpty() ? QString() : l1 + QLatin1Char(':'));
    m_pSumCaption2->setText(l2.isEmpty() ? QString() : l2 + QLatin1Char(':'));
    m_pTotal1->setVisible(!l1.isEmpty());
    m_pTotal2->setVisible(!l2.isEmpty());
    m_pTotal1->setText(job->m_qmKanal < 0 ? _str(1149) : QString::asprintf("%.2f", job->m_qmKanal));
    m_pTotal2->setText(job->m_qmForm < 0 ? _str(1149) : QString::asprintf("%.2f", job->m_qmForm));
}

void CCustomerView::OnEditChanged(UINT id)
{
    if (m_bLoading)
        return;
    m_dirty.insert(id);
    // The price per piece has a second mark beside m_dirty, since leaving that field starts more
    // than a save; see OnPerPieceLeft.
    if (id == 10275)
        m_bPerPieceChanged = true;
}

// Writes the marked fields to the job record. False means that a write failed and its marks are
// still there; nothing to write counts as success, so callers can go on.
bool CCustomerView::SaveRecord()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    if (!job || m_dirty.isEmpty())
        return true;
    const bool written = WriteHeaderRecord(*job, [&] {
        job->Edit();
        // Just the marked fields are copied, and the rest keep what the record holds. A mark on a
        // field that is not exchanged is passed over here and cleared with the others afterwards.
        for (const SAddressField& f : kAddressFields)
            if (m_dirty.contains(f.id) && IsExchanged(f.id))
                job->*f.member = m_edits[f.id]->text();
        // The combo box is not in the address table, so its choice is taken over separately, under
        // its control number 1064.
        if (m_dirty.contains(1064))
            job->m_AufmassID = qint16(m_pAufmass->GetSelectedID());
        job->m_Modified = QDateTime::currentDateTime();
        job->Update();
    });
    if (!written)
        return false;
    m_dirty.clear();
    return true;
}

void CCustomerView::IncrementSignature()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    // The typed values are stored first. If that fails the signature is not raised, so it does not
    // announce a change that is not in the database.
    if (!job || !SaveRecord())
        return;
    try {
        job->RaiseSignature();
    } catch (const CDbException& e) {
        ReportSaveFailure(e.Text());
    }
}

bool CCustomerView::CanRenameOrDelete() const
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    return job && !g_bOnlyAllowOpen && !job->IsReadOnly();
}

void CCustomerView::EnableControls()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    // A read-only job can still be edited when the machine setting is not 0, but g_bOnlyAllowOpen
    // overrules that setting. CanRenameOrDelete does not look at the setting, so renaming and
    // deleting stay closed in that case.
    const bool editable = job && !g_bOnlyAllowOpen
                          && (!job->IsReadOnly() || GetMachineInt(QStringLiteral("Config"), QStringLiteral("Enable edit jobs"), 0) != 0);
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        if (it.key() != 10275)
            it.value()->setEnabled(editable && IsExchanged(it.key()));
    m_pAufmass->setEnabled(editable);
    // Stays false without a job and is filled in by CheckRulesExist otherwise. The price-per-piece
    // field opens only if the job is editable and the rules of the selected entry use it.
    bool perPiece = false;
    if (job)
        GetCatalog().CheckRulesExist(QStringLiteral("Aufmass"), m_pAufmass->GetSelectedID(), perPiece);
    m_edits[10275]->setEnabled(editable && perPiece);
}

void CCustomerView::OnPerPieceLeft()
{
    // editingFinished also comes when nothing was typed, and can come twice, for Enter and again
    // for the loss of focus. The flag is cleared before the work starts, so that moving the focus
    // below does not run it a second time.
    if (!m_bPerPieceChanged)
        return;
    m_bPerPieceChanged = false;
    // The text may have been stored already by another save, such as the one before printing. Then
    // there is no mark left and nothing more to do.
    if (!m_dirty.contains(10275))
        return;
    IncrementSignature();
    if (CJobDoc* doc = GetJobDoc())
        doc->UpdateAllViews(nullptr, HINT_PRICES_CHANGED, this);
    m_edits[1024]->setFocus(Qt::OtherFocusReason);
}

// Changes the job's m_AufmassID after a question. The order counts: mark, save and raise the
// signature, then have the sheets recalculated with the new value, then show the result.
void CCustomerView::OnSelchangeAufmass()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    if (!job)
        return;
    const int id = m_pAufmass->GetSelectedID();
    if (id == job->m_AufmassID)
        return;
    bool perPiece = false;
    const bool macro = GetCatalog().CheckRulesExist(QStringLiteral("Aufmass"), id, perPiece);
    // The text of the question depends on whether the catalogue has rules for the new entry.
    // Anything but Yes puts the stored entry back into the box, and the record stays untouched.
    if (Ask(macro ? 1157 : 1158, 1156, MB_ICONQUESTION | MB_YESNO | MB_ESCAPENO) != IDYES) {
        m_pAufmass->SelectID(job->m_AufmassID);
        return;
    }
    // The mark has to come before IncrementSignature: it saves through SaveRecord, which writes
    // nothing when no field is marked.
    m_dirty.insert(1064);
    IncrementSignature();
    // Whether the customer name can be edited stands here for the whole form's state, as
    // EnableControls set it. The two conditions together match the ones used there.
    m_edits[10275]->setEnabled(perPiece && m_edits[1024]->isEnabled());
    // Either the totals of the job's sheets are summed up now, or the views just get the hint to
    // recalculate, which spares the work for the sheets not shown.
    if (GetMachineInt(QStringLiteral("Config"), QStringLiteral("Update all sheets"), 0) != 0)
        doc->SumTotals(true);
    else
        doc->UpdateAllViews(nullptr, HINT_RECALC_SHEET, this);
    // The captions of the totals depend on the new entry, so the form is loaded again.
    LoadControls();
    update();
}

void CCustomerView::OnRenameJob()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    if (!job || !CanRenameOrDelete())
        return;
    QString title = job->m_Job_Title;
    if (!GetUI()->InputText(_str(1164), _str(1163), title, QStringLiteral("\\/*?!\"'."), QStringLiteral("Dialogs/Rename_Job")))
        return;
    // Checked before anything is written; a refused title leaves the job and the typed fields as
    // they were.
    if (!CJobsSet::IsValidTitle(title)) {
        Ask(60137, 1156, MB_OK | MB_ICONERROR);
        return;
    }
    // Fields typed so far are stored first, in an edit of their own. If that fails the title is
    // not changed either.
    if (!SaveRecord())
        return;
    try {
        job->Edit();
        job->m_Job_Title = title;
        job->Update();
    } catch (const CDbException& e) {
        ReportSaveFailure(e.Text());
        return;
    }
    LoadControls();
    // Reached only after the title was stored. Document, window and the other views then take it
    // over, so that none of them shows a title the database does not have.
    doc->SetTitle(title);
    if (CMDIChildFrame* f = GetParentFrame())
        f->setWindowTitle(title);
    doc->UpdateAllViews(this, HINT_CUSTOMER_VIEW, job);
}

void CCustomerView::OnDeleteJob()
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    // The menu offers it only for a job nobody holds; reached otherwise (a module, a lock taken
    // meanwhile), it says why nothing is deleted.
    if (!job || g_bOnlyAllowOpen)
        return;
    CLocksSet locks;
    const bool locked = locks.IsJobLocked(job->m_JobID);
    if (locked || job->IsReadOnly()) {
        // The text gets 1 when a lock was found and 0 when the job is merely read-only, so it can
        // give the reason.
        Ask(FormatStr(1444, locked ? 1 : 0), 1445, MB_OK | MB_ICONERROR);
        return;
    }
    if (Ask(1165, 1156, MB_ICONQUESTION | MB_YESNO | MB_ESCAPENO) != IDYES)
        return;
    // The window closes first (rows and headers saved, locks released), then the job goes.
    const long jobID = job->m_JobID;
    // Number and title are copied before the document closes, because the job record goes with it.
    const QString title = job->m_Job_Title;
    // What the cell editor holds goes with the job: it cannot keep the window open.
    if (auto* frame = qobject_cast<CChildFrame*>(GetParentFrame()))
        frame->DropEdit();
    // Closing can take this view along, so the code from here on uses local values, a jobs set of
    // its own and free functions, and no members.
    doc->CloseDocument();
    CJobsSet jobs;
    try {
        // The job is searched again by its number, as it may have gone in the meantime; then
        // nothing is deleted and nothing is said. Text 60141 appears when Delete itself returns
        // false.
        if (jobs.FindJob(int(jobID)) > 0 && !jobs.Delete())
            Ask(FormatStr(60141, title), 1156, MB_OK | MB_ICONINFORMATION);
    } catch (const CDbException& e) {
        ReportSaveFailure(e.Text());
    }
}

// Takes the sheet's share off the totals in memory. A job with 50.0 and a sheet with 12.5 shows
// 37.5. Nothing happens when the job has no sum type or one of its totals is not above zero, as
// there is then no figure to subtract from.
void CCustomerView::OnSheetDeleting(CJobsSet& job, const CSheetsSet& sheet)
{
    // The views hear of the deletion before the grid carries it out: the sheet's totals leave
    // the job's totals here. Nothing is written: the deletion takes them off the stored job in
    // its own transaction, and the totals are read back once it has run or was refused.
    if (GetCatalog().GetSumType(job.m_AufmassID) == 0 || job.m_qmKanal <= 0 || job.m_qmForm <= 0)
        return;
    // A negative value marks a sheet whose total is not a figure; subtracting it would raise the
    // job's total.
    if (sheet.m_qmKanal >= 0)
        job.m_qmKanal -= sheet.m_qmKanal;
    if (sheet.m_qmForm >= 0)
        job.m_qmForm -= sheet.m_qmForm;
    // Runs once the current event is done, when the deletion has been carried out or refused. With
    // `this` as context it is dropped if the view is gone by then.
    QTimer::singleShot(0, this, [this] { ReadTotals(); });
}

void CCustomerView::ReadTotals()
{
    // Cleared before the checks, so a read that cannot take place is not tried over and over; the
    // next change sets the flag again.
    m_bTotalsStale = false;
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    // Also called from a timer, when the job's set may be closed or stand on no record; the totals
    // are fields of the current record, so both are tested.
    if (!job || !job->IsOpen() || job->GetAbsolutePosition() < 0)
        return;
    doc->TakeHint([&] {
        double first = 0, second = 0;
        // If the stored totals cannot be had, the ones in the record and on the form stay as they
        // are.
        if (!doc->StoredTotals(first, second))
            return;
        job->m_qmKanal = first;
        job->m_qmForm = second;
        ShowTotals();
    });
}

void CCustomerView::TotalsChanged()
{
    // Read once for many changes, and not while the form is hidden behind the sheet's.
    m_bTotalsStale = true;
    // A hidden form just keeps the stale flag, and showEvent reads the totals later. While a read
    // is pending, further changes add nothing: five rows changed in one go lead to one read.
    if (!isVisible() || m_bTotalsAsked)
        return;
    m_bTotalsAsked = true;
    QTimer::singleShot(0, this, [this] {
        m_bTotalsAsked = false;
        // Both conditions are asked again, because before the timer fires the form may have been
        // hidden, or showEvent may already have read the totals.
        if (m_bTotalsStale && isVisible())
            ReadTotals();
    });
}

void CCustomerView::showEvent(QShowEvent* e)
{
    CJobFormView::showEvent(e);
    if (m_bTotalsStale)
        ReadTotals();
}

void CCustomerView::OnUpdate(CView*, int hint, void* object)
{
    CJobDoc* doc = GetJobDoc();
    CJobsSet* job = doc ? doc->GetJobSet() : nullptr;
    switch (hint) {
    // The record is read again first, as its number of sheets and totals changed with the
    // deletion, and the form is then filled from it.
    case HINT_SHEET_DELETED:
        if (job)
            job->RefreshCurrent();
        LoadControls();
        break;
    case HINT_ROW_CHANGED:
        // The sheet's totals as stored changed, or will once the row is left: the job's follow.
        TotalsChanged();
        break;
    case HINT_CUSTOMER_VIEW:
        if (job)
            job->RefreshCurrent();
        if (job && doc)
            doc->SetTitle(job->m_Job_Title);
        LoadControls();
        break;
    // The object is the sheets set that CJobView::OnSheetDelete sends along, still standing on the
    // sheet about to go.
    case HINT_DELETE_SHEET:
        if (job && object)
            OnSheetDeleting(*job, *static_cast<CSheetsSet*>(object));
        return;   // shown again when the grid reports the deletion
    case HINT_SAVE_CHANGES:
        SaveRecord();
        break;
    case HINT_SHEET_STATUS:
        EnableControls();
        break;
    case HINT_JOB_TOTALS:
        // The record is read again only while nothing typed is waiting to be saved. With marks
        // present the form is filled from the record as it stands, and the typed fields keep their
        // text.
        if (job && m_dirty.isEmpty())
            job->RefreshCurrent();
        LoadControls();
        break;
    default:
        break;
    }
    update();
}

// === CJobView =====================================================================================

CJobView::CJobView(QWidget* parent)
    : CJobFormView(QStringLiteral("About/Details_Sheets"), &g_clrBackground_Shaded, 0, parent)
{
    setObjectName(QStringLiteral("109"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(3);
    m_pTitle = new QLabel(this);
    m_pTitle->setObjectName(QStringLiteral("1107"));
    m_pTitle->setFont(ArialFont(15));
    m_pIcon = new CColorStatic(this);
    m_pIcon->setObjectName(QStringLiteral("2061"));
    m_pIcon->setFixedSize(24, 24);
    static_cast<CColorStatic*>(m_pIcon)->SetBackColor(g_clrBackground_Shaded);
    m_pIcon->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(m_pIcon);
    top->addWidget(m_pTitle, 1);
    grid->addLayout(top, 0, 0, 1, 4);
    for (UINT id : {1004u, 1140u, 1002u, 1022u})
        m_edits[id] = NamedEdit(this, id);
    // Makes the four combo boxes alike; the number given is the object name and also the key used
    // in m_dirty.
    auto combo = [this](UINT id) {
        auto* c = new CChoiceCombo(this);
        c->setObjectName(QString::number(id));
        return c;
    };
    m_pDruck = combo(1010);
    m_pDichte = combo(1013);
    m_pLeitblech = combo(1012);
    m_pMaterial = combo(1011);
    m_pDate = new CDateField(this);
    m_pDate->setObjectName(QStringLiteral("1009"));
    m_pDate->setAccessibleName(_str(1115));
    // Left: plant, drawing, execution, person; right: date, pressure, tightness, material, vanes.
    const std::pair<UINT, QWidget*> left[] = {{1111, m_edits[1022]}, {1112, m_edits[1002]}, {1113, m_edits[1004]}, {1114, m_edits[1140]}};
    const std::pair<UINT, QWidget*> right[] = {{1115, m_pDate}, {1116, m_pDruck}, {1117, m_pDichte}, {1118, m_pMaterial}, {1119, m_pLeitblech}};
    // The left column has four rows and the right one five, so the two loops cannot be joined. Row
    // 0 holds icon and title, hence i + 1.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(Caption(this, left[i].first), i + 1, 0);
        grid->addWidget(left[i].second, i + 1, 1);
    }
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(Caption(this, right[i].first), i + 1, 2);
        grid->addWidget(right[i].second, i + 1, 3);
    }
    m_pSumCaption1 = new QLabel(this);
    m_pSumCaption2 = new QLabel(this);
    m_pTotal1 = new QLabel(this);
    m_pTotal1->setObjectName(QStringLiteral("1101"));
    m_pTotal2 = new QLabel(this);
    m_pTotal2->setObjectName(QStringLiteral("1103"));
    auto* sums = new QGridLayout;
    sums->addWidget(m_pSumCaption1, 0, 0);
    sums->addWidget(m_pTotal1, 0, 1);
    sums->addWidget(m_pSumCaption2, 1, 0);
    sums->addWidget(m_pTotal2, 1, 1);
    grid->addLayout(sums, 1, 4, 2, 1);
    grid->setRowMinimumHeight(6, 40);   // the order and invoice lines
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 1);
    SetLabelColor(this, g_clrTextNormal);

    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const UINT id = it.key();
        connect(it.value(), &QLineEdit::textEdited, this, [this, id] {
            if (!m_bLoading)
                m_dirty.insert(id);
        });
    }
    // The date field reports its changes here, and they are marked under 1009 like an edit. The
    // loading flag keeps LoadControls from marking the date it sets.
    connect(m_pDate, &CDateField::DateEdited, this, [this] {
        if (!m_bLoading)
            m_dirty.insert(1009);
    });
    // Pressure class and tightness class share one handler, because the choice of tightness
    // classes depends on the pressure class and the two are stored together.
    connect(m_pDruck, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeDruckstufe(); });
    connect(m_pDichte, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeDruckstufe(); });
    connect(m_pMaterial, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeMaterial(); });
    connect(m_pLeitblech, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeLeitblechNorm(); });

    OnCommand(ID_SHEET_NEW, [this] { OnSheetNew(); });
    CCmdTarget::OnUpdate(ID_SHEET_NEW, [](CCmdUI* ui) { ui->Enable(true); });
    OnCommand(ID_SHEET_RENAME, [this] { OnSheetRename(); });
    CCmdTarget::OnUpdate(ID_SHEET_RENAME, [this](CCmdUI* ui) { ui->Enable(!IsSheetReadOnly()); });
    OnCommand(ID_SHEET_DELETE, [this] { OnSheetDelete(); });
    // A job must keep at least one sheet, so deleting needs two or more. OnSheetDelete tests the
    // same again before it acts.
    CCmdTarget::OnUpdate(ID_SHEET_DELETE, [this](CCmdUI* ui) {
        CJobDoc* doc = GetJobDoc();
        ui->Enable(doc && doc->GetJobSet() && doc->GetJobSet()->m_Sheets >= 2 && !IsSheetReadOnly());
    });
    OnCommand(ID_SHEET_LOCK, [this] { OnSheetLock(); });
    // The lock cannot be switched on a sheet with an order, nor on one that is read-only solely
    // through what IsReadOnly(true) adds to IsReadOnly(false). Read-only bits in the sheet's own
    // status leave the command open, so that a protected sheet can be released.
    CCmdTarget::OnUpdate(ID_SHEET_LOCK, [this](CCmdUI* ui) {
        CSheetsSet* s = SheetsOf(GetJobDoc());
        if (!s || (s->m_Stat & SHEET_ORDER_MASK) || (s->IsReadOnly(true) && !s->IsReadOnly(false) && !(s->m_Stat & SHEET_READONLY_MASK))) {
            ui->Enable(false);
            ui->SetCheck(0);
            return;
        }
        ui->Enable(true);
        ui->SetCheck((s->m_Stat & SHEET_PROTECTED) ? 1 : 0);
    });
    // One handler serves a whole range of ids: the print-job menu is built while the program runs,
    // and the id tells OnPrintJob which entry was chosen.
    OnCommandRange(ID_PRINT_JOB_FIRST, ID_PRINT_JOB_LAST, [this](UINT id) { OnPrintJob(id, false); });
    OnCommandRange(ID_PREVIEW_JOB_FIRST, ID_PREVIEW_JOB_LAST, [this](UINT id) { OnPrintJob(id, true); });
}

CJobView::~CJobView() = default;

// No sheet counts as read-only, so a handler that passes this test also has a sheet to work on.
bool CJobView::IsSheetReadOnly() const
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    return !s || s->IsReadOnly(true);
}

// The tightness list is not filled with the others, since it depends on the sheet's pressure
// class; LoadControls does it. ApplyRules follows SetReadOnly, because it may close the material
// box that SetReadOnly has just opened.
void CJobView::OnInitialUpdate()
{
    CWaitCursor wait;
    GetCatalog().FillChoices(m_pDruck, QStringLiteral("Druckstufen:*"));
    GetCatalog().FillChoices(m_pMaterial, QStringLiteral("Materialarten"));
    GetCatalog().FillChoices(m_pLeitblech, QStringLiteral("Leitbleche"));
    LoadControls();
    SetReadOnly(IsSheetReadOnly());
    ApplyRules();
    AttachAutoComplete(m_edits[1004], QStringLiteral("Ausfuehrungen"));
    AttachAutoComplete(m_edits[1140], QStringLiteral("Bearbeiter"));
    AttachAutoComplete(m_edits[1002], QStringLiteral("Zeichnungen"));
    AttachAutoComplete(m_edits[1022], QStringLiteral("Anlagen"));
}

void CJobView::FillTightness()
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    if (!s)
        return;
    // The name of the list includes the pressure class: with class 3 it is "Dichtheitsklassen:3".
    GetCatalog().FillChoices(m_pDichte, QStringLiteral("Dichtheitsklassen:%1").arg(s->m_DruckStufeID));
    m_pDichte->SelectID(s->m_DichtheitsklassenID);
    // SelectID finds nothing when the stored class is missing from the list. A stored 5 then
    // appears as "(5)" and is selected, so that a later save writes 5 back and not some other
    // entry.
    if (m_pDichte->GetSelectedID() != s->m_DichtheitsklassenID) {
        // A stored class the pressure class no longer allows is shown as an extra entry.
        m_pDichte->addItem(QStringLiteral("(%1)").arg(s->m_DichtheitsklassenID), int(s->m_DichtheitsklassenID));
        m_pDichte->SelectID(s->m_DichtheitsklassenID);
    }
}

// Shows the sheet record, keeping texts and a date that were typed but not yet saved. The loading
// flag is up meanwhile, so that the fields set here are not marked as changed.
void CJobView::LoadControls()
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    if (!s)
        return;
    m_bLoading = true;
    const std::pair<UINT, QString*> texts[] = {{1004, &s->m_Ausfuehrung}, {1140, &s->m_Bearbeiter},
                                               {1002, &s->m_Zeichnung}, {1022, &s->m_Anlage}};
    for (const auto& t : texts)
        if (!m_dirty.contains(t.first))
            m_edits[t.first]->setText(*t.second);
    // A sheet without a delivery date shows today. That is a display value: it is not marked, so
    // it is not stored unless the user edits the date.
    if (!m_dirty.contains(1009))
        m_pDate->SetDate(s->m_Liefertermin.isValid() ? s->m_Liefertermin.date() : QDate::currentDate());
    m_pDruck->SelectID(s->m_DruckStufeID);
    FillTightness();
    m_pMaterial->SelectID(s->m_MaterialID);
    m_pLeitblech->SelectID(s->m_LeitblechID);
    m_pTitle->setText(s->m_Sheet_Title);
    CJobDoc* doc = GetJobDoc();
    QString l1, l2;
    GetCatalog().GetSumLabels(doc ? doc->GetAufmassID() : 0, l1, l2);
    m_pSumCaption1->setText(l1.isEmpty() ? QString() : l1 + QLatin1Char(':'));
    m_pSumCaption2->setText(l2.isEmpty() ? QString() : l2 + QLatin1Char(':'));
    m_pTotal1->setVisible(!l1.isEmpty());
    m_pTotal2->setVisible(!l2.isEmpty());
    m_pTotal1->setText(QString::asprintf("%.2f", s->m_qmKanal));
    m_pTotal2->setText(QString::asprintf("%.2f", s->m_qmForm));
    // Icon 0 sets an empty pixmap, which removes the picture of the sheet shown before.
    const int icon = StatusIcon();
    m_pIcon->setPixmap(icon ? SmallIcon(QString::number(icon)) : QPixmap());
    m_pIcon->setToolTip(StatusToolTip());
    m_bLoading = false;
}

void CJobView::SetReadOnly(bool readOnly)
{
    m_pLeitblech->setEnabled(!readOnly);
    m_pDruck->setEnabled(!readOnly);
    m_pDichte->setEnabled(!readOnly);
    m_pDate->setEnabled(!readOnly);
    CSheetsSet* s = SheetsOf(GetJobDoc());
    // GetMaterialID gives -1 when the pressure class leaves the material open. Any other value
    // fixes it, and the box stays closed even on a writable sheet.
    m_pMaterial->setEnabled(!readOnly && s && GetCatalog().GetMaterialID(s->m_DruckStufeID) == -1);
    for (QLineEdit* e : m_edits)
        SetFieldReadOnly(e, readOnly);
}

void CJobView::ApplyRules()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s)
        return;
    // The document decides (and writes on a writable sheet); the view shows its decisions.
    doc->ApplyRules(s);
    // The rules may have changed the classes in the record, so the list and its selection are
    // built again from it.
    FillTightness();
    const int fixed = GetCatalog().GetMaterialID(s->m_DruckStufeID);
    if (fixed != -1) {
        // Shows the material as the record has it after the rules ran, and closes the box, since
        // the pressure class dictates it. In the other case the box is opened again only on a
        // writable sheet.
        m_pMaterial->SelectID(s->m_MaterialID);
        m_pMaterial->setEnabled(false);
    } else if (!IsSheetReadOnly()) {
        m_pMaterial->setEnabled(true);
    }
}

// Writes the marked fields of the sheet. A date that cannot be read does not hold up the others:
// with the drawing and a bad date marked, the drawing is stored, the date stays marked, and the
// result is false.
bool CJobView::SaveData()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    // A read-only sheet is not written and counts as success; its marks stay.
    if (!s || m_dirty.isEmpty() || s->IsReadOnly(true))
        return true;
    // A delivery date that is no date is not stored: the field keeps the text and says why.
    QDate delivery;
    QString why;
    const bool dateTyped = m_dirty.contains(1009);
    // A date that was not typed is fine by definition and is not read at all. ReadDate fills
    // either the date or the reason for the message.
    const bool dateOk = !dateTyped || m_pDate->ReadDate(&delivery, &why);
    if (!dateOk) {
        ReportError(why);
        // When the date is the one marked field there is nothing else to write, and an empty write
        // is spared.
        if (m_dirty.size() == 1)
            return false;
    }
    const bool written = WriteHeaderRecord(*s, [&] {
        s->Edit();
        if (m_dirty.contains(1004))
            s->m_Ausfuehrung = m_edits[1004]->text();
        if (m_dirty.contains(1140))
            s->m_Bearbeiter = m_edits[1140]->text();
        if (m_dirty.contains(1002))
            s->m_Zeichnung = m_edits[1002]->text();
        if (m_dirty.contains(1022))
            s->m_Anlage = m_edits[1022]->text();
        // A null time makes Qt take midnight, so the stored value is the start of that day.
        if (dateTyped && dateOk)
            s->m_Liefertermin = QDateTime(delivery, QTime());
        if (m_dirty.contains(1010))
            s->m_DruckStufeID = qint16(m_pDruck->GetSelectedID());
        if (m_dirty.contains(1013))
            s->m_DichtheitsklassenID = qint16(m_pDichte->GetSelectedID());
        if (m_dirty.contains(1011))
            s->m_MaterialID = qint16(m_pMaterial->GetSelectedID());
        if (m_dirty.contains(1012))
            s->m_LeitblechID = qint16(m_pLeitblech->GetSelectedID());
        s->Update(doc->GetJobSet());
    });
    if (!written)
        return false;
    // The marks are cleared only now that the write has succeeded. The unreadable date is marked
    // again, so LoadControls keeps its text and the next save asks for it once more.
    m_dirty.clear();
    if (!dateOk)
        m_dirty.insert(1009);
    return dateOk;
}

// The steps depend on each other: both classes are stored, the document applies its rules to the
// stored sheet, the form shows what the rules made of it, and then the other views are told.
void CJobView::OnSelchangeDruckstufe()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || IsSheetReadOnly())
        return;
    m_dirty.insert(1010);
    m_dirty.insert(1013);
    SaveData();
    ApplyRules();
    LoadControls();
    doc->UpdateAllViews(this, HINT_PRESSURE_CLASS, s);
}

void CJobView::OnSelchangeMaterial()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || IsSheetReadOnly())
        return;
    // The choice is marked by hand, as a combo box does not pass through the edit handlers;
    // SaveData writes nothing without a mark.
    m_dirty.insert(1011);
    SaveData();
    doc->UpdateAllViews(this, HINT_MATERIAL, s);
}

void CJobView::OnSelchangeLeitblechNorm()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || IsSheetReadOnly())
        return;
    m_dirty.insert(1012);
    SaveData();
    doc->UpdateAllViews(this, HINT_GUIDE_VANE_NORM, s);
}

void CJobView::OnSheetNew()
{
    CJobDoc* doc = GetJobDoc();
    if (!doc)
        return;
    CWaitCursor wait;
    // What was typed belongs to the sheet still shown. It must be stored before AppendSheet,
    // because the hint for the new sheet clears the marks.
    SaveData();
    if (doc->AppendSheet())
        doc->UpdateAllViews(nullptr, HINT_NEW_SHEET, doc->GetSheetsSet());
}

void CJobView::OnSheetRename()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || IsSheetReadOnly())
        return;
    QString title = s->m_Sheet_Title;
    if (!GetUI()->InputText(_str(1162), _str(1161), title, QString(), QStringLiteral("Dialogs/Rename_Sheet")))
        return;
    // Saved before the rename starts its own Edit, so that the two edits of the same record do not
    // run into each other.
    SaveData();
    try {
        s->Edit();
        s->m_Sheet_Title = title;
        s->Update(doc->GetJobSet());
    } catch (const CDbException& e) {
        ReportSaveFailure(e.Text());
        return;
    }
    LoadControls();
    doc->UpdateAllViews(this, HINT_SHEET_TABS, nullptr);
}

// Asks if wanted, stores what was typed and sends the hint. The deletion itself is done by those
// who receive it: the customer view takes the sheet's totals off the job's, and the grid carries
// it out.
void CJobView::OnSheetDelete()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || IsSheetReadOnly() || !doc->GetJobSet() || doc->GetJobSet()->m_Sheets < 2)
        return;
    // A setting of 0 deletes without a question. The row count for the text is the last row's
    // index plus one, as rows count from 0: a last row of 11 makes 12 rows.
    if (g_nConfirmDelete != 0) {
        CUGSheet* sheet = doc->GetCurrentSheet();
        const long rows = sheet ? sheet->GetLastRow() + 1 : 0;
        if (Ask(FormatStr(60140, s->m_Sheet_Title, rows), 1012, MB_YESNO | MB_ICONQUESTION | MB_ESCAPENO) != IDYES)
            return;
    }
    SaveData();
    doc->UpdateAllViews(nullptr, HINT_DELETE_SHEET, s);
}

void CJobView::OnSheetLock()
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    if (!s || (s->m_Stat & SHEET_ORDER_MASK))
        return;
    SaveData();
    try {
        // The bit goes to the file at once.
        if (s->m_Stat & SHEET_PROTECTED)
            s->ClearStatus(SHEET_PROTECTED);
        else
            s->SetStatus(SHEET_PROTECTED);
        // The record is read again, so that the read-only test and the icon below go by the status
        // now stored.
        s->RefreshCurrent();
    } catch (const CDbException& e) {
        ReportSaveFailure(e.Text());
        return;
    }
    SetReadOnly(IsSheetReadOnly());
    LoadControls();
    update();
    doc->UpdateAllViews(this, HINT_SHEET_STATUS, s);
}

// Looks up the chosen print job by its menu id and prints or previews its report for the current
// sheet.
void CJobView::OnPrintJob(UINT id, bool preview)
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    CHostApp* app = CHostApp::Get();
    if (!s || !app)
        return;
    // The item the menu shows at that place: the print jobs of type 4 as the menu was built.
    const CPrintMenuItem* item = app->PrintMenuItem(id);
    if (!item)
        return;
    // A copy, since saving runs code in all the views before the entry is used, and the pointer
    // leads into a list owned by the application.
    const CPrintMenuItem job = *item;
    // The report reads the sheet from the file: what was typed goes there first.
    doc->UpdateAllViews(nullptr, HINT_SAVE_CHANGES, nullptr);
    SelectPrinter(0, 0);
    // The name of a print job is its report's number as text; a name that is no number gives 0.
    const int report = job.name.trimmed().toInt();
    if (preview)
        app->DoReportPreview(report, job.description, job.parameters, -1, s->m_SheetID, s->m_JobID);
    else
        app->PrintReport(report, job.description, job.parameters, -1, s->m_SheetID, s->m_JobID);
}

// Read-only wins over marked: 203 when the sheet's own status bits say so, 316 when it is
// read-only for another reason, such as a lock held by someone. 10417 marks a writable sheet, and
// 0 means no icon. StatusToolTip relies on these numbers.
int CJobView::StatusIcon() const
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    if (!s)
        return 0;
    if (s->IsReadOnly(true)) {
        if (s->m_Stat & SHEET_READONLY_MASK)
            return 203;
        return 316;
    }
    return (s->m_Stat & SHEET_MARKED) ? 10417 : 0;
}

int CJobView::OrderIcon() const
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    if (!s)
        return 0;
    // The order of the table is the order of precedence, as the first bit found decides. A status
    // of 0x0A has both 0x08 and 0x02 set and gives icon 212.
    const std::pair<quint32, int> order[] = {{0x08, 212}, {0x02, 208}, {0x04, 210}, {0x10, 214}, {0x400, 311}};
    for (const auto& o : order)
        if (s->m_Stat & o.first)
            return o.second;
    return 0;
}

QString CJobView::OrderLine() const
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    if (!s || !(s->m_Stat & SHEET_ORDER_MASK))
        return QString();
    const QString when = DayMonthText(s->m_Bearbeitet.date()) + QLatin1Char(' ') + s->m_Bearbeitet.time().toString(QStringLiteral("hh:mm"));
    return QStringLiteral("%1, %2 %3").arg(when, _str(1110), s->m_Ref);
}

QString CJobView::InvoiceLine() const
{
    CSheetsSet* s = SheetsOf(GetJobDoc());
    // The status bit is tested before the invoice is looked up. The line is made at each paint, so
    // a sheet that is not invoiced costs no database access.
    if (!s || !g_bInvoiceDB || !(s->m_Stat & 0x80))
        return QString();
    int invoiceNo = 0;
    QDateTime date;
    if (!CInvoicesSet::FindSheetInvoice(s->m_SheetID, invoiceNo, date))
        return QString();
    return QStringLiteral("%1, %2 %3").arg(DayMonthText(date.date()), _str(312)).arg(invoiceNo);
}

QString CJobView::StatusToolTip() const
{
    const int icon = StatusIcon();
    CSheetsSet* s = SheetsOf(GetJobDoc());
    QString text;
    // Just the two read-only icons have a text: 316 names who holds the sheet, 203 gives a fixed
    // sentence. The result is cut to 79 characters.
    if (icon == 316 && s)
        text = FormatStr(314, s->WhoLockedSheet());
    else if (icon == 203)
        text = _str(315);
    return text.left(79);
}

void CJobView::OnUpdate(CView*, int hint, void*)
{
    CJobDoc* doc = GetJobDoc();
    CSheetsSet* s = SheetsOf(doc);
    switch (hint) {
    // The current sheet is a different one now, so marks left from the sheet before must go, or
    // LoadControls would keep that sheet's texts and a save would write them into this one.
    case HINT_NEW_SHEET:
        m_dirty.clear();
        LoadControls();
        SetReadOnly(IsSheetReadOnly());
        ApplyRules();
        break;
    case HINT_SHEET_TABS:
    case HINT_SHEET_STATUS:
        // Reading the record again is put off while typed values wait, so that the refresh does
        // not come between typing and saving.
        if (s && m_dirty.isEmpty())
            s->RefreshCurrent();
        LoadControls();
        SetReadOnly(IsSheetReadOnly());
        break;
    case HINT_SHEET_DELETED:
    case HINT_SHEET_SWITCHED:
        m_dirty.clear();
        LoadControls();
        SetReadOnly(IsSheetReadOnly());
        // Only a switch applies the rules here. After a deletion the form merely shows the sheet
        // that has become current.
        if (hint == HINT_SHEET_SWITCHED)
            ApplyRules();
        break;
    // A changed row can change the sheet's totals; reloading shows them and leaves typed fields
    // alone.
    case HINT_ROW_CHANGED:
        LoadControls();
        break;
    case HINT_SAVE_CHANGES:
        SaveData();
        break;
    default:
        break;
    }
    update();
}

void CJobView::paintEvent(QPaintEvent* e)
{
    CJobFormView::paintEvent(e);
    QPainter p(this);
    p.setFont(ArialFont(8));
    // The lines start at the left edge of the date field, with their icons 40 pixels further left.
    // In a form 200 high, y0 is 164: the order text has its baseline at 176 and its icon starts at
    // 159, the invoice icon starts at 179 and its text stands at 191.
    const int x0 = m_pDate->geometry().left();
    const int y0 = height() - 36;
    const QString order = OrderLine();
    if (!order.isEmpty()) {
        p.setPen(Qc(g_clrTextHighlighted));
        p.drawText(x0, y0 + 12, order);
    }
    if (const int icon = OrderIcon())
        p.drawPixmap(x0 - 40, y0 - 5, SmallIcon(QString::number(icon)));
    CSheetsSet* sheet = SheetsOf(GetJobDoc());
    if (g_bInvoiceDB && sheet && (sheet->m_Stat & 0x80)) {
        // Icon 315: the sheet is invoiced.
        p.drawPixmap(x0 - 40, height() - 21, SmallIcon(QStringLiteral("315")));
    }
    const QString invoice = InvoiceLine();
    if (!invoice.isEmpty()) {
        p.setPen(Qc(g_clrTextHighlighted));
        p.drawText(x0, height() - 21 + 12, invoice);
    }
    // Called last, so that a module draws on top of the finished form. It gets the address of the
    // local painter as a number, which is valid only until the call returns.
    CallHook(QStringLiteral("OnPaintJobview"), intptr_t(&p), this);
}

// === CChildFrame ==================================================================================

CChildFrame::CChildFrame(QWidget* parent) : CMDIChildFrame(parent)
{
    // Deleted by its close only once the job has closed (a close that waits keeps it).
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { ActivateFrame(); });
    // File > Close closes the window as its close button does.
    OnCommand(ID_FILE_CLOSE, [this] { close(); });
}

// Builds the window's contents: the two forms as tab pages on top, the grid below. The views get
// their document through AddView; until this has run the view pointers are null, which is why the
// other methods test them.
bool CChildFrame::OnCreateClient(CDocument* document)
{
    m_pSplitter = new QSplitter(Qt::Vertical, this);
    m_pSplitter->setObjectName(QStringLiteral("59648"));
    m_pTabs = new QTabWidget(m_pSplitter);
    m_pTabs->setObjectName(QStringLiteral("tabs"));
    m_pTabs->setFont(ArialFont(9));
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pCustomer = new CCustomerView;
    m_pJobView = new CJobView;
    m_pTabs->addTab(m_pCustomer, QIcon(SmallIcon(QStringLiteral("120_2"))), _str(1159));
    m_pTabs->addTab(m_pJobView, QIcon(SmallIcon(QStringLiteral("120_0"))), _str(1160));
    m_pGridView = new CGridView(m_pSplitter);
    m_pSplitter->addWidget(m_pTabs);
    m_pSplitter->addWidget(m_pGridView);
    m_pSplitter->setStretchFactor(1, 1);
    setWidget(m_pSplitter);
    document->AddView(m_pGridView);
    document->AddView(m_pCustomer);
    document->AddView(m_pJobView);
    SetActiveView(m_pGridView);
    // Connected before the page is chosen below, so that the change from page 0 to page 1 already
    // sets the height of the upper part.
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] { ResizeTopRow(); });
    m_pTabs->setCurrentIndex(1);
    setFocusProxy(m_pGridView->Grid());
    return true;
}

// Offers a command to the grid, the customer form, the sheet form and the catalogue bar, and the
// first that takes it ends the search. Where two of them know the same id, the earlier one gets
// it.
bool CChildFrame::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (m_pGridView && m_pGridView->OnCmdMsg(id, ui))
        return true;
    if (m_pCustomer && m_pCustomer->OnCmdMsg(id, ui))
        return true;
    if (m_pJobView && m_pJobView->OnCmdMsg(id, ui))
        return true;
    if (CCatalogView* bar = GetCatalogView())
        if (bar->OnCmdMsg(id, ui))
            return true;
    return CMDIChildFrame::OnCmdMsg(id, ui);
}

void CChildFrame::ActivateFrame()
{
    // The window can be activated before OnCreateClient has made the tabs. Later activations bring
    // the sheet page, index 1, to the front.
    if (!m_pTabs)
        return;
    m_pTabs->setCurrentIndex(1);
    ResizeTopRow();
}

// Gives the upper part the height its page asks for plus 25 pixels, and at least 50. A page of 200
// in a splitter 600 high gives 225 and 375. In a splitter of 150 the total is taken as 325, so
// that the grid's share is 100 and not negative.
void CChildFrame::ResizeTopRow()
{
    if (!m_pSplitter || !m_pTabs)
        return;
    QWidget* page = m_pTabs->currentWidget();
    const int form = page ? page->sizeHint().height() : 0;
    const int top = std::max(50, form + 25);
    const int total = std::max(m_pSplitter->height(), top + 100);
    m_pSplitter->setSizes({top, total - top});
}

void CChildFrame::focusInEvent(QFocusEvent* e)
{
    CMDIChildFrame::focusInEvent(e);
    // Focus that lands on the window itself goes on to the grid, so that keys reach the sheet.
    if (m_pGridView)
        m_pGridView->Grid()->setFocus(Qt::OtherFocusReason);
}

bool CChildFrame::CommitEdit()
{
    // True means that nothing stands in the way of closing, which is also so when there is no grid
    // yet.
    return !m_pGridView || m_pGridView->Grid()->CommitEdit();
}

void CChildFrame::DropEdit()
{
    if (m_pGridView)
        m_pGridView->Grid()->CancelEdit();
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    // The close's saves wait their full time for another program's lock, even after a wait ran
    // out: they are the user's last chance to have the rows stored.
    const CDbLockWaitFull wait;
    // What the cell editor holds is stored as Tab would store it; a text the sheet refuses keeps
    // the window open with the editor, as on Tab.
    if (!CommitEdit()) {
        // Ignoring the event keeps the window open. Nothing has been saved or detached at this
        // point, so the user can simply go on editing.
        event->ignore();
        return;
    }
    CJobDoc* doc = m_pGridView ? m_pGridView->GetJobDoc() : nullptr;
    if (doc) {
        // The headers first, then the grid leaves its row (quietly, written), then the job closes.
        if (m_pJobView)
            m_pJobView->SaveData();
        if (m_pCustomer)
            m_pCustomer->SaveRecord();
        // Both forms have to be saved by now: on this hint the grid view lets go of its sheet.
        doc->UpdateAllViews(nullptr, HINT_LEAVE_ROW, nullptr);
    }
    if (m_pGridView)
        m_pGridView->Detach();
    CMDIChildFrame::closeEvent(event);
    // The base class may have closed and destroyed the document, so the pointer is first checked
    // against the live ones and used only if it is still among them. A document that lives on
    // means the close is waiting: the grid gets its sheet back and the window stays. Otherwise the
    // window is marked for deletion, which Qt looks at after this handler returns.
    if (doc && IsLiveJobDocument(doc)) {
        if (m_pGridView && doc->GetCurrentSheet())
            m_pGridView->Grid()->SetCore(doc->GetCurrentSheet());   // the close waits: the grid stays
        return;
    }
    // The job has closed: the window goes with it, so that the area activates the next one (or
    // none, and the main window's menus come back) and the Window menu no longer lists it.
    setAttribute(Qt::WA_DeleteOnClose, true);
}

// === installation =================================================================================

void InstallJobWindow()
{
    // Ties the job windows into the application by filling its document template and its dialog
    // slots. Without an application object there is nothing to fill.
    CHostApp* app = CHostApp::Get();
    if (!app)
        return;
    // A template that already has its factories (a test's own documents) keeps them.
    if (!app->JobTemplate()->HasFactories())
        app->JobTemplate()->SetFactories([] { return new CJobDoc; }, [] { return new CChildFrame; });
    // The text macros read the job window in front while the program runs.
    InstallJobWindowMacros();
    // The macros are taken out again when the application object goes, so that none of them is
    // left to run against an application that has ended.
    QObject::connect(app->AsObject(), &QObject::destroyed, [] { UninstallJobWindowMacros(); });
    // Headless runs (tests, unattended starts) keep the queued answers of the sheet's dialogs.
    static CGuiSheetDialogs dialogs;
    // The dialogs object is static because its address is handed over and has to stay valid after
    // this function returns.
    if (!dynamic_cast<CHeadlessUI*>(GetUI()))
        SetSheetDialogs(&dialogs);
    // The slots hold functions rather than dialogs, so a dialog is first made when its command is
    // used.
    app->Slots().openJob = [] { return RunOpenJobDialog(); };
    InstallJobManager();
    InstallOrderList();
    app->Slots().shopNumber = [] {
        CSetShopNumberDlg dlg;
        dlg.DoModal();
    };
    // The batch production stays over the main window; it goes when it ends.
    app->Slots().batchDialog = [app]() -> QWidget* {
        // Created with new and returned to the caller, so it lives on after the slot has run. The
        // main window is its parent, and finished deletes it through the event loop, after its own
        // signal has been delivered.
        auto* dlg = new CBatchJobsDlg(app->MainFrame());
        dlg->setWindowFlag(Qt::Dialog);
        QObject::connect(dlg, &QDialog::finished, dlg, &QObject::deleteLater);
        return dlg;
    };
}
