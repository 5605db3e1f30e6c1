// Vocabox's windows: the main dialog (the catalogue's tables and language-bearing fields in a
// tree on the left, the grid of the chosen field on the right, the File menu) and the grid, a
// table view on CLanguageTableModel whose cursor stays on the record rows and whose context menu
// runs the column commands.
#pragma once
#include "vocabox/LanguageCommands.h"
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <functional>

class QAction;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;

// Keeps the cursor and the selection off the last, empty row.
class CLanguageSelection : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit CLanguageSelection(CLanguageTableModel* model);
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

private:
    bool IsRecord(const QModelIndex& index) const;
    CLanguageTableModel* m_pModel;
};

class CLanguageGrid : public QTableView {
    Q_OBJECT
public:
    CLanguageGrid(CLanguageCatalogue* catalogue, CLanguageTableModel* model, QWidget* parent = nullptr);

    CLanguageTableModel* Model() const { return m_pModel; }
    CLanguageCommands& Commands() { return m_commands; }
    int CurrentColumn() const;
    // Column widths fitted to the texts (at most a third of the screen each).
    void BestFit();

    // The context menu "UG" at a point of the viewport: only on a record row. False when none.
    bool OpenContextMenu(const QPoint& pos);
    QMenu* ContextMenu() const { return m_pMenu; }

    // How the copy and replace dialogs run (exec by default; tests answer them directly).
    static std::function<int(QDialog&)>& DialogRunner();

public slots:
    void OnEraseColumn();
    void OnCopyFields();
    void OnReplace();
    void OnImportXls();
    void OnExportXls();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CLanguageTableModel* m_pModel;
    CLanguageCommands m_commands;
    QPointer<QMenu> m_pMenu;
};

class CVocaboxDlg : public QDialog {
    Q_OBJECT
public:
    // A file name from the command line is opened at once.
    explicit CVocaboxDlg(const QString& fileName = QString(), QWidget* parent = nullptr);
    ~CVocaboxDlg() override;

    bool OpenCatalogue(const QString& path);
    // Shows a field of a table in the grid (the tree's child items call it).
    void ShowField(const QString& table, const QString& field);
    // Chooses the tree's item of a table's field; false when there is none.
    bool SelectField(const QString& table, const QString& field);

    CLanguageCatalogue& Catalogue() { return m_catalogue; }
    CLanguageTableModel* Model() const { return m_pModel; }
    CLanguageGrid* Grid() const { return m_pGrid; }
    QTreeWidget* Tree() const { return m_pTree; }
    QMenuBar* MenuBar() const { return m_pMenuBar; }
    QAction* OpenAction() const { return m_pOpen; }
    QAction* ExportAction() const { return m_pExport; }
    QAction* QuitAction() const { return m_pQuit; }

    static QIcon ProgramIcon();
    // The catalogue named on the command line (the first argument that is no option), or "".
    static QString FileArgument(const QStringList& arguments);
    // The words of the messages the shared database and workbook code gives (a file that is no
    // database, a catalogue kept busy): the English language file in the program's folder, as
    // Vocabox speaks English. False when it is not there; such a message then shows its number.
    static bool LoadMessages(const QString& programFolder);

public slots:
    void OnOpenCatalog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillTree();
    void OnTreeItem(QTreeWidgetItem* current);
    void UpdateMenu();

    CLanguageCatalogue m_catalogue;
    CLanguageTableModel* m_pModel;
    QTreeWidget* m_pTree;
    CLanguageGrid* m_pGrid;
    QMenuBar* m_pMenuBar;
    QAction* m_pOpen;
    QAction* m_pExport;
    QAction* m_pQuit;
};
