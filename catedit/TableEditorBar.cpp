// The table editor bar, the widget of a catalogue grid and the grid's printed pages.
#include "catedit/TableEditorBar.h"

#include "host/Controls.h"
#include "catedit/EditorBar.h"
#include "catedit/ViewBars.h"
#include "script/CodeEdit.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "catedit/CatalogBar.h"
#include "host/Preview.h"
#include "catedit/PlatesEditorDlg.h"
#include "catedit/CatalogPrint.h"
#include "host/PrinterSettings.h"
#include "host/DatabaseNames.h"
#include "jobs/OrderInfo.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/db/DbConnection.h"
#include "catedit/CatalogCommandIds.h"
#include "host/HostCommandIds.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>

namespace {

// The table font of the profile: "Fonts" "Tables Font Name" / "Weight" / "Size" (pixels).
QFont TableFont(bool scripts)
{
    // The kind of grid only decides the default family; a name stored in the profile applies to
    // script and table grids alike.
    QFont f(GetProfileString(QStringLiteral("Fonts"), QStringLiteral("Tables Font Name"),
                             scripts ? QStringLiteral("Courier New") : QStringLiteral("MS Sans Serif")));
    f.setPixelSize(std::max(6, GetProfileInt(QStringLiteral("Fonts"), QStringLiteral("Tables Font Size"), 15)));
    const int weight = GetProfileInt(QStringLiteral("Fonts"), QStringLiteral("Tables Font Weight"), 400);
    // A weight that is no multiple of 10 is replaced by 400, and the rest are held between 100 and
    // 900: 455 gives 400, 950 gives 900.
    f.setWeight(QFont::Weight(std::clamp(weight / 10 * 10 == weight ? weight : 400, 100, 900)));
    if (scripts)
        f.setStyleHint(QFont::Monospace);
    return f;
}

// What the bar needs to know of a tab besides its grid: the control id becomes the widget's object
// name, the title is a string id for _str, and the help topic is used by HelpTopic.
struct STabInfo {
    CTableBar::Tab tab;
    int controlId;
    UINT title;
    const char* help;   // null: no help
};

// The constructor walks this table from the top, so the order of the rows is the order of the tabs
// on screen. The enum value does not have to follow it, since it only indexes m_grids.
const STabInfo kTabs[] = {
    {CTableBar::TabCatalogInfo, 179, 10026, "Table_Editor/Catalog_Info"},
    {CTableBar::TabKonstanten, 211, 10028, "Table_Editor/Constants"},
    {CTableBar::TabAufmass, 176, 60750, "Table_Editor/Normen"},
    {CTableBar::TabGroupPrices, 10520, 1439, nullptr},
    {CTableBar::TabKlassen, 221, 10022, "Table_Editor/Classes"},
    {CTableBar::TabVerbindungen, 175, 10023, "Table_Editor/Frames"},
    {CTableBar::TabFalze, 10024, 10034, "Table_Editor/Seams"},
    {CTableBar::TabAccessories, 10465, 305, "Table_Editor/Accessories"},
    {CTableBar::TabIsolierArten, 177, 10024, "Table_Editor/Insulation"},
    {CTableBar::TabDefaults, 178, 10025, "Table_Editor/Defaults"},
    {CTableBar::TabTeileFelder, 220, 10027, "Table_Editor/Fields"},
    {CTableBar::TabMaterial, 181, 10029, "Table_Editor/Materials"},
    {CTableBar::TabDruckstufen, 218, 10031, "Table_Editor/Pressure_Ratings"},
    {CTableBar::TabDichtheitsklassen, 10050, 10032, "Table_Editor/Dichtheitsklassen"},
    {CTableBar::TabLeitbleche, 219, 10033, "Table_Editor/Leitbleche"},
    {CTableBar::TabFilters, 209, 10030, "Table_Editor/Filters"},
    {CTableBar::TabFertigungsarten, 10042, 10035, "Table_Editor/Fertigungsarten"},
    {CTableBar::TabMachines, 10380, 1411, "Table_Editor/Machines"},
    {CTableBar::TabScripts, 10269, 10268, "Table_Editor/Scripts"},
    {CTableBar::TabReports, 10221, 10142, "Table_Editor/Reports"},
    {CTableBar::TabPrintJobs, 10188, 1332, "Table_Editor/Printjobs"},
};

// Makes the core that holds a tab's data and rules; the widget around it is the same class for
// every tab. A tab without a case gives null, and the constructor then leaves it out.
std::unique_ptr<CTableGridCore> MakeGrid(CTableBar::Tab tab)
{
    using K = CCatalogTableGrid;
    switch (tab) {
    case CTableBar::TabCatalogInfo: return std::make_unique<K>(K::CatalogInfo);
    case CTableBar::TabKonstanten: return std::make_unique<K>(K::Konstanten);
    case CTableBar::TabAufmass: return std::make_unique<K>(K::Aufmass);
    case CTableBar::TabGroupPrices: return std::make_unique<CGroupPricesGrid>();
    case CTableBar::TabKlassen: return std::make_unique<K>(K::Klassen);
    case CTableBar::TabVerbindungen: return std::make_unique<K>(K::Verbindungen);
    case CTableBar::TabFalze: return std::make_unique<K>(K::Falze);
    case CTableBar::TabAccessories: return std::make_unique<K>(K::Accessories);
    case CTableBar::TabIsolierArten: return std::make_unique<K>(K::IsolierArten);
    case CTableBar::TabDefaults: return std::make_unique<K>(K::Defaults);
    case CTableBar::TabTeileFelder: return std::make_unique<CTeileFelderGrid>();
    case CTableBar::TabMaterial: return std::make_unique<K>(K::Material);
    case CTableBar::TabDruckstufen: return std::make_unique<K>(K::Druckstufen);
    case CTableBar::TabDichtheitsklassen: return std::make_unique<K>(K::Dichtheitsklassen);
    case CTableBar::TabLeitbleche: return std::make_unique<K>(K::Leitbleche);
    case CTableBar::TabFilters: return std::make_unique<K>(K::Filters);
    case CTableBar::TabFertigungsarten: return std::make_unique<K>(K::Fertigungsarten);
    case CTableBar::TabMachines: return std::make_unique<K>(K::Machines);
    case CTableBar::TabScripts: return std::make_unique<CTextTableGrid>(CTextTableGrid::Scripts);
    case CTableBar::TabReports: return std::make_unique<CTextTableGrid>(CTextTableGrid::Reports);
    case CTableBar::TabPrintJobs: return std::make_unique<CPrintJobsGrid>();
    default: return nullptr;
    }
}

} // namespace

// --- the grid widget -------------------------------------------------------------------------------


CTableGridCtrl::CTableGridCtrl(std::unique_ptr<CTableGridCore> core, QWidget* parent)
    : CGridCtrl(parent), m_pGrid(std::move(core))
{
    // Null for the grids that have no text body. The result decides on the script font here and on
    // whether the text editor is made further down.
    auto* text = dynamic_cast<CTextTableGrid*>(m_pGrid.get());
    const QFont font = TableFont(text && text->GetKind() == CTextTableGrid::Scripts);
    SetFonts(font, font);
    SetUniformRowHeight(QFontMetrics(font).height() + 4);
    horizontalHeader()->setFixedHeight(20);
    SetCore(m_pGrid.get());
    // A new layout measures all columns again, while a written row measures just itself, which is
    // cheaper and can only widen a column. Both hooks capture this, so the destructor has to clear
    // them.
    m_pGrid->m_onLayout = [this] { FitColumns(); Reformat(); };
    m_pGrid->m_onRowWritten = [this](long row) { FitColumns(row); };
    // Reaching the last row read reads on.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= verticalScrollBar()->maximum() && m_pGrid && !m_pGrid->AllFetched()) {
            m_pGrid->OnHitBottom();
            FitColumns();
        }
    });
    if (text) {
        // Report and script grids get a code editor laid over the cells. It stays hidden until the
        // grid asks for it through m_onShowText.
        QPlainTextEdit* editor = new CCodeEdit(this);
        editor->setParent(this);
        editor->setObjectName(QStringLiteral("10226"));
        editor->setFont(CCodeEdit::EditorFont());
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->hide();
        m_pEditor = editor;
        // Each edit goes straight into the grid's body, marked as a change. The flag keeps text
        // that ShowText is just loading from coming back here as if it had been typed.
        connect(editor, &QPlainTextEdit::textChanged, this, [this, text] {
            if (!m_bLoadingText)
                text->SetBody(m_pEditor->toPlainText(), true);
        });
        text->m_onShowText = [this](bool show) { ShowText(show); };
        text->m_onGotoLine = [this](int line) {
            if (auto* code = qobject_cast<CCodeEdit*>(m_pEditor)) {
                m_pEditor->setFocus();
                code->SelectLine(line);
            }
        };
        // Each resize event starts the 20 ms again, so a run of them ends in a single placement
        // after the last one.
        m_place.setSingleShot(true);
        m_place.setInterval(20);
        connect(&m_place, &QTimer::timeout, this, &CTableGridCtrl::PlaceEditor);
    }
}

CTableGridCtrl::~CTableGridCtrl()
{
    // The members of this class are destroyed before the base class is, so the base must let go of
    // the core while it still exists. The hooks are cleared for the same reason: they point into
    // this widget.
    SetCore(nullptr);
    if (m_pGrid) {
        m_pGrid->m_onLayout = nullptr;
        m_pGrid->m_onRowWritten = nullptr;
        if (auto* text = dynamic_cast<CTextTableGrid*>(m_pGrid.get())) {
            text->m_onShowText = nullptr;
            text->m_onGotoLine = nullptr;
        }
    }
}

// Called by the text grid through m_onShowText to open or close the editor over the cells. Opening
// copies the grid's body into the editor; closing copies nothing back, as textChanged has already
// passed on each edit.
void CTableGridCtrl::ShowText(bool show)
{
    auto* text = dynamic_cast<CTextTableGrid*>(m_pGrid.get());
    if (!m_pEditor || !text)
        return;
    if (show) {
        m_bLoadingText = true;
        m_pEditor->setPlainText(text->Body());
        // Loaded text counts as unchanged in the editor's own document too.
        m_pEditor->document()->setModified(false);
        m_bLoadingText = false;
        // Placed before it is shown, because resizeEvent leaves a hidden editor where it was and
        // its old geometry may be out of date.
        PlaceEditor();
        m_pEditor->show();
        m_pEditor->raise();
        m_pEditor->setFocus();
    } else {
        m_pEditor->hide();
    }
}

void CTableGridCtrl::PlaceEditor()
{
    if (!m_pEditor)
        return;
    // Over the cells and both headings, leaving the sheet tabs free.
    const QRect r = viewport()->geometry().united(horizontalHeader()->geometry()).united(verticalHeader()->geometry());
    // Starting at the widget's own corner covers the square between the two headings as well.
    m_pEditor->setGeometry(QRect(QPoint(0, 0), r.bottomRight()));
}

void CTableGridCtrl::resizeEvent(QResizeEvent* e)
{
    CGridCtrl::resizeEvent(e);
    if (m_pEditor && m_pEditor->isVisible())
        m_place.start();
}

// Measures texts and stores a fitted width for each column of the current sheet. With no row given
// (a negative one) it starts from the described widths and looks at the rows read so far; with a
// row it starts from the current widths and looks at that row alone, so columns never shrink while
// someone types.
void CTableGridCtrl::FitColumns(long row)
{
    if (!m_pGrid || m_bFitting)
        return;
    // Turns away a nested call, should the grid report a new layout while its cells are being
    // measured.
    m_bFitting = true;
    const QFontMetrics fm(CellFont(CGridCell::FontNormal));
    const int sheet = m_pGrid->GetGridSheet();
    const CTableSheet& d = m_pGrid->Desc(sheet);
    bool wider = false;
    for (int c = 0; c < d.cols.size(); ++c) {
        // Fixed widths are the least a column gets; the texts as painted (a number with its
        // decimals) widen any column.
        const int now = m_pGrid->OnGetColWidth(c);
        // Three cases: a single row starts from the present width, a full fit from the fixed width
        // if there is one (0 or more), and otherwise from the caption plus a margin of 12 pixels.
        int w = row >= 0 ? now : d.cols[c].width >= 0 ? d.cols[c].width : fm.horizontalAdvance(d.cols[c].caption) + 12;
        // A full fit looks at no more than 500 rows, which bounds the time it takes on long
        // tables. A wider text further down counts once its row is written.
        const long rows = std::min<long>(m_pGrid->GetNumberRows(), 500);
        for (long r = row >= 0 ? row : 0; r < (row >= 0 ? row + 1 : rows); ++r) {
            CGridCell cell;
            m_pGrid->OnGetCell(c, r, &cell);
            QString shown = cell.text;
            bool number = false;
            const double v = cell.text.toDouble(&number);
            if (cell.decimals >= 0 && number)
                shown = QString::number(v, 'f', cell.decimals);
            // 12 pixels of margin, and 16 more for a drop list: a text 70 wide asks for 82, or 98
            // in a drop list cell.
            w = std::max(w, fm.horizontalAdvance(shown) + 12 + (cell.cellType == CGridCell::TypeDropList ? 16 : 0));
        }
        // Compared after the limit of 600, so a column already that wide does not cause a new
        // layout for a still longer text.
        wider = wider || std::min(w, 600) > now;
        m_pGrid->SetFittedWidth(sheet, c, std::min(w, 600));
    }
    m_bFitting = false;
    // Only the single row case lays out again here, and only when a column grew. The layout hook
    // and TabsChanged call Reformat themselves after a full fit.
    if (row >= 0 && wider)
        Reformat();
}

void CTableGridCtrl::TabsChanged()
{
    CGridCtrl::TabsChanged();
    // Another sheet may be shown: its columns are laid out again (Reformat comes back here).
    if (m_bInTabs)
        return;
    // The base class runs on every call, but fitting and layout only on the outermost one. Without
    // the flag Reformat and TabsChanged would call each other without end.
    m_bInTabs = true;
    FitColumns();
    Reformat();
    m_bInTabs = false;
}

void CTableGridCtrl::RedrawAll()
{
    CGridCtrl::RedrawAll();
}

// --- a part's checks and accessory formulas in the parts editor ------------------------------------

namespace {

// Wraps a grid widget in the interface the parts editor works with, showing either a part's checks
// or its accessory formulas. The widget belongs to the parent it is given; the page holds just a
// plain pointer to it.
class CPartRowsGridPage : public CPartRowsPage {
public:
    CPartRowsGridPage(bool checks, QWidget* parent)
        : m_pCtrl(new CTableGridCtrl(std::make_unique<CPartRowsGrid>(checks ? CPartRowsGrid::Tests
                                                                            : CPartRowsGrid::AccessoryFormulas), parent))
    {
    }
    QWidget* Widget() override { return m_pCtrl; }
    // An id of 0 or less means that there is no part to show, and the grid is closed.
    void OpenPart(long teileID) override
    {
        auto* grid = static_cast<CPartRowsGrid*>(m_pCtrl->Grid());
        if (teileID > 0)
            grid->OpenPart(teileID);
        else
            grid->Close();
    }
    // With no rows loaded there is nothing to write, which counts as success. Otherwise the caller
    // gets the grid's answer and can tell that a row was not written.
    bool CommitRows() override
    {
        CTableGridCore* grid = m_pCtrl->Grid();
        return !grid->IsLoaded() || grid->CommitCurrentRow();
    }

private:
    CTableGridCtrl* m_pCtrl;
};

} // namespace

// Hands the parts editor a way to make these pages without knowing their class. It has to run
// before the first such page is asked for.
void InstallTableEditor()
{
    SetPartRowsFactory([](bool checks, QWidget* parent) -> CPartRowsPage* { return new CPartRowsGridPage(checks, parent); });
    InstallPlatesEditor();
}

// --- printed pages -----------------------------------------------------------------------------------

CGridPrintPages::CGridPrintPages(CTableGridCore* grid) : m_pGrid(grid) {}

namespace {
const int kRowHeight = 50;      // 5 mm a row
// In the same unit as the row height, so the letters take 3.5 of the 5 mm.
const int kFontHeight = 35;
}

// Counts the pages and leaves the rows per page in m_nRowsPerPage. PrintPage works out its first
// row from that number, so this has to run before it and with an area of the same height.
int CGridPrintPages::Paginate(const KRect& area)
{
    // Every record row; the empty row for new records is not printed.
    while (!m_pGrid->AllFetched())
        m_pGrid->OnHitBottom();
    // The heading row stands on every page.
    const int height = std::abs(area.bottom - area.top) - kRowHeight;
    // At least one row, so that a very low area cannot lead to a division by zero below.
    m_nRowsPerPage = std::max(1, height / kRowHeight);
    const long rows = m_pGrid->RecordCount();
    // Rounded up, and an empty table still gets one page with its headings. An area 2500 high
    // leaves 2450 for 49 rows, so 100 records need (100 + 48) / 49 = 3 pages.
    m_nPages = std::max<long>(1, (rows + m_nRowsPerPage - 1) / m_nRowsPerPage);
    return m_nPages;
}

// Draws the headings and then this page's share of the records. y starts at the top of the area
// and gets smaller from row to row, as the page's coordinates grow upwards.
void CGridPrintPages::PrintPage(CDrawSurface& dc, int page, const KRect& area)
{
    const int cols = m_pGrid->GetNumberCols();
    if (cols <= 0)
        return;
    // Column widths in proportion to the screen's, fitted into the page width.
    QVector<int> widths;
    int total = 0;
    for (int c = 0; c < cols; ++c) {
        // A negative width counts as 80, and no column is taken as narrower than 20, so each one
        // keeps a place on the paper.
        const int w = std::max(20, m_pGrid->OnGetColWidth(c) < 0 ? 80 : m_pGrid->OnGetColWidth(c));
        widths << w;
        total += w;
    }
    const int pageWidth = area.right - area.left;
    // Wide tables are shrunk to the page, narrow ones enlarged 2.5 times at most. On a page 1900
    // wide, columns of 1000 pixels in total get a factor of 1.9; with 400 in total it would be
    // 4.75 and is held at 2.5.
    const double scale = std::min(2.5, double(pageWidth) / std::max(1, total));
    const KFont font{QStringLiteral("Sans Serif"), kFontHeight, 0, 0, 400, false};
    const KFont bold{QStringLiteral("Sans Serif"), kFontHeight, 0, 0, 700, false};
    KPen pen;
    pen.color = 0;
    dc.SetPen(pen);
    int y = area.top;
    // Draws one row and moves y on to the next, which is why the calls must come in page order.
    auto drawRow = [&](long row, bool heading) {
        int x = area.left;
        for (int c = 0; c < cols; ++c) {
            CGridCell cell;
            // Row -1 asks the grid for the column's heading.
            m_pGrid->OnGetCell(c, heading ? -1 : row, &cell);
            QString text = cell.text;
            if (cell.cellType == CGridCell::TypeCheckBox)
                text = text.isEmpty() || text == QLatin1String("0") ? QString() : QStringLiteral("x");
            else if (cell.decimals >= 0 && !text.isEmpty()) {
                bool ok = false;
                const double v = text.toDouble(&ok);
                if (ok)
                    text = QString::number(v, 'f', cell.decimals);
            }
            const int w = int(widths[c] * scale);
            // The frame of the cell, then its text.
            dc.Line(QPoint(x, y), QPoint(x + w, y));
            dc.Line(QPoint(x, y - kRowHeight), QPoint(x + w, y - kRowHeight));
            dc.Line(QPoint(x, y), QPoint(x, y - kRowHeight));
            dc.Line(QPoint(x + w, y), QPoint(x + w, y - kRowHeight));
            const KFont& f = heading ? bold : font;
            QString shown = text;
            // Cuts letters off the end until the text fits between margins of 10 on either side;
            // it may end up empty in a very narrow column.
            while (!shown.isEmpty() && dc.TextExtent(shown, f).width() > w - 20)
                shown.chop(1);
            int tx = x + 10;
            // Headings stay on the left, even above right aligned numbers.
            if (!heading && cell.alignment == CGridCell::AlignRight)
                tx = x + w - 10 - dc.TextExtent(shown, f).width();
            dc.Text(tx, y - (kRowHeight - kFontHeight) / 2, shown, f);
            x += w;
        }
        y -= kRowHeight;
    };
    drawRow(-1, true);
    // Pages count from 1. With 49 rows a page and 100 records, page 3 starts at row 98 and ends
    // before row 100, so it shows two rows.
    const long first = long(page - 1) * m_nRowsPerPage;
    const long last = std::min(m_pGrid->RecordCount(), first + m_nRowsPerPage);
    for (long r = first; r < last; ++r)
        drawRow(r, false);
}

// --- the bar ---------------------------------------------------------------------------------------

QSize CTableBar::sizeHint() const
{
    const int row = fontMetrics().height() + 6;
    // Never less than 40 average letters wide and 14 text rows high, with 60 pixels on top for
    // what surrounds the rows.
    return QDockWidget::sizeHint().expandedTo(QSize(40 * fontMetrics().averageCharWidth(), 14 * row + 60));
}

CTableBar::CTableBar(QWidget* parent) : QDockWidget(parent)
{
    setObjectName(QStringLiteral("59394"));
    setWindowTitle(_str(1318));
    m_pTabs = new CMy3dTabView(this);
    m_pTabs->setObjectName(QStringLiteral("171"));
    m_pTabs->setTabPosition(QTabWidget::South);
    m_pTabs->setFocusPolicy(Qt::NoFocus);
    m_pTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    setWidget(m_pTabs);
    // Indexed by the enum value, with null for a tab that is not made. m_order runs beside it and
    // takes an entry only when a page is added, so its index is the page's index.
    m_grids.fill(nullptr, TabCount);
    for (const STabInfo& info : kTabs) {
        if (info.tab == TabGroupPrices && !g_bInvoiceDB)
            continue;   // only with an invoice database
        std::unique_ptr<CTableGridCore> core = MakeGrid(info.tab);
        if (!core)
            continue;
        auto* grid = new CTableGridCtrl(std::move(core), m_pTabs);
        grid->setObjectName(QString::number(info.controlId));
        m_pTabs->addTab(grid, _str(info.title));
        m_grids[info.tab] = grid;
        m_order << info.tab;
    }
    // Connected after the loop, because adding the first page already changes the current tab and
    // OnTabChange would then run on a half built bar.
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CTableBar::OnTabChange);

    OnUpdate(ID_EDITOR_SAVE, [this](CCmdUI* ui) { ui->Enable(TextGrid() && TextGrid()->IsModified()); });
    OnCommand(ID_EDITOR_SAVE, [this] { if (CTextTableGrid* t = TextGrid()) t->SaveBody(); });
    OnUpdate(ID_EDITOR_DISCARD, [this](CCmdUI* ui) { ui->Enable(TextGrid() && TextGrid()->IsModified()); });
    OnCommand(ID_EDITOR_DISCARD, [this] {
        if (CTextTableGrid* t = TextGrid()) {
            t->SetModified(false);
            t->LoadBody();
            if (CTableGridCtrl* g = GridCtrl(ActiveTab()); g && g->TextEditor() && g->TextEditor()->isVisible()) {
                // Signals are blocked so that the reloaded text does not reach the grid through
                // textChanged and mark it as modified again.
                g->TextEditor()->blockSignals(true);
                g->TextEditor()->setPlainText(t->Body());
                g->TextEditor()->blockSignals(false);
            }
        }
    });
    // The same two tabs that OnPreview handles; it returns without doing anything on the others.
    OnUpdate(ID_EDITOR_TEST, [this](CCmdUI* ui) { ui->Enable(ActiveTab() == TabReports || ActiveTab() == TabPrintJobs); });
    OnCommand(ID_EDITOR_TEST, [this] { OnPreview(); });
    OnCommand(ID_EDITOR_PRINT, [this] { OnPrint(); });
    OnCommand(ID_CALCULATOR, [] { StartCalculator(); });
    OnCommand(ID_HELP, [this] { OnHelp(); });
    // Gives the editor the clipboard commands work on, or null when the active tab shows no text.
    // It is evaluated anew on each call, so the handlers below follow the active tab and an editor
    // being hidden.
    auto editorOf = [this]() -> QPlainTextEdit* {
        CTableGridCtrl* g = GridCtrl(ActiveTab());
        return (ActiveTab() == TabReports || ActiveTab() == TabScripts) && g && g->TextEditor() && g->TextEditor()->isVisible()
                   ? g->TextEditor() : nullptr;
    };
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_CUT}) {
        OnUpdate(id, [editorOf](CCmdUI* ui) { ui->Enable(editorOf() && editorOf()->textCursor().hasSelection()); });
        OnCommand(id, [editorOf, id] {
            if (QPlainTextEdit* e = editorOf())
                id == ID_EDIT_COPY ? e->copy() : e->cut();
        });
    }
    OnUpdate(ID_EDIT_PASTE, [editorOf](CCmdUI* ui) {
        const QMimeData* m = QApplication::clipboard()->mimeData();
        ui->Enable(editorOf() && m && m->hasText());
    });
    OnCommand(ID_EDIT_PASTE, [editorOf] { if (QPlainTextEdit* e = editorOf()) e->paste(); });
}

CTableBar::~CTableBar() = default;

int CTableBar::TabCountShown() const { return m_pTabs->count(); }

// TabCount, which ActiveTab returns when no page is current, gives null here like a tab that was
// left out. Callers therefore test the pointer and need no range check of their own.
CTableGridCtrl* CTableBar::GridCtrl(Tab tab) const { return tab >= 0 && tab < TabCount ? m_grids[tab] : nullptr; }

CTableGridCore* CTableBar::Grid(Tab tab) const
{
    CTableGridCtrl* g = GridCtrl(tab);
    return g ? g->Grid() : nullptr;
}

// Gives -1 for a tab that was not made, such as the group prices without an invoice database;
// ActivateTab then leaves the current tab as it is.
int CTableBar::IndexOf(Tab tab) const { return m_grids.value(tab) ? m_pTabs->indexOf(m_grids[tab]) : -1; }

CTableBar::Tab CTableBar::ActiveTab() const
{
    const int i = m_pTabs->currentIndex();
    return i >= 0 && i < m_order.size() ? m_order[i] : TabCount;
}

void CTableBar::ActivateTab(Tab tab)
{
    const int i = IndexOf(tab);
    if (i >= 0)
        m_pTabs->setCurrentIndex(i);
}

QString CTableBar::HelpTopic(Tab tab) const
{
    for (const STabInfo& info : kTabs)
        if (info.tab == tab)
            return info.help ? QString::fromLatin1(info.help) : QString();
    // An unknown tab and one without help both give an empty topic, for which OnHelp shows
    // nothing.
    return QString();
}

// Null on every tab but reports and scripts, which is what greys out saving and discarding there.
CTextTableGrid* CTableBar::TextGrid() const
{
    const Tab t = ActiveTab();
    return t == TabReports || t == TabScripts ? dynamic_cast<CTextTableGrid*>(Grid(t)) : nullptr;
}

void CTableBar::CatalogOpened()
{
    for (CTableGridCtrl* g : m_grids)
        if (g)
            g->Grid()->Open();
    ActivateTab(TabCatalogInfo);
    // Set by hand, since Qt sends no currentChanged when the first tab was the current one
    // already.
    m_nLastIndex = m_pTabs->currentIndex();
}

void CTableBar::CatalogClosed()
{
    // A row still being typed is written as if it were left, while the catalogue is open.
    for (CTableGridCtrl* g : m_grids)
        if (g) {
            g->Grid()->CommitCurrentRow();
            g->Grid()->Close();
        }
}

// Does nothing while the bar is hidden, so a jump to a script line does not open it.
void CTableBar::GotoLibraryLine(const QString& library, int line)
{
    if (!isVisible())
        return;
    ActivateTab(TabScripts);
    if (auto* scripts = dynamic_cast<CTextTableGrid*>(Grid(TabScripts)))
        scripts->GotoLine(library, line);
}

// Qt calls this when the new page is already current, so ActiveTab no longer tells which tab was
// left. m_nLastIndex remembers it and may be overwritten only after that tab's row has been
// written.
void CTableBar::OnTabChange(int index)
{
    // Unsaved report and library texts are asked about first.
    for (Tab t : {TabReports, TabScripts})
        if (auto* text = dynamic_cast<CTextTableGrid*>(Grid(t)))
            text->SaveIfModified();
    // The row being typed in the tab left is written as it would be on leaving the row.
    if (m_nLastIndex >= 0 && m_nLastIndex < m_order.size())
        if (CTableGridCore* g = Grid(m_order[m_nLastIndex]))
            g->CommitCurrentRow();
    m_nLastIndex = index;
    const Tab tab = ActiveTab();
    // The order chosen in the list is used by the preview alone, so the list is filled and enabled
    // just for the tabs that have one.
    FillOrderList(tab == TabReports || tab == TabPrintJobs);
    // These grids go back to sheet 0 on each visit, whichever sheet was shown before.
    if (tab == TabMaterial || tab == TabFilters || tab == TabDruckstufen || tab == TabLeitbleche || tab == TabTeileFelder)
        if (CTableGridCore* g = Grid(tab))
            g->SetCurrentTab(0);
}

// Prefers the combo box in the frame's tool bar. Without a frame or that combo it makes a hidden
// one of its own on first use and keeps it, so callers get a list to fill and read either way.
QComboBox* CTableBar::OrderList() const
{
    if (CHostFrame* frame = CHostFrame::Get())
        if (QComboBox* combo = frame->GetToolBarCombo(145))
            return combo;
    if (!m_pOwnOrders) {
        auto* self = const_cast<CTableBar*>(this);
        self->m_pOwnOrders = new QComboBox(self);
        self->m_pOwnOrders->setObjectName(QStringLiteral("32851"));
        self->m_pOwnOrders->hide();
    }
    return m_pOwnOrders;
}

// The list is emptied first in every case, so a disabled list, or one without a jobs database,
// shows no orders from before.
void CTableBar::FillOrderList(bool enable)
{
    QComboBox* combo = OrderList();
    combo->clear();
    combo->setEnabled(enable);
    if (!enable)
        return;
    // Every order once, in the stored order, with its sheet as item data.
    try {
        const QString path = GetJobsDatabaseName();
        if (path.isEmpty())
            return;
        CDbConnection db;
        db.Open(path, true);
        const CDbRows rows = db.Select(QStringLiteral("SELECT OrderNumber, SheetID FROM Orders ORDER BY rowid"));
        int last = 0;
        // Lets an order number 0 in the first row through, which would otherwise match the
        // starting value of last.
        bool first = true;
        for (int r = 0; r < rows.Count(); ++r) {
            const int order = rows.Value(r, 0).toInt();
            // Drops a row whose order equals that of the row before: 7, 7, 8 fills in 7 and 8,
            // with the sheet of the first 7.
            if (!first && order == last)
                continue;
            first = false;
            last = order;
            combo->addItem(QString::asprintf("%i", order), rows.Value(r, 1));
        }
    } catch (const CDbException&) {
        // What was read stays.
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

// Collects id, title and parameters from the current report or print job and passes them to the
// application together with the chosen order.
void CTableBar::OnPreview()
{
    int id = 0;
    QString title, params;
    const Tab tab = ActiveTab();
    if (tab == TabReports) {
        if (auto* g = dynamic_cast<CTextTableGrid*>(Grid(tab)))
            g->GetCurrentReport(id, title, params);
    } else if (tab == TabPrintJobs) {
        if (auto* g = dynamic_cast<CPrintJobsGrid*>(Grid(tab)))
            g->GetCurrentJob(id, title, params);
    } else {
        return;
    }
    QComboBox* combo = OrderList();
    // Order 0 is passed on when nothing is chosen in the list.
    const long order = combo && combo->currentIndex() >= 0 ? combo->currentText().toLong() : 0;
    if (CHostApp* app = CHostApp::Get())
        app->DoReportPreview(id, title, params, order, -1, -1);
}

// The tab's caption, with the title of the current sheet after a dash when the grid has more than
// one. It serves as the page heading and as part of the document name.
QString CTableBar::PrintTitle() const
{
    const Tab tab = ActiveTab();
    const int index = m_pTabs->currentIndex();
    if (index < 0)
        return QString();
    QString title = m_pTabs->tabText(index);
    if (CTableGridCore* g = Grid(tab))
        if (g->GetTabs().size() > 1)
            for (const CGridTab& t : g->GetTabs())
                if (t.id == g->GetCurrentTab())
                    title = QStringLiteral("%1 - %2").arg(title, t.title);
    return title;
}

namespace {

// The pages of the active grid: the catalogue page header, then the grid's rows, or the shown
// text as the code editor prints it.
class CTablePrintSource : public CPageSource {
public:
    CTablePrintSource(CTableGridCore* grid, CCodeEdit* text, const QString& title)
        : m_pages(grid), m_pText(text), m_sTitle(title) {}
    // Counts the pages, and for a grid also sets the rows per page that PrintPage relies on. Both
    // cut the area down with CatalogPrintArea, so the rows counted are the rows that fit when
    // drawn.
    int Prepare(QString&) override
    {
        const KRect area = PageArea();
        if (m_pText) {
            // The page count measured as the pages will be drawn (logical units are the same).
            QImage scratch(8, 8, QImage::Format_RGB32);
            QPainter painter(&scratch);
            CPainterSurface dc(painter);
            return std::max(1, m_pText->GetPageCount(dc, CatalogPrintArea(area)));
        }
        return m_pages.Paginate(CatalogPrintArea(area));
    }
    QString Name() const override { return m_sTitle; }
    void PrintPage(CDrawSurface& dc, int page, const KRect& area) override
    {
        PrintCatalogPageHeader(dc, page, QStringLiteral("Table: %1").arg(m_sTitle), area);
        if (m_pText)
            m_pText->PrintPage(dc, CatalogPrintArea(area), page);
        else
            m_pages.PrintPage(dc, page, CatalogPrintArea(area));
    }
    QString DocumentName() const override { return QStringLiteral("Kestrin - ") + m_sTitle; }

private:
    CGridPrintPages m_pages;
    CCodeEdit* m_pText;
    QString m_sTitle;
};

} // namespace

void CTableBar::OnPrint()
{
    CTableGridCtrl* g = GridCtrl(ActiveTab());
    if (!g)
        return;
    const QString title = PrintTitle();
    SelectPrinter(0, 2);
    // A hidden editor counts as none, and the grid's rows are printed instead of the text.
    auto* text = qobject_cast<CCodeEdit*>(g->TextEditor() && g->TextEditor()->isVisible() ? g->TextEditor() : nullptr);
    CTablePrintSource source(g->Grid(), text, title);
    PrintThroughDialog(source);
}

// False when the dialog is cancelled, otherwise the answer of PrintPages. Prepare has to be called
// before any page is drawn, since a source may set up its layout there.
bool PrintThroughDialog(CPageSource& source)
{
    QString message;
    const int pages = source.Prepare(message);
    KPrintDialogRequest request;
    request.printer = ApplicationPrinter();
    if (!ShowPrintDialog(request, source.DocumentName()))
        return false;
    CWaitCursor wait;
    return PrintPages(source, request, pages, source.DocumentName());
}

// Tries the most specific help first and goes on to the next topic whenever ShowHelpTopic returns
// false. Tabs without a visible text go straight to their own topic.
void CTableBar::OnHelp()
{
    // The report and library texts: the word at the caret first.
    const Tab tab = ActiveTab();
    CTableGridCtrl* g = GridCtrl(tab);
    auto* code = g ? qobject_cast<CCodeEdit*>(g->TextEditor()) : nullptr;
    if ((tab == TabReports || tab == TabScripts) && code && code->isVisible()) {
        const QString word = code->GetWordAtCaret();
        if (tab == TabReports) {
            if (!word.isEmpty()) {
                // Only a word starting with & is looked up among the macros; if it is not found
                // there, the SQL and report topics get their turn.
                if (word.startsWith(QLatin1Char('&')) && ShowHelpTopic(QStringLiteral("Report_Generator/Macros"), word))
                    return;
                if (ShowHelpTopic(QStringLiteral("Report_Generator/SQL_Syntax"), word)
                    || ShowHelpTopic(QStringLiteral("Report_Generator/Reports"), word))
                    return;
            }
            ShowHelpTopic(QStringLiteral("Report_Generator/Reports"));
            return;
        }
        if (!word.isEmpty()) {
            // A command of one of the view scripts: its keyword help.
            if (auto* cat = dynamic_cast<CCatalogTabsBar*>(GetCatalogView()))
                for (CCatalogBar::SubBar which : {CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes})
                    if (CViewBar* bar = cat->ViewBar(which))
                        if (bar->View() && bar->View()->FindCommand(word) >= 0) {
                            ShowHelpKeyword(word);
                            return;
                        }
            if (ShowHelpTopic(QStringLiteral("Report_Generator/Macros"), word))
                return;
        }
        ShowHelpTopic(QStringLiteral("About/About_Script"), word);
        return;
    }
    const QString topic = HelpTopic(ActiveTab());
    if (!topic.isEmpty())
        ShowHelpTopic(topic);
}

bool CTableBar::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // The active grid's own handling first; the report and script grids have none beyond the bar's.
    return CCmdTarget::OnCmdMsg(id, ui);
}

void CTableBar::showEvent(QShowEvent* e)
{
    QDockWidget::showEvent(e);
    if (CCatalogView* bar = GetCatalogView())
        bar->Refresh(false);
    if (CHostFrame* frame = CHostFrame::Get())
        frame->UpdateEditToolBar();
}

void CTableBar::closeEvent(QCloseEvent* e)
{
    // A row that cannot be written keeps the bar open, so what was typed is still there to be
    // corrected.
    if (CTableGridCore* g = Grid(ActiveTab()); g && !g->CommitCurrentRow()) {
        e->ignore();
        return;
    }
    QDockWidget::closeEvent(e);
}

void CTableBar::hideEvent(QHideEvent* e)
{
    // Hidden another way (the View menu): what is typed is written as far as it can be.
    if (CTableGridCore* g = Grid(ActiveTab()); g && !e->spontaneous())
        g->CommitCurrentRow();
    QDockWidget::hideEvent(e);
    if (CHostFrame* frame = CHostFrame::Get())
        frame->UpdateEditToolBar();
}

void CTableBar::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDockWidget::keyPressEvent(e);
}
