// The base of the job manager and the shop list: a modal dialog whose only control is a
// multi-column, multi-selection tree, with a menu bar and a context menu built from menu models.
// Before a pop-up shows, each of its commands asks the dialog's message map for its state, as a
// frame window does; a command runs only while it is enabled, from a menu, a key or a test.
#pragma once
#include "host/Dialog.h"
#include "host/Menu.h"
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QVector>

class CSortTreeCtrl;
class QMenu;
class QMenuBar;
class QTreeWidgetItem;

class CTreeDialog : public CDialog {
    Q_OBJECT
public:
    CTreeDialog(UINT templateId, const QString& helpTopic, QWidget* parent = nullptr);
    ~CTreeDialog() override;

    CSortTreeCtrl* Tree() const { return m_pTree; }
    QMenuBar* MenuBar() const { return m_pMenuBar; }
    const CMenu& MenuModel() const { return m_menu; }
    const CMenu& ContextModel() const { return m_context; }

    // The state the message map gives a command now.
    bool IsCommandEnabled(UINT id);
    // Runs a command as its menu item would; false when it is disabled or unknown.
    bool RunCommand(UINT id);
    // Shows the context menu at a screen position without waiting; the menu shown.
    QMenu* ShowContextMenu(const QPoint& global);
    QMenu* LastContextMenu() const { return m_pContextMenu; }

    // The selected items in the order they were selected.
    QVector<QTreeWidgetItem*> SelectedItems() const;
    // Selects these items (in this order) alone; the first becomes the current item.
    void SelectItems(const QList<QTreeWidgetItem*>& items);
    static int Number(const QTreeWidgetItem* item);

    // Icons cut from a picture strip of 16-pixel images (":/pictures/<id>.png").
    static QVector<QIcon> IconStrip(UINT pictureId);

    // Jobs (JobID, SheetID) to open once the window's modal loop has ended: a job window opened
    // inside the loop would rebuild the main menu under the menu command still running it.
    QVector<QPair<int, int>> m_openAfter;
    // Runs the window modally, then opens the jobs it asked for.
    void RunAndOpenJobs();

protected:
    void OnInitDialog() override;
    // Builds the menu bar and keeps the context menu's model.
    void SetMenus(const CMenu& menu, const CMenu& context);
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateMenu(QMenu* menu);
    void TrackSelection();

    CSortTreeCtrl* m_pTree = nullptr;
    QMenuBar* m_pMenuBar = nullptr;
    CMenu m_menu, m_context;
    QPointer<QMenu> m_pContextMenu;
    QVector<QTreeWidgetItem*> m_selectionOrder;
};
