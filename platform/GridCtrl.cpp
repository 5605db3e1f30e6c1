// The grid widget: painting of the core's cell records and forwarding of input to the core.
#include "platform/GridCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

namespace {

QColor FromColorRef(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

Qt::Alignment AlignOf(const CGridCell& cell)
{
    const Qt::Alignment h = cell.alignment == CGridCell::AlignRight   ? Qt::AlignRight
                            : cell.alignment == CGridCell::AlignCenter ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

// Whether a text is a number as the program writes one: a sign, digits and one point at most.
bool IsPlainNumber(const QString& text)
{
    int i = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            digit = true;
        else if (text[i] == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// The text a cell shows: with decimals, a number is shown with that many places. Any other text
// ("1e3", "1,5" typed and not yet stored) is shown as it is, never as another number.
QString ShownText(const CGridCell& cell)
{
    if (cell.decimals < 0 || !IsPlainNumber(cell.text))
        return cell.text;
    bool ok = false;
    const double v = cell.text.toDouble(&ok);
    return ok ? QString::number(v, 'f', cell.decimals) : cell.text;
}

// Whether a shown text is a number (digits with a sign, separators, blanks between groups and an
// exponent): such a text is never shown in part.
bool IsNumberText(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?[0-9.,][0-9.,' ]*([eE][+-]?[0-9]+)?\\s*$"));
    bool digit = false;
    for (const QChar c : text)
        digit = digit || c.isDigit();
    return digit && number.match(text).hasMatch();
}

// The text painted into a text area `width` pixels wide: the text itself, or, for a number that
// is wider, a row of '#' across the area (the whole value is in the cell's tip).
QString FittedText(const QString& text, const QFontMetrics& metrics, int width, bool* cut = nullptr)
{
    const bool tooWide = IsNumberText(text) && metrics.horizontalAdvance(text) > width;
    if (cut)
        *cut = tooWide;
    if (!tooWide)
        return text;
    const int mark = std::max(1, metrics.horizontalAdvance(QLatin1Char('#')));
    return QString(std::max(1, width / mark), QLatin1Char('#'));
}

// What of a text an area shows, for the painter: a text far longer than the area can show (a
// comment of megabytes) would be laid out whole at every paint, seconds each time. Lines outside
// the area and characters beyond what a line of it can show are left out, as the alignment
// places them; every glyph advances a pixel at least, so a line keeps more characters than
// its width holds, and what is painted stays the same.
QString PaintedPart(const QString& text, Qt::Alignment align, const QFontMetrics& metrics, const QRect& area)
{
    const qsizetype perLine = 4 * qsizetype(std::max(area.width(), 0)) + 64;
    const qsizetype lines = std::max(area.height(), 0) / std::max(1, metrics.lineSpacing()) + 2;
    if (text.size() <= perLine * lines)
        return text;
    const qsizetype count = text.count(QLatin1Char('\n')) + 1;
    // The lines kept: those the area shows, the middle ones of a text centred in it.
    qsizetype first = 0, last = count - 1;
    if (count > 2 * lines + 1) {
        if (align & Qt::AlignBottom)
            first = count - lines;
        else if (align & Qt::AlignTop)
            last = lines - 1;
        else {
            first = (count - 1) / 2 - lines;
            last = count - 1 - first;   // the middle stays the middle
        }
    }
    QStringList kept;
    qsizetype start = 0;
    for (qsizetype line = 0; line <= last; ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (line >= first) {
            const qsizetype length = end - start;
            qsizetype from = start;
            if (length > perLine) {
                if (align & Qt::AlignRight)
                    from = end - perLine;
                else if (align & Qt::AlignHCenter)
                    from = start + (length - perLine) / 2;
            }
            kept << text.mid(from, std::min(length, perLine));
        }
        start = end + 1;
    }
    return kept.join(QLatin1Char('\n'));
}

// Whether a window is one the grid's window stands over (the main window of a floating table
// editor).
bool IsOwnerOf(const QWindow* owner, const QWidget* win)
{
    for (const QWidget* w = win->parentWidget(); w; w = w->parentWidget())
        if (w->window()->windowHandle() == owner)
            return true;
    return false;
}

// After a box closed, the window manager and the toolkit hand the activation to the box's owner
// (the main window), each in its own time and some of them after the grid's window asked for it
// again. For a moment the grid's window takes back every such hand-over; meanwhile its edit does
// not take the lost activation for the user leaving the window. The grid finds it as a child.
class CActivationBack : public QObject {
public:
    CActivationBack(QWidget* grid, QWidget* win) : QObject(grid), m_win(win)
    {
        setObjectName(QStringLiteral("activationBack"));
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* to) {
            if (to && m_win && IsOwnerOf(to, m_win))
                m_win->activateWindow();
        });
        QTimer::singleShot(500, this, [this] {
            if (m_win && !QApplication::activeWindow())
                m_win->activateWindow();
            deleteLater();
        });
    }

private:
    QPointer<QWidget> m_win;
};

// Input the grid's owner answered with a box (a refused edit, a row that could not be written):
// the box, as it closes, leaves the activation with the window it stood over, the main window,
// whose focus may be its search box, while the grid may stand in a window of its own. Unless
// another window of that family took the activation on purpose, it comes back to the grid's.
class CKeepActivation {
public:
    explicit CKeepActivation(QWidget* grid) : m_grid(grid), m_win(grid->window()), m_bWas(m_win->isActiveWindow()) {}
    ~CKeepActivation()
    {
        if (!m_bWas || !m_grid || !m_win || m_win->isActiveWindow())
            return;
        QWidget* now = QApplication::activeWindow();
        if (now && !IsOwnerOf(now->windowHandle(), m_win))
            return;
        m_win->activateWindow();
        if (!m_grid->findChild<QObject*>(QStringLiteral("activationBack"), Qt::FindDirectChildrenOnly))
            new CActivationBack(m_grid, m_win);
    }
    CKeepActivation(const CKeepActivation&) = delete;
    CKeepActivation& operator=(const CKeepActivation&) = delete;

private:
    QPointer<QWidget> m_grid;
    QPointer<QWidget> m_win;
    bool m_bWas;
};

// The push button of a button cell: a square at the cell's right edge.
QRect ButtonRect(const QRect& cell)
{
    const int side = std::max(8, cell.height() - 2);
    return QRect(cell.right() - side, cell.top() + 1, side, side);
}

int WindowsKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

} // namespace

// --- painting of cells -----------------------------------------------------------------------------

class CGridDelegate : public QStyledItemDelegate {
public:
    explicit CGridDelegate(CGridCtrl* grid) : QStyledItemDelegate(grid), m_pGrid(grid) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        CGridCore* core = m_pGrid->Core();
        if (!core)
            return;
        const int col = index.column();
        const long row = index.row();
        const CGridCell cell = m_pGrid->GetCell(col, row);
        const QRect r = option.rect;
        const int backRole = cell.backColor != CGridCell::ColorDefault ? cell.backColor
                                                                       : core->OnGetDefBackColor(0);
        QColor back = m_pGrid->RoleColor(backRole, Qt::white);
        QColor fore = m_pGrid->RoleColor(cell.textColor == CGridCell::ColorDefault ? CGridCell::ColorText : cell.textColor,
                                         Qt::black);
        if (cell.backRGB >= 0)
            back = FromColorRef(COLORREF(cell.backRGB));
        if (cell.textRGB >= 0)
            fore = FromColorRef(COLORREF(cell.textRGB));
        CGridCell shown;
        bool joinedInside = false;
        const QRect textRect = m_pGrid->TextArea(col, row, cell, r, &shown, &joinedInside);
        if (core->IsSelected(col, row))
            back = QColor((back.red() + 2 * 51) / 3, (back.green() + 2 * 102) / 3, (back.blue() + 2 * 204) / 3);
        p->save();
        p->fillRect(r, back);
        p->setClipRect(r);
        p->setFont(m_pGrid->CellFont(shown.font));
        p->setPen(fore);
        if (cell.cellType == CGridCell::TypeCheckBox) {
            QStyleOptionButton box;
            box.rect = QRect(0, 0, 13, 13);
            box.rect.moveCenter(r.center());
            box.state = QStyle::State_Enabled
                        | (cell.text.isEmpty() || cell.text == QLatin1String("0") ? QStyle::State_Off : QStyle::State_On);
            m_pGrid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, m_pGrid);
        } else {
            if (cell.cellType == CGridCell::TypeButton) {
                QStyleOptionButton button;
                button.rect = ButtonRect(r);
                button.state = QStyle::State_Enabled | QStyle::State_Raised;
                m_pGrid->style()->drawControl(QStyle::CE_PushButtonBevel, &button, p, m_pGrid);
            }
            const QString text = FittedText(ShownText(shown), p->fontMetrics(), textRect.width());
            p->drawText(textRect, int(AlignOf(shown)), PaintedPart(text, AlignOf(shown), p->fontMetrics(), textRect));
        }
        // Borders: right and bottom, none inside a joined cell.
        p->setPen(QColor(192, 192, 192));
        if (!joinedInside)
            p->drawLine(r.topRight(), r.bottomRight());
        p->drawLine(r.bottomLeft(), r.bottomRight());
        if (col == core->GetCurrentCol() && row == core->GetCurrentRow()) {
            // The focus rectangle one pixel smaller on the right and at the bottom.
            p->setPen(QPen(Qt::black, 1));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    CGridCtrl* m_pGrid;
};

// --- headings -----------------------------------------------------------------------------------

// The top heading (two rows: row -2 above, row -1 below) and the side heading.
class CGridTopHeading : public QHeaderView {
public:
    CGridTopHeading(Qt::Orientation o, CGridCtrl* grid) : QHeaderView(o, grid), m_pGrid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override
    {
        // A low heading, or a core that asks for one, has one row of captions.
        if (orientation() == Qt::Horizontal
            && (rect.height() <= 24 || (m_pGrid->Core() && m_pGrid->Core()->OnGetTopHdgRows() == 1))) {
            PaintCell(p, rect, section, -1);
        } else if (orientation() == Qt::Horizontal) {
            const int h = rect.height() / 2;
            PaintCell(p, QRect(rect.left(), rect.top(), rect.width(), h), section, -2);
            PaintCell(p, QRect(rect.left(), rect.top() + h, rect.width(), rect.height() - h), section, -1);
        } else {
            PaintCell(p, rect, -1, section);
        }
    }

    void PaintCell(QPainter* p, const QRect& r, int col, long row) const
    {
        const CGridCell cell = m_pGrid->GetCell(col, row);
        QColor back = m_pGrid->RoleColor(cell.backColor == CGridCell::ColorDefault ? CGridCell::ColorDark : cell.backColor,
                                         QColor(64, 64, 64));
        QColor fore = m_pGrid->RoleColor(cell.textColor == CGridCell::ColorDefault ? CGridCell::ColorTextOnDark : cell.textColor,
                                         Qt::white);
        if (cell.inverted)
            std::swap(back, fore);
        p->save();
        p->fillRect(r, back);
        p->setPen(back.darker(140));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->setFont(m_pGrid->CellFont(cell.font));
        p->setPen(fore);
        p->drawText(r.adjusted(2, 0, -2, 0), int(AlignOf(cell)), cell.text);
        p->restore();
    }

    // Near the right edge of a sizable section the press sizes it; anywhere else it is the core's.
    bool OnSizingEdge(const QPoint& pos) const
    {
        if (orientation() != Qt::Horizontal)
            return false;
        const int col = logicalIndexAt(pos);
        for (int c : {col, col - 1}) {
            if (c < 0 || c >= count() || sectionResizeMode(c) != QHeaderView::Interactive)
                continue;
            const int right = sectionViewportPosition(c) + sectionSize(c);
            if (std::abs(pos.x() - right) <= 4)
                return true;
        }
        return false;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (OnSizingEdge(e->pos()) || !m_pGrid->Core()) {
            QHeaderView::mousePressEvent(e);
            return;
        }
        CGridCore* core = m_pGrid->Core();
        if (!m_pGrid->EndEditBeforeInput())
            return;
        const int section = logicalIndexAt(e->pos());
        if (orientation() == Qt::Horizontal) {
            const long row = core->OnGetTopHdgRows() == 2 && e->pos().y() < height() / 2 ? -2 : -1;
            if (e->button() == Qt::LeftButton) {
                core->OnTH_LClicked(section, row, true, false);
            } else if (e->button() == Qt::RightButton) {
                const int menu = core->OnTH_RClicked(section, row, true, false);
                if (menu >= 0)
                    emit m_pGrid->ContextMenuRequested(menu, e->globalPosition().toPoint());
            }
        } else {
            if (e->button() == Qt::LeftButton) {
                m_bDragging = true;
                core->OnSH_LClicked(-1, section, true, false);
            } else if (e->button() == Qt::RightButton) {
                const int menu = core->OnSH_RClicked(-1, section, true, false);
                if (menu >= 0)
                    emit m_pGrid->ContextMenuRequested(menu, e->globalPosition().toPoint());
            }
        }
        m_pGrid->RedrawAll();
        m_pGrid->SyncEditor();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (orientation() == Qt::Vertical && m_bDragging && m_pGrid->Core()) {
            const int row = logicalIndexAt(e->pos());
            if (row >= 0) {
                m_pGrid->Core()->OnSH_MouseMove(-1, row, false);
                m_pGrid->viewport()->update();
            }
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (orientation() == Qt::Vertical && m_bDragging && m_pGrid->Core()) {
            m_bDragging = false;
            m_pGrid->Core()->OnSH_LClicked(-1, logicalIndexAt(e->pos()), false, false);
            m_pGrid->RedrawAll();
            return;
        }
        if (orientation() == Qt::Horizontal && m_pGrid->Core() && !m_pGrid->Core()->IsEditing()
            && e->button() == Qt::LeftButton)
            m_pGrid->Core()->OnTH_LClicked(logicalIndexAt(e->pos()), -1, false, false);
        QHeaderView::mouseReleaseEvent(e);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }

private:
    CGridCtrl* m_pGrid;
    bool m_bDragging = false;
};

// The corner button: the corner cell's text; clicks go to the core.
class CGridCorner : public QWidget {
public:
    explicit CGridCorner(CGridCtrl* grid) : QWidget(grid), m_pGrid(grid) { setObjectName(QStringLiteral("corner")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const CGridCell cell = m_pGrid->GetCell(-1, -1);
        const QColor back = m_pGrid->RoleColor(cell.backColor == CGridCell::ColorDefault ? CGridCell::ColorDark : cell.backColor,
                                               QColor(64, 64, 64));
        p.fillRect(rect(), back);
        p.setPen(m_pGrid->RoleColor(CGridCell::ColorTextOnDark, Qt::white));
        p.setFont(m_pGrid->CellFont(cell.font));
        p.drawText(rect().adjusted(1, 0, -1, 0), Qt::AlignCenter, cell.text);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        CGridCore* core = m_pGrid->Core();
        if (!core || !m_pGrid->EndEditBeforeInput())
            return;
        if (e->button() == Qt::LeftButton) {
            core->OnCB_LClicked(true, false);
        } else if (e->button() == Qt::RightButton) {
            const int menu = core->OnCB_RClicked(true, false);
            if (menu >= 0)
                emit m_pGrid->ContextMenuRequested(menu, e->globalPosition().toPoint());
        }
        m_pGrid->RedrawAll();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (m_pGrid->Core() && !m_pGrid->Core()->IsEditing() && e->button() == Qt::LeftButton)
            m_pGrid->Core()->OnCB_LClicked(false, false);
    }

private:
    CGridCtrl* m_pGrid;
};

// --- the model ------------------------------------------------------------------------------------

CGridModel::CGridModel(CGridCtrl* grid) : QAbstractTableModel(grid), m_pGrid(grid) {}

int CGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nRows;
}

int CGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_nCols;
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_pGrid->Core())
        return {};
    const CGridCell cell = m_pGrid->GetCell(index.column(), index.row());
    switch (role) {
    case Qt::DisplayRole: return ShownText(cell);
    case Qt::TextAlignmentRole: return int(AlignOf(cell));
    case Qt::FontRole: return m_pGrid->CellFont(cell.font);
    case Qt::ForegroundRole: return m_pGrid->RoleColor(cell.textColor, Qt::black);
    case Qt::BackgroundRole: return m_pGrid->RoleColor(cell.backColor, Qt::white);
    default: return {};
    }
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_pGrid->Core())
        return {};
    return orientation == Qt::Horizontal ? m_pGrid->GetCell(section, -1).text : m_pGrid->GetCell(-1, section).text;
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsDropEnabled : Qt::ItemIsDropEnabled;
}

bool CGridModel::SyncSize()
{
    CGridCore* core = m_pGrid->Core();
    const int rows = core ? int(core->GetNumberRows()) : 0;
    const int cols = core ? core->GetNumberCols() : 0;
    if (cols != m_nCols) {
        beginResetModel();
        m_nRows = rows;
        m_nCols = cols;
        endResetModel();
        return true;
    }
    if (rows > m_nRows) {
        beginInsertRows(QModelIndex(), m_nRows, rows - 1);
        m_nRows = rows;
        endInsertRows();
    } else if (rows < m_nRows) {
        beginRemoveRows(QModelIndex(), rows, m_nRows - 1);
        m_nRows = rows;
        endRemoveRows();
    }
    return false;
}

void CGridModel::CellChanged(int col, long row)
{
    if (col >= 0 && col < m_nCols && row >= 0 && row < m_nRows)
        emit dataChanged(index(int(row), col), index(int(row), col));
}

void CGridModel::RowChanged(long row)
{
    if (row >= 0 && row < m_nRows && m_nCols > 0)
        emit dataChanged(index(int(row), 0), index(int(row), m_nCols - 1));
}

// --- the cell edit ---------------------------------------------------------------------------------

void CGridCellEdit::focusInEvent(QFocusEvent* e)
{
    CCellEdit::focusInEvent(e);
    if (m_bKeepCursor) {
        deselect();
        end(false);
    }
}

// --- the grid --------------------------------------------------------------------------------------

CGridCtrl::CGridCtrl(QWidget* parent) : QTableView(parent)
{
    m_pModel = new CGridModel(this);
    setHorizontalHeader(new CGridTopHeading(Qt::Horizontal, this));
    setVerticalHeader(new CGridTopHeading(Qt::Vertical, this));
    setModel(m_pModel);
    setItemDelegate(new CGridDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setMouseTracking(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setFixedHeight(40);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setFixedWidth(40);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_normal = font();
    m_small = font();
    m_small.setPointSizeF(std::max(6.0, m_small.pointSizeF() - 1));

    m_pCorner = new CGridCorner(this);
    m_pTabs = new QTabBar(this);
    m_pTabs->setObjectName(QStringLiteral("sheetTabs"));
    m_pTabs->setShape(QTabBar::RoundedSouth);
    m_pTabs->setDrawBase(false);
    m_pTabs->setExpanding(false);
    m_pTabs->setUsesScrollButtons(true);
    m_pTabs->setAcceptDrops(true);
    m_pTabs->installEventFilter(this);
    verticalScrollBar()->setAcceptDrops(true);
    verticalScrollBar()->installEventFilter(this);
    addScrollBarWidget(m_pTabs, Qt::AlignLeft);
    // The scroll bar's row is as high as the tabs.
    m_pTabs->setDocumentMode(true);
    m_pTabs->setStyleSheet(QStringLiteral("QTabBar::tab { height: 18px; padding: 0 8px; }"));
    const int tabsHeight = std::max(20, m_pTabs->sizeHint().height());
    m_pTabs->setFixedHeight(tabsHeight);
    horizontalScrollBar()->setFixedHeight(tabsHeight);
    connect(m_pTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_bSyncingTabs || !m_pCore || index < 0)
            return;
        const CKeepActivation keep(this);
        if (!EndEditBeforeInput()) {
            TabsChanged();   // the refused edit keeps its sheet
            return;
        }
        const int id = m_pTabs->tabData(index).toInt();
        m_pCore->SetCurrentTab(id);
        TabsChanged();   // a refused switch shows the current sheet's tab again
        RedrawAll();
        SyncEditor();
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &CGridCtrl::OnSectionResized);
    // Rows come and go with the core's data: the side heading follows their labels.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &CGridCtrl::FitSideHeading);
    connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, &CGridCtrl::FitSideHeading);
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CGridCtrl::FitSideHeading);
}

CGridCtrl::~CGridCtrl()
{
    if (m_pCore && m_pCore->GetViewLink() == this)
        m_pCore->SetViewLink(nullptr);
}

void CGridCtrl::SetCore(CGridCore* core)
{
    if (m_pCore && m_pCore->GetViewLink() == this)
        m_pCore->SetViewLink(nullptr);
    CloseEditor();
    m_pCore = core;
    if (m_pCore)
        m_pCore->SetViewLink(this);
    Reformat();
}

void CGridCtrl::SetRoleColor(int role, COLORREF color)
{
    m_colors[role] = FromColorRef(color);
}

QColor CGridCtrl::RoleColor(int role, const QColor& fallback) const
{
    if (role == CGridCell::ColorRed)
        return QColor(255, 0, 0);
    return m_colors.value(role, fallback);
}

void CGridCtrl::SetFonts(const QFont& normal, const QFont& small)
{
    m_normal = normal;
    m_small = small;
    ApplyColumnWidths();   // default widths fit the new fonts
    viewport()->update();
}

void CGridCtrl::SetUniformRowHeight(int height)
{
    if (height > 0)
        verticalHeader()->setDefaultSectionSize(height);
}

void CGridCtrl::CoreDestroyed()
{
    // The core is half gone: no edit may finish into it and nothing may be painted from it.
    m_pCore = nullptr;
    CloseEditor();
    Reformat();
}

CGridCell CGridCtrl::GetCell(int col, long row) const
{
    CGridCell cell;
    if (m_pCore)
        m_pCore->OnGetCell(col, row, &cell);
    return cell;
}

QRect CGridCtrl::CellRect(int col, long row) const
{
    return visualRect(m_pModel->index(int(row), col));
}

QRect CGridCtrl::TextArea(int col, long row, const CGridCell& cell, const QRect& r, CGridCell* shown, bool* joinedInside) const
{
    // A joined cell is painted as one: the origin's text over the whole span.
    *shown = cell;
    *joinedInside = false;
    QRect area = r;
    if (cell.joinCol >= 0 && cell.joinCol <= col && m_pCore) {
        const CGridCell origin = cell.joinCol == col ? cell : GetCell(cell.joinCol, cell.joinRow >= 0 ? cell.joinRow : row);
        shown->text = origin.text;
        shown->alignment = origin.alignment;
        shown->font = origin.font;
        const int last = cell.joinCol + (origin.joinSpan > 0 ? origin.joinSpan : cell.joinSpan);
        const QRect first = CellRect(cell.joinCol, row);
        const QRect end = CellRect(std::min(last, m_pCore->GetNumberCols() - 1), row);
        area = QRect(first.topLeft(), QPoint(end.right(), r.bottom()));
        *joinedInside = col < last;
    }
    if (cell.cellType == CGridCell::TypeButton)
        area.setRight(ButtonRect(r).left() - 1);
    // The text keeps 2 pixels off each side.
    return area.adjusted(2, 0, -2, 0);
}

QString CGridCtrl::DisplayText(int col, long row, QString* whole) const
{
    if (whole)
        whole->clear();
    const CGridCell cell = GetCell(col, row);
    if (cell.cellType == CGridCell::TypeCheckBox)
        return QString();
    CGridCell shown;
    bool joinedInside = false;
    const QRect area = TextArea(col, row, cell, CellRect(col, row), &shown, &joinedInside);
    const QString text = ShownText(shown);
    bool cut = false;
    const QString painted = FittedText(text, QFontMetrics(CellFont(shown.font)), area.width(), &cut);
    if (cut && whole)
        *whole = text;
    return painted;
}

void CGridCtrl::Reformat()
{
    m_pModel->SyncSize();
    ApplyColumnWidths();
    FitSideHeading();
    TabsChanged();
    updateGeometries();
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    m_pCorner->update();
}

void CGridCtrl::ApplyColumnWidths()
{
    if (!m_pCore)
        return;
    m_bApplyingWidths = true;
    horizontalHeader()->setFixedHeight(m_pCore->OnGetTopHdgRows() == 1 ? 20 : 40);
    for (int c = 0; c < m_pModel->columnCount(); ++c) {
        int w = m_pCore->OnGetColWidth(c);
        if (w > 0 && m_pCore->OnIsDefaultColWidth(c)) {
            const int fit = FitColumnWidth(c);
            if (fit > w) {
                w = fit;
                m_pCore->OnColFitted(c, w);
            }
        }
        if (w >= 0)
            setColumnWidth(c, w);
        horizontalHeader()->setSectionResizeMode(c, w > 0 && m_pCore->OnCanSizeCol(c) ? QHeaderView::Interactive
                                                                                     : QHeaderView::Fixed);
    }
    m_bApplyingWidths = false;
}

int CGridCtrl::TextWidth(const CGridCell& cell) const
{
    // The cell painter keeps 2 pixels each side; a few more keep text off the lines.
    const int padding = 8;
    return QFontMetrics(CellFont(cell.font)).horizontalAdvance(cell.text) + padding;
}

int CGridCtrl::FitColumnWidth(int col) const
{
    CGridCell digits;
    digits.text = QStringLiteral("00000");
    int w = TextWidth(digits);
    for (long row : {-2L, -1L}) {
        const CGridCell cell = GetCell(col, row);
        if (!cell.text.isEmpty())
            w = std::max(w, TextWidth(cell));
    }
    return w;
}

void CGridCtrl::FitSideHeading()
{
    if (!m_pCore)
        return;
    // Row labels grow with the row number: the last rows have the widest ("1000:").
    int w = m_pCore->OnGetSideHdgWidth();
    const long rows = m_pModel->rowCount();
    for (long row = std::max(0L, rows - 2); row < rows; ++row) {
        const CGridCell cell = GetCell(-1, row);
        if (!cell.text.isEmpty())
            w = std::max(w, TextWidth(cell));
    }
    if (verticalHeader()->width() != w)
        verticalHeader()->setFixedWidth(w);
}

void CGridCtrl::OnSectionResized(int col, int, int newSize)
{
    if (m_bApplyingWidths || !m_pCore)
        return;
    if (!m_pCore->OnCanSizeCol(col)) {
        ApplyColumnWidths();
        return;
    }
    int w = newSize;
    m_pCore->OnColSized(col, &w);
}

// --- view link ---------------------------------------------------------------------------------

void CGridCtrl::RedrawCell(int col, long row)
{
    // While drawing is locked (a command over many rows) nothing is asked or told cell by cell:
    // the unlock takes the core's size once and paints what is shown.
    if (m_nLock > 0)
        return;
    if (m_pModel->SyncSize())
        ApplyColumnWidths();
    m_pModel->CellChanged(col, row);
}

void CGridCtrl::RedrawRow(long row)
{
    if (m_nLock > 0)
        return;
    if (m_pModel->SyncSize())
        ApplyColumnWidths();
    m_pModel->RowChanged(row);
    verticalHeader()->viewport()->update();
}

void CGridCtrl::RedrawAll()
{
    if (m_nLock > 0)
        return;
    if (m_pModel->SyncSize())
        ApplyColumnWidths();
    viewport()->update();
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    m_pCorner->update();
}

void CGridCtrl::EnsureVisible(int col, long row)
{
    // While drawing is locked (a long command appends or moves through many rows) the view is
    // neither resized nor scrolled for each move: that lays the whole table out again every time.
    // The unlock brings the current cell into view once.
    if (m_nLock > 0) {
        m_bScrollAtUnlock = true;
        return;
    }
    m_pModel->SyncSize();
    // Rows just added are laid out first: a scroll to a row the view has not laid out yet is lost.
    executeDelayedItemsLayout();
    const QModelIndex i = m_pModel->index(int(row), std::max(0, col));
    if (i.isValid())
        scrollTo(i);
    viewport()->update();
}

void CGridCtrl::TakeFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void CGridCtrl::LockDrawing(bool lock)
{
    m_nLock += lock ? 1 : -1;
    if (m_nLock < 0)
        m_nLock = 0;
    viewport()->setUpdatesEnabled(m_nLock == 0);
    if (m_nLock == 0) {
        RedrawAll();
        if (m_bScrollAtUnlock && m_pCore) {
            m_bScrollAtUnlock = false;
            EnsureVisible(m_pCore->GetCurrentCol(), m_pCore->GetCurrentRow());
        }
    }
}

void CGridCtrl::TabsChanged()
{
    m_bSyncingTabs = true;
    const QVector<CGridTab> tabs = m_pCore ? m_pCore->GetTabs() : QVector<CGridTab>();
    while (m_pTabs->count() > tabs.size())
        m_pTabs->removeTab(m_pTabs->count() - 1);
    for (int i = 0; i < tabs.size(); ++i) {
        if (i >= m_pTabs->count())
            m_pTabs->addTab(tabs[i].title);
        else if (m_pTabs->tabText(i) != tabs[i].title)
            m_pTabs->setTabText(i, tabs[i].title);
        m_pTabs->setTabData(i, tabs[i].id);
        m_pTabs->setTabTextColor(i, Qt::black);
        if (m_pCore && tabs[i].id == m_pCore->GetCurrentTab())
            m_pTabs->setCurrentIndex(i);
    }
    m_bSyncingTabs = false;
}

void CGridCtrl::ForwardHint(int hint)
{
    if (hint == HINT_REFORMAT_SHEETS)
        Reformat();
    else
        RedrawAll();
    emit HintForwarded(hint);
}

void CGridCtrl::CopyToClipboard(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    if (!m_sRowsMime.isEmpty())
        data->setData(m_sRowsMime, text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

// --- cell edit host ------------------------------------------------------------------------------

int CGridCtrl::GetCurrentCol() const
{
    return m_pCore ? m_pCore->GetCurrentCol() : 0;
}

long CGridCtrl::GetCurrentRow() const
{
    return m_pCore ? m_pCore->GetCurrentRow() : 0;
}

bool CGridCtrl::OnEditVerify(int col, long row, QChar& ch)
{
    return m_pCore && m_pCore->OnEditVerify(col, row, &ch);
}

int CGridCtrl::EditCtrlFinished(const QString& text, bool cancel, bool cont, int col, long row)
{
    if (!m_pCore || !m_pCore->IsEditing()) {
        CloseEditor();
        return 1;
    }
    // A box the core shows while it takes the text moves the focus out of the editor: that is
    // no second end of the edit.
    if (m_bFinishingEdit)
        return 1;
    CGridCore::EditMove move = CGridCore::MoveNone;
    if (cont && !cancel) {
        const int c = m_pCore->EditCol();
        const long r = m_pCore->EditRow();
        if (col > c)
            move = CGridCore::MoveRight;
        else if (col < c)
            move = CGridCore::MoveLeft;
        else if (row > r)
            move = CGridCore::MoveDown;
        else if (row < r)
            move = CGridCore::MoveUp;
    }
    const CKeepActivation keep(this);
    m_bFinishingEdit = true;
    const bool finished = m_pCore->FinishEdit(text, cancel, move);
    m_bFinishingEdit = false;
    if (!finished) {
        // Refused: the editor stays with the text the core left, selected to be typed over.
        if (m_pEditor) {
            m_pEditor->setText(m_pCore->EditText());
            m_pEditor->m_bKeepCursor = false;
            m_pEditor->selectAll();
        }
        return 0;
    }
    CloseEditor();
    RedrawAll();
    SyncEditor();
    return 1;
}

bool CGridCtrl::IsGridWidget(const QWidget* w) const
{
    return w && (w == this || isAncestorOf(w));
}

bool CGridCtrl::IsWindowComingBack() const
{
    return findChild<QObject*>(QStringLiteral("activationBack"), Qt::FindDirectChildrenOnly) != nullptr;
}

void CGridCtrl::FocusGrid()
{
    // The edit ends here, not through the focus change: a window that is not active gets no
    // focus events, and the key that ended the edit must end it all the same.
    if (m_pEditor && m_pCore && m_pCore->IsEditing()) {
        const QPointer<CGridCellEdit> e = m_pEditor;
        if (!EditCtrlFinished(e->text(), e->IsCancelled(), e->WillContinue(), e->ContinueCol(), e->ContinueRow())) {
            GotoCurrentCell();
            if (e && m_pEditor == e)
                e->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The move after the edit may have been refused for another cell, whose editor the core
    // opened: the keys go there.
    if (m_pEditor && m_pCore && m_pCore->IsEditing()) {
        m_pEditor->setFocus(Qt::OtherFocusReason);
        return;
    }
    setFocus(Qt::OtherFocusReason);
}

bool CGridCtrl::CommitEdit()
{
    if (!m_pCore || !m_pCore->IsEditing())
        return true;
    const QPointer<CGridCellEdit> e = m_pEditor;
    const QString text = e ? e->text() : m_pCore->EditText();
    if (EditCtrlFinished(text, false, false, m_pCore->EditCol(), m_pCore->EditRow()))
        return true;
    GotoCurrentCell();
    if (e && m_pEditor == e)
        e->setFocus(Qt::OtherFocusReason);
    return false;
}

bool CGridCtrl::EndEditor(bool store)
{
    if (store)
        CommitEdit();
    else
        CancelEdit();
    return true;
}

void CGridCtrl::CancelEdit()
{
    if (!m_pCore || !m_pCore->IsEditing())
        return;
    EditCtrlFinished(m_pCore->EditText(), true, false, m_pCore->EditCol(), m_pCore->EditRow());
}

bool CGridCtrl::EndEditBeforeInput()
{
    if (!m_pCore || !m_pCore->IsEditing())
        return true;
    return CommitEdit();
}

void CGridCtrl::GotoCurrentCell()
{
    if (m_pCore)
        EnsureVisible(m_pCore->GetCurrentCol(), m_pCore->GetCurrentRow());
}

// --- editor -------------------------------------------------------------------------------------

void CGridCtrl::SyncEditor()
{
    if (!m_pCore)
        return;
    if (m_pCore->IsEditing() && !m_pEditor)
        OpenEditor();
    else if (!m_pCore->IsEditing() && m_pEditor)
        CloseEditor();
}

void CGridCtrl::OpenEditor()
{
    if (!m_pCore || m_pEditor)
        return;
    const int col = m_pCore->EditCol();
    const long row = m_pCore->EditRow();
    EnsureVisible(col, row);
    const CGridCell cell = GetCell(col, row);
    const QPointer<CGridCellEdit> editor = new CGridCellEdit(this, viewport());
    m_pEditor = editor;
    editor->setObjectName(QStringLiteral("104"));
    editor->setFrame(false);
    editor->setFont(CellFont(cell.font));
    editor->setAlignment(AlignOf(cell));
    editor->setGeometry(CellRect(col, row));
    const QString text = m_pCore->EditText();
    // An edit begun by a typed key goes on after that key, even when the key equals the cell's
    // whole text ("1" over a cell holding 1); F2 or a double click selects the old text.
    editor->m_bKeepCursor = m_pCore->EditStartedByKey() || text != cell.text;
    editor->setText(text);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // The focus change runs other widgets' handlers, which may have ended the edit and closed
    // this editor meanwhile.
    if (!editor || m_pEditor != editor)
        return;
    if (editor->m_bKeepCursor) {
        editor->deselect();
        editor->end(false);
    }
}

void CGridCtrl::CloseEditor()
{
    if (m_pEditor) {
        CGridCellEdit* e = m_pEditor;
        m_pEditor = nullptr;
        // Its edit is over: the focus leaving it as it hides must not end an edit opened since.
        e->Detach();
        e->hide();
        e->deleteLater();
    }
}

void CGridCtrl::OpenDropList(const CGridCell& cell)
{
    if (!m_pCore || m_pDropList)
        return;
    const int col = m_pCore->GetCurrentCol();
    const long row = m_pCore->GetCurrentRow();
    auto* combo = new QComboBox(viewport());
    combo->setObjectName(QStringLiteral("dropList"));
    combo->setFont(CellFont(cell.font));
    int current = -1;
    for (const QString& line : cell.choices.split(QLatin1Char('\n'))) {
        const int tab = int(line.indexOf(QLatin1Char('\t')));
        if (tab < 0)
            break;
        const QString id = line.left(tab);
        const QString text = line.mid(tab + 1);
        combo->addItem(text, id);
        if (id == cell.text || text == cell.text)
            current = combo->count() - 1;
    }
    combo->setCurrentIndex(current);
    combo->setGeometry(CellRect(col, row).adjusted(0, 0, 0, 4));
    m_pDropList = combo;
    // The cell keeps ids when it shows one (or nothing), texts when it shows a text.
    bool storesIds = cell.text.isEmpty() || cell.text == QLatin1String("0");
    for (int i = 0; i < combo->count(); ++i)
        storesIds = storesIds || combo->itemData(i).toString() == cell.text;
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo, col, row, storesIds](int index) {
        const QString value = storesIds ? combo->itemData(index).toString() : combo->itemText(index);
        combo->hide();
        combo->deleteLater();
        if (m_pCore)
            m_pCore->SelectFromList(col, row, value);
        setFocus(Qt::OtherFocusReason);
        RedrawAll();
    });
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
    combo->installEventFilter(this);
}

// --- input -------------------------------------------------------------------------------------

void CGridCtrl::keyPressEvent(QKeyEvent* e)
{
    if (!m_pCore || m_pCore->GetNumberCols() == 0) {
        QTableView::keyPressEvent(e);
        return;
    }
    const CKeepActivation keep(this);
    // A key that reaches the grid while its edit is open (the focus came back to the grid, not to
    // the editor) belongs to the editor: it neither moves the cursor away from it nor starts
    // another edit.
    SyncEditor();
    if (m_pCore->IsEditing() && m_pEditor) {
        const QPointer<CGridCellEdit> editor = m_pEditor;
        editor->setFocus(Qt::OtherFocusReason);
        // Straight to the editor: a key it ignores must not come back up to the grid.
        if (editor)
            static_cast<QObject*>(editor.data())->event(e);
        RedrawAll();
        SyncEditor();
        return;
    }
    const int col = m_pCore->GetCurrentCol();
    const long row = m_pCore->GetCurrentRow();
    int vk = WindowsKey(e->key());
    if (e->key() == Qt::Key_Backtab)
        vk = 9;
    bool processed = true;
    switch (e->key()) {
    case Qt::Key_Left: m_pCore->GotoCell(col - 1, row); break;
    case Qt::Key_Right: m_pCore->GotoCell(col + 1, row); break;
    case Qt::Key_Up: m_pCore->GotoCell(col, row - 1); break;
    case Qt::Key_Down: m_pCore->GotoCell(col, row + 1); break;
    case Qt::Key_PageUp: m_pCore->GotoCell(col, row - std::max(1, viewport()->height() / std::max(1, rowHeight(0)))); break;
    case Qt::Key_PageDown: m_pCore->GotoCell(col, row + std::max(1, viewport()->height() / std::max(1, rowHeight(0)))); break;
    case Qt::Key_Home: m_pCore->GotoCell(0, (e->modifiers() & Qt::ControlModifier) ? 0 : row); break;
    case Qt::Key_End:
        m_pCore->GotoCell((e->modifiers() & Qt::ControlModifier) ? col : m_pCore->GetNumberCols() - 1,
                          (e->modifiers() & Qt::ControlModifier) ? m_pCore->GetNumberRows() - 1 : row);
        break;
    case Qt::Key_Backtab:
        m_pCore->GotoCell(col - 1, row);
        break;
    case Qt::Key_F2:
        m_pCore->StartEdit();
        break;
    case Qt::Key_F4: {
        const CGridCell cell = GetCell(col, row);
        if (cell.cellType == CGridCell::TypeDropList)
            OpenDropList(cell);
        break;
    }
    default:
        processed = false;
        break;
    }
    if (vk)
        m_pCore->OnKeyDown(&vk, processed);
    // A typed character goes to the core, which may start an edit with it.
    const QString text = e->text();
    if (!processed && vk != 9 && vk != 13 && vk != 27 && text.size() == 1 && text[0].isPrint()
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        int ch = text[0].unicode();
        m_pCore->CharDown(ch);
    }
    if (!vk && !(text.size() == 1 && text[0].isPrint()))
        QTableView::keyPressEvent(e);
    RedrawAll();
    SyncEditor();
}

bool CGridCtrl::focusNextPrevChild(bool)
{
    // Tab belongs to the grid.
    return false;
}

void CGridCtrl::mousePressEvent(QMouseEvent* e)
{
    if (!m_pCore)
        return;
    const CKeepActivation keep(this);
    const QModelIndex i = indexAt(e->pos());
    const int col = i.isValid() ? i.column() : -1;
    const long row = i.isValid() ? i.row() : -1;
    // A click away from an open edit ends it first, as Tab does; refused, the click is too.
    if (!EndEditBeforeInput()) {
        RedrawAll();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        m_bDragPending = false;
        // A press inside a selection may start a drag of its rows; every other press on a cell
        // makes that cell the current one, also when the core ends its selection with the press
        // (a whole-sheet selection: the keys typed next go where the user clicked).
        const bool inSelection = i.isValid() && m_startDrag && m_pCore->HasSelection() && m_pCore->IsSelected(col, row);
        if (!inSelection && i.isValid())
            m_pCore->GotoCell(col, row);
        m_pCore->OnLClicked(col, row, true, false);
        if (inSelection) {
            if (m_pCore->HasSelection() && m_pCore->IsSelected(col, row)) {
                // Pressed inside a selection the core keeps: dragging may start.
                m_bDragPending = true;
                m_pressPos = e->pos();
                return;
            }
            m_pCore->GotoCell(col, row);
        }
        if (i.isValid() && GetCell(col, row).cellType == CGridCell::TypeButton
            && ButtonRect(CellRect(col, row)).contains(e->pos()))
            m_pCore->OnCellTypeNotify(CGridCell::TypeButton, col, row, 1, 0);
    } else if (e->button() == Qt::RightButton) {
        const int menu = m_pCore->OnRClicked(col, row, true, false);
        if (menu >= 0)
            emit ContextMenuRequested(menu, e->globalPosition().toPoint());
    }
    RedrawAll();
    SyncEditor();
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bDragPending && (e->pos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_bDragPending = false;
        StartRowDrag();
    }
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pCore || m_pCore->IsEditing())
        return;
    const QModelIndex i = indexAt(e->pos());
    if (m_bDragPending) {
        // No drag after all: the click clears the selection as a click elsewhere does.
        m_bDragPending = false;
        m_pCore->ClearSelections();
        if (i.isValid())
            m_pCore->GotoCell(i.column(), i.row());
    }
    if (e->button() == Qt::LeftButton)
        m_pCore->OnLClicked(i.isValid() ? i.column() : -1, i.isValid() ? i.row() : -1, false, false);
    RedrawAll();
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!m_pCore)
        return;
    const QModelIndex i = indexAt(e->pos());
    if (!i.isValid() || e->button() != Qt::LeftButton || m_pCore->IsEditing())
        return;
    // The second press of a double click on a cell its first press did not make current (that
    // press was refused, or went to another cell) is a click first, as every click makes its cell
    // current; the double click goes on only on the cell it made current.
    if (i.column() != m_pCore->GetCurrentCol() || i.row() != m_pCore->GetCurrentRow()) {
        mousePressEvent(e);
        if (m_pCore->IsEditing() || i.column() != m_pCore->GetCurrentCol() || i.row() != m_pCore->GetCurrentRow())
            return;
    }
    const CGridCell cell = GetCell(i.column(), i.row());
    if (cell.cellType == CGridCell::TypeDropList && i.column() == m_pCore->GetCurrentCol()
        && i.row() == m_pCore->GetCurrentRow()) {
        OpenDropList(cell);
        return;
    }
    m_pCore->OnDClicked(i.column(), i.row(), false);
    SyncEditor();
}

bool CGridCtrl::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && m_pCore) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QModelIndex i = indexAt(h->pos());
        QString text;
        if (i.isValid() && !m_pCore->OnHint(i.column(), i.row(), 0, &text))
            text.clear();
        // A number too wide for its cell shows its whole value in the tip, above any hint.
        QString whole;
        if (i.isValid())
            DisplayText(i.column(), i.row(), &whole);
        if (!whole.isEmpty())
            text = whole + (text.isEmpty() ? QString() : QStringLiteral("\n") + text);
        if (i.isValid() && !text.isEmpty())
            QToolTip::showText(h->globalPos(), text, viewport(), CellRect(i.column(), i.row()));
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(e);
}

void CGridCtrl::focusInEvent(QFocusEvent* e)
{
    QTableView::focusInEvent(e);
    if (m_pCore && !m_pEditor)
        m_pCore->OnSetFocus(0);
}

void CGridCtrl::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    // The tabs take up to 800 pixels of the scroll bar's row, leaving room for the bar.
    m_pTabs->setMaximumWidth(std::min(800, std::max(100, width() * 3 / 5)));
}

void CGridCtrl::updateGeometries()
{
    QTableView::updateGeometries();
    if (m_pCorner) {
        const int f = frameWidth();
        m_pCorner->setGeometry(f, f, verticalHeader()->width(), horizontalHeader()->height());
        m_pCorner->raise();
        m_pCorner->show();
    }
}

// --- drag and drop -----------------------------------------------------------------------------

void CGridCtrl::StartRowDrag()
{
    if (!m_startDrag)
        return;
    const QString text = m_startDrag();
    if (text.isEmpty())
        return;
    auto* data = new QMimeData;
    data->setText(text);
    if (!m_sRowsMime.isEmpty())
        data->setData(m_sRowsMime, text.toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

QString CGridCtrl::DropText(const QMimeData* data, bool* rows) const
{
    *rows = false;
    if (!data)
        return QString();
    if (!m_sRowsMime.isEmpty() && data->hasFormat(m_sRowsMime)) {
        *rows = true;
        return QString::fromUtf8(data->data(m_sRowsMime));
    }
    return data->hasText() ? data->text() : QString();
}

void CGridCtrl::dragEnterEvent(QDragEnterEvent* e)
{
    bool rows = false;
    if (m_drop && (!m_canDrop || m_canDrop()) && !DropText(e->mimeData(), &rows).isNull())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CGridCtrl::dragMoveEvent(QDragMoveEvent* e)
{
    if (m_drop && (!m_canDrop || m_canDrop()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CGridCtrl::dropEvent(QDropEvent* e)
{
    bool rows = false;
    const QString text = DropText(e->mimeData(), &rows);
    if (!m_drop || !m_pCore || text.isEmpty()) {
        e->ignore();
        return;
    }
    const QModelIndex i = indexAt(e->position().toPoint());
    // Below the last row (or over no row) the drop appends.
    const long row = i.isValid() ? i.row() : -1;
    const int col = i.isValid() ? i.column() : 0;
    e->setDropAction(Qt::CopyAction);
    if (m_drop(text, rows, col, row))
        e->accept();
    else
        e->ignore();
    RedrawAll();
    SyncEditor();
}

void CGridCtrl::DragScroll(const QPoint& globalPos)
{
    QScrollBar* bar = verticalScrollBar();
    const QPoint p = bar->mapFromGlobal(globalPos);
    if (p.y() > bar->height() * 2 / 3)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else if (p.y() < bar->height() / 3)
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
}

bool CGridCtrl::eventFilter(QObject* watched, QEvent* e)
{
    // While rows are dragged over the tab bar the tab under the pointer is chosen; over the
    // vertical scroll bar the grid scrolls. Neither takes the drop.
    const bool enter = e->type() == QEvent::DragEnter;
    const bool move = e->type() == QEvent::DragMove;
    if ((enter || move) && (watched == m_pTabs || watched == verticalScrollBar())) {
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (enter) {
            d->acceptProposedAction();
        }
        if (watched == m_pTabs) {
            const int index = m_pTabs->tabAt(d->position().toPoint());
            if (index >= 0 && index != m_pTabs->currentIndex())
                m_pTabs->setCurrentIndex(index);
        } else {
            DragScroll(verticalScrollBar()->mapToGlobal(d->position().toPoint()));
        }
        if (move && watched == m_pTabs && m_drop && (!m_canDrop || m_canDrop()))
            d->acceptProposedAction();
        else if (move)
            d->ignore();
        return true;
    }
    if (e->type() == QEvent::Drop && watched == m_pTabs) {
        // Released on a tab: the sheet it switched to takes the rows at its end.
        auto* d = static_cast<QDropEvent*>(e);
        bool rows = false;
        const QString text = DropText(d->mimeData(), &rows);
        if (m_drop && !text.isEmpty() && m_drop(text, rows, 0, -1))
            d->acceptProposedAction();
        else
            d->ignore();
        RedrawAll();
        return true;
    }
    if (e->type() == QEvent::Drop && watched == verticalScrollBar()) {
        e->ignore();
        return true;
    }
    if (watched == m_pDropList && e->type() == QEvent::FocusOut) {
        QComboBox* combo = m_pDropList;
        if (combo && !combo->view()->isVisible()) {
            combo->hide();
            combo->deleteLater();
        }
    }
    return QTableView::eventFilter(watched, e);
}
