/*
 * Builds the editor's window, in which a tree of tables and fields drives a grid through one
 * shared catalogue and one table model. Choosing a field in the tree asks the catalogue for its
 * records and hands them to the model, after which the grid's cursor and column widths are set
 * afresh. Opening a catalogue refills the tree, the grid and the menu state together. The grid's
 * commands work on the current column, so the cursor has to be in place before one runs.
 */
#include "vocabox/VocaboxDlg.h"
#include "host/Menu.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "vocabox/VocaboxDialogs.h"
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTreeWidget>

// --- selection ----------------------------------------------------------------------------------

CLanguageSelection::CLanguageSelection(CLanguageTableModel* model) : QItemSelectionModel(model), m_pModel(model) {}

bool CLanguageSelection::IsRecord(const QModelIndex& index) const
{
    // The validity test is needed: an invalid index has row -1, which would pass the comparison
    // with the record count.
    return index.isValid() && index.row() < m_pModel->RecordCount();
}

void CLanguageSelection::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    // An invalid index is let through, because that is how Qt clears the current cell. A valid one
    // past the records is dropped and the cursor stays where it was.
    if (index.isValid() && !IsRecord(index))
        return;   // the last row is never current
    QItemSelectionModel::setCurrentIndex(index, command);
}

void CLanguageSelection::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    // Goes through the range overload, so the clipping there covers single cells too.
    select(QItemSelection(index, index), command);
}

void CLanguageSelection::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection records;
    const int last = m_pModel->RecordCount() - 1;
    for (const QItemSelectionRange& range : selection) {
        // With 5 records last is 4: a range over rows 3 to 5 is cut to 3 to 4, and one on row 5
        // alone is skipped. With no records last is -1 and nothing is kept.
        if (!range.isValid() || range.top() > last)
            continue;
        records.select(range.topLeft(), range.model()->index(qMin(range.bottom(), last), range.right()));
    }
    // Called even when no range is left, since the command may carry a clear flag that must still
    // take effect.
    QItemSelectionModel::select(records, command);
}

// --- grid ---------------------------------------------------------------------------------------

CLanguageGrid::CLanguageGrid(CLanguageCatalogue* catalogue, CLanguageTableModel* model, QWidget* parent)
    : QTableView(parent), m_pModel(model), m_commands(catalogue, model)
{
    setModel(model);
    // setModel() has just made a default selection model, and setSelectionModel() does not delete
    // the one it replaces. The pointer is fetched first and deleted only after the view has let go
    // of it.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new CLanguageSelection(model));
    delete old;
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
}

std::function<int(QDialog&)>& CLanguageGrid::DialogRunner()
{
    // One runner serves all grids. It is returned by reference, so assigning to it changes how
    // later dialogs run.
    static std::function<int(QDialog&)> runner = [](QDialog& dlg) { return dlg.exec(); };
    return runner;
}

int CLanguageGrid::CurrentColumn() const
{
    const QModelIndex current = currentIndex();
    // Without a current cell the commands fall back to column 0.
    return current.isValid() ? current.column() : 0;
}

void CLanguageGrid::BestFit()
{
    // The 400 pixels hold only when no screen is known. Otherwise the limit is a third of the
    // usable width but at least 200: 1920 gives 640, 540 gives 200.
    int limit = 400;
    if (QScreen* s = screen())
        limit = qMax(200, s->availableGeometry().width() / 3);
    resizeColumnsToContents();
    for (int c = 0; c < m_pModel->columnCount(); ++c)
        if (columnWidth(c) > limit)
            setColumnWidth(c, limit);
}

bool CLanguageGrid::OpenContextMenu(const QPoint& pos)
{
    const QModelIndex at = indexAt(pos);
    if (!at.isValid() || at.row() >= m_pModel->RecordCount())
        return false;
    // The menu's commands read the column from the current cell when they run, so the clicked cell
    // must become current first.
    setCurrentIndex(at);
    // The guarded pointer turns null once a closed menu has deleted itself, and deleting null does
    // nothing.
    delete m_pMenu;
    m_pMenu = new QMenu(QStringLiteral("UG"), this);
    m_pMenu->setAttribute(Qt::WA_DeleteOnClose);
    ConnectMenuCommand(m_pMenu->addAction(QStringLiteral("&Replace...")), this, [this] { OnReplace(); });
    m_pMenu->addSeparator();
    ConnectMenuCommand(m_pMenu->addAction(QStringLiteral("&Erase all fields...")), this, [this] { OnEraseColumn(); });
    ConnectMenuCommand(m_pMenu->addAction(QStringLiteral("&Copy fields...")), this, [this] { OnCopyFields(); });
    m_pMenu->addSeparator();
    ConnectMenuCommand(m_pMenu->addAction(QStringLiteral("&Import from XLS sheet...")), this, [this] { OnImportXls(); });
    // popup() returns at once, so the menu lives on the heap and deletes itself on closing.
    m_pMenu->popup(viewport()->mapToGlobal(pos));
    return true;
}

void CLanguageGrid::contextMenuEvent(QContextMenuEvent* event)
{
    OpenContextMenu(viewport()->mapFrom(this, event->pos()));
    // Accepted even when no menu opened, so the event does not travel on to the parent widget.
    event->accept();
}

void CLanguageGrid::OnEraseColumn()
{
    m_commands.EraseColumn(CurrentColumn());
}

void CLanguageGrid::OnCopyFields()
{
    // Read once before the dialog, so the heading it shows and the column written to are the same.
    const int target = CurrentColumn();
    CCopyFieldsDlg dlg(m_pModel->Headings(), m_pModel->Heading(target), this);
    if (DialogRunner()(dlg) == QDialog::Accepted)
        m_commands.CopyColumn(dlg.m_nSource, target, dlg.m_bOnlyEmpty);
}

void CLanguageGrid::OnReplace()
{
    CReplaceDlg dlg(this);
    if (DialogRunner()(dlg) == QDialog::Accepted)
        m_commands.ReplaceInColumn(CurrentColumn(), dlg.m_sFind, dlg.m_sReplace);
}

void CLanguageGrid::OnImportXls()
{
    m_commands.ImportColumn(CurrentColumn());
}

void CLanguageGrid::OnExportXls()
{
    m_commands.ExportTable();
}

// --- main dialog --------------------------------------------------------------------------------

QIcon CVocaboxDlg::ProgramIcon()
{
    // Two overlapping speech cards, "A" and "Ä": one text, two languages.
    QPixmap pm(64, 64);
    // A new pixmap has undefined contents; without this the area around the cards would be
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    p.setPen(QPen(QColor(0x1f, 0x3a, 0x5f), 2));
    p.setBrush(QColor(0xe8, 0xf0, 0xfa));
    p.drawRoundedRect(QRectF(3, 3, 38, 34), 6, 6);
    p.drawText(QRectF(3, 3, 38, 34), Qt::AlignCenter, QStringLiteral("A"));
    // Drawn second, so this card covers the lower right corner of the first.
    p.setBrush(QColor(0xf5, 0xb0, 0x2e));
    p.drawRoundedRect(QRectF(22, 25, 38, 34), 6, 6);
    p.drawText(QRectF(22, 25, 38, 34), Qt::AlignCenter, QString(QChar(0x00C4)));
    p.end();
    return QIcon(pm);
}

QString CVocaboxDlg::FileArgument(const QStringList& arguments)
{
    // Starts at 1 because element 0 is the program's own name.
    for (int i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i];
    return QString();
}

bool CVocaboxDlg::LoadMessages(const QString& programFolder)
{
    return LoadLanguage(QDir(programFolder).filePath(QStringLiteral("Kestrin_ENU.lng")));
}

CVocaboxDlg::CVocaboxDlg(const QString& fileName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kestrin-3D Language Editor V1.20"));
    setWindowIcon(ProgramIcon());
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);

    m_pMenuBar = new QMenuBar(this);
    QMenu* file = m_pMenuBar->addMenu(QStringLiteral("&File"));
    m_pOpen = file->addAction(QStringLiteral("&Open catalog..."), this, &CVocaboxDlg::OnOpenCatalog);
    m_pExport = file->addAction(QStringLiteral("Export table as XLS sheet..."));
    file->addSeparator();
    m_pQuit = file->addAction(QStringLiteral("&Quit"), this, &QDialog::accept);

    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pModel = new CLanguageTableModel(&m_catalogue, this);
    m_pGrid = new CLanguageGrid(&m_catalogue, m_pModel, this);
    // Connected only here because the grid did not exist when the menu was built.
    connect(m_pExport, &QAction::triggered, m_pGrid, &CLanguageGrid::OnExportXls);
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { OnTreeItem(current); });

    resize(795, 392);   // the dialog's 530 x 241 units
    UpdateMenu();
    if (!fileName.isEmpty())
        OpenCatalogue(fileName);
}

CVocaboxDlg::~CVocaboxDlg()
{
    // The model and grid are children deleted later by the base destructor, after m_catalogue is
    // gone, so their destructors must not use it.
    m_catalogue.Close();
}

void CVocaboxDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int top = m_pMenuBar->sizeHint().height();
    m_pMenuBar->setGeometry(0, 0, width(), top);
    // Placed by hand, without a layout: 200 pixels of tree, a gap of 2, and the grid takes the
    // rest. A width of 795 leaves it 593; below 202 it gets 0 instead of a negative width.
    m_pTree->setGeometry(0, top, 200, height() - top);
    m_pGrid->setGeometry(202, top, qMax(0, width() - 202), height() - top);
}

void CVocaboxDlg::UpdateMenu()
{
    m_pExport->setEnabled(m_catalogue.IsOpen());
}

void CVocaboxDlg::OnOpenCatalog()
{
    const QString folder = m_catalogue.IsOpen() ? QFileInfo(m_catalogue.Path()).absolutePath() : QString();
    const QString path = GetUI()->OpenFileDialog(QStringLiteral("kdb"),
                                                 QStringLiteral("Katalog Dateien (*.kdb)|*.kdb|Alle Dateien (*.*)|*.*||"),
                                                 folder, true);
    if (!path.isEmpty())
        OpenCatalogue(path);
}

bool CVocaboxDlg::OpenCatalogue(const QString& path)
{
    m_pTree->clear();
    // The result is only passed to the caller. The refresh below also runs after a failure, so
    // tree, grid and menu follow what the catalogue then holds.
    const bool ok = m_catalogue.Open(path);
    // The grid never keeps a field of another file: its edits would go to this one.
    m_pModel->ShowLanguages(m_catalogue.Languages());
    FillTree();
    UpdateMenu();
    m_pGrid->BestFit();
    return ok;
}

void CVocaboxDlg::FillTree()
{
    // Keeps the rebuild from reaching OnTreeItem() through currentItemChanged; signals resume when
    // the method ends.
    QSignalBlocker block(m_pTree);
    m_pTree->clear();
    for (const CLanguageTreeTable& t : m_catalogue.Tree()) {
        auto* item = new QTreeWidgetItem(m_pTree, QStringList(t.table));
        for (const QString& f : t.fields)
            new QTreeWidgetItem(item, QStringList(f));
        item->setExpanded(true);
    }
}

void CVocaboxDlg::OnTreeItem(QTreeWidgetItem* current)
{
    // current is null when the tree loses its current item. A table's item has no parent, so
    // choosing one leaves the grid as it is.
    if (current && current->parent())
        ShowField(current->parent()->text(0), current->text(0));
}

void CVocaboxDlg::ShowField(const QString& table, const QString& field)
{
    if (!m_catalogue.IsOpen())
        return;
    m_pGrid->setCurrentIndex(m_pModel->index(0, 0));
    try {
        m_pModel->ShowField(m_catalogue.ShowField(table, field));
    } catch (const CDbException& e) {
        // Done before the message appears, so the grid does not go on offering the former field
        // while the tree already marks another.
        m_pModel->ShowLanguages(m_catalogue.Languages());
        GetUI()->MessageBox(e.Text(), VocaboxCaption(), MB_OK | MB_ICONSTOP);
    }
    // Also runs after a failure. If the only row is the one past the records, the selection model
    // drops the call.
    m_pGrid->setCurrentIndex(m_pModel->index(0, 0));
    m_pGrid->BestFit();
}

bool CVocaboxDlg::SelectField(const QString& table, const QString& field)
{
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = m_pTree->topLevelItem(i);
        if (t->text(0) != table)
            continue;
        for (int j = 0; j < t->childCount(); ++j)
            if (t->child(j)->text(0) == field) {
                // This alone fills the grid, by way of currentItemChanged, OnTreeItem() and
                // ShowField(). If the item is already current no signal comes and nothing is
                // reloaded; true means the item was found, not that its field could be read.
                m_pTree->setCurrentItem(t->child(j));
                return true;
            }
    }
    return false;
}
