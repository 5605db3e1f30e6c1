// The plate stock editor and the printed plate list.
#include "catedit/PlatesEditorDlg.h"

#include "host/HostHelpers.h"
#include "host/ShortDate.h"
#include "host/HostApp.h"
#include "host/Preview.h"
#include "host/PrinterSettings.h"
#include "catalog/Catalog.h"
#include "catedit/CatalogPrint.h"
#include "catedit/TableEditorBar.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QIcon>

#include <QDate>
#include <algorithm>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The plate list: a header block (title, notice, material, date), then the grid's pages.
class CPlateListSource : public CPageSource {
public:
    explicit CPlateListSource(CPlatesGrid* grid) : m_pGrid(grid), m_pages(grid) {}
    int Prepare(QString&) override { return m_pages.Paginate(RowsArea(PageArea())); }
    QString Name() const override { return QStringLiteral("Tafelliste"); }
    QString DocumentName() const override { return QStringLiteral("Tafelliste"); }
    void PrintPage(CDrawSurface& dc, int page, const KRect& area) override
    {
        // The header block stands above the first page's rows only.
        if (page == 1)
            PrintHeader(dc, area);
        m_pages.PrintPage(dc, page, RowsArea(area));
    }

private:
    // The rows stand 40 mm below the top, below the header block.
    static KRect RowsArea(const KRect& page) { return InsetPage(page, 0, 40, 0, 0); }
    void PrintHeader(CDrawSurface& dc, const KRect& area)
    {
        const KFont title{QStringLiteral("MS Sans Serif"), 80, 0, 0, 700, true};
        const KFont notice{QStringLiteral("MS Sans Serif"), 25, 0, 0, 400, true};
        const KFont text{QStringLiteral("MS Sans Serif"), 50, 0, 0, 400, false};
        const int x = area.left;
        int y = area.top - 20;
        dc.Text(x, y, _str(208), title);
        y = area.top - title.height - 22;
        dc.Text(x, y, _str(60871), notice);
        y = area.top - title.height - notice.height - 72;
        const QString material = ResolveID(QStringLiteral("Materialarten"), m_pGrid->CurrentMaterial(), QString());
        dc.Text(x, y, QStringLiteral("%1: %2").arg(_str(10069), material), text);
        y -= text.height + 5;
        dc.Text(x, y, QStringLiteral("%1: %2").arg(_str(207), ShortDateText(QDate::currentDate())), text);
    }

    CPlatesGrid* m_pGrid;
    CGridPrintPages m_pages;
};

} // namespace

CPlatesEditorDlg::CPlatesEditorDlg(QWidget* parent) : CDialog(266, QStringLiteral("Dialogs/Plates_Editor"), parent)
{
    setWindowIcon(QIcon(QStringLiteral(":/pictures/267.png")));
    OnCommand(ID_REFRESH, [this] { if (Grid()) Grid()->Requery(); });
    OnCommand(ID_PRINT_LIST, [this] { PrintPlateList(); });
    OnCommand(ID_CLOSE, [this] { OnCancel(); });
}

CPlatesEditorDlg::~CPlatesEditorDlg() = default;

CPlatesGrid* CPlatesEditorDlg::Grid() const
{
    return m_pGrid ? static_cast<CPlatesGrid*>(m_pGrid->Grid()) : nullptr;
}

void CPlatesEditorDlg::OnInitDialog()
{
    setWindowTitle(Text(QStringLiteral("caption"), _str(208)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pGrid = new CTableGridCtrl(std::make_unique<CPlatesGrid>(), this);
    m_pGrid->setObjectName(QStringLiteral("10036"));
    m_pGrid->installEventFilter(this);
    layout->addWidget(m_pGrid, 1);
    auto* buttons = new QHBoxLayout;
    for (auto [id, fallback] : {std::pair<UINT, const char*>{ID_REFRESH, "Refresh"}, {ID_PRINT_LIST, "Print"}, {ID_CLOSE, "Close"}}) {
        auto* b = new QPushButton(Text(id, QString::fromLatin1(fallback)), this);
        b->setObjectName(QString::number(id));
        // A click leaves the focus where it is: an edit open in the grid is taken whole by the
        // command, not dropped as the focus leaves it. Tab still reaches the buttons.
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, [this, id = id] { OnCmdMsg(id, nullptr); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(520, 420);
    Grid()->Open();
    m_pGrid->FitColumns();
    m_pGrid->Reformat();
    // Wide enough for every column and its heading, within the screen.
    const int columns = m_pGrid->horizontalHeader()->length() + m_pGrid->verticalHeader()->width()
        + m_pGrid->verticalScrollBar()->sizeHint().width() + 2 * m_pGrid->frameWidth() + 4;
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() - 40 : columns;
    resize(std::max(width(), std::min(columns, room)), height());
}

void CPlatesEditorDlg::OnCancel()
{
    // Close (the button, the window's close box, Esc): a plate typed but not left yet is written
    // first; one the database refuses keeps the dialog open, its reason already shown.
    if (Grid() && !Grid()->CommitCurrentRow())
        return;
    CDialog::OnCancel();
}

bool CPlatesEditorDlg::eventFilter(QObject* watched, QEvent* e)
{
    // Keys that reach the grid itself (an open edit takes its own keys first).
    if (watched != m_pGrid || e->type() != QEvent::KeyPress || !Grid())
        return CDialog::eventFilter(watched, e);
    const auto* k = static_cast<QKeyEvent*>(e);
    const bool ctrl = k->modifiers() & Qt::ControlModifier;
    const bool back = k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier));
    CPlatesGrid* g = Grid();
    if (k->key() == Qt::Key_Escape && !g->IsEditing() && !g->IsRowDirty(g->GetCurrentRow())) {
        OnCancel();
        return true;
    }
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
        const bool atEnd = back ? g->GetCurrentCol() == 0 && g->GetCurrentRow() == 0
                                : g->GetCurrentCol() == g->GetNumberCols() - 1 && g->GetCurrentRow() == g->GetNumberRows() - 1;
        if (ctrl || atEnd) {
            // Past the grid's own children (its material tabs) to the next control outside it.
            for (int i = 0; i < 8; ++i) {
                focusNextPrevChild(!back);
                const QWidget* focus = QApplication::focusWidget();
                if (!focus || (focus != m_pGrid && !m_pGrid->isAncestorOf(focus)))
                    break;
            }
            return true;
        }
    }
    return CDialog::eventFilter(watched, e);
}

void CPlatesEditorDlg::PrintPlateList()
{
    if (!Grid())
        return;
    Grid()->CommitCurrentRow();
    SelectPrinter(0, 2);
    CPlateListSource source(Grid());
    PrintThroughDialog(source);
}

void InstallPlatesEditor()
{
    if (CHostApp* app = CHostApp::Get())
        app->Slots().plateStock = [] {
            CPlatesEditorDlg dlg;
            dlg.DoModal();
        };
}
