// The context menu of a part view: a top-level entry of the language file's [Menu 125] (2 the
// 2D view, 3 the 3D view, 9 the flat-pattern view) as a QMenu whose actions carry their command
// ids (QAction::data), so that a command runs the same way from the menu, a key or a test. A
// chosen entry's command runs once the menu has closed.
#pragma once
#include "platform/KTypes.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <functional>

class CMenu;
class QAction;
class QMenu;
class QWidget;

class CViewMenu : public QObject {
    Q_OBJECT
public:
    using Execute = std::function<void(UINT)>;
    // Built from the entry of [Menu 125] in the language in force; execute runs a command id.
    CViewMenu(QWidget* view, int entry, Execute execute);
    ~CViewMenu() override;

    QMenu* Menu() const { return m_pMenu; }
    // The action of a command; null when the menu has none.
    QAction* Action(UINT id) const { return m_actions.value(id, nullptr); }
    void SetState(UINT id, bool enabled, bool checked = false);
    // Shows the menu at a screen position without waiting for it to close.
    void Popup(const QPoint& global);

    // Items after the fixed ones (the flat-pattern view's pieces), behind a separator.
    QAction* AddExtra(const QString& text, std::function<void()> run);
    void ClearExtra();
    const QList<QAction*>& Extra() const { return m_extra; }

private:
    void Render(QMenu* target, const CMenu& model);

    QMenu* m_pMenu = nullptr;
    Execute m_execute;
    QHash<UINT, QAction*> m_actions;
    QList<QAction*> m_extra;
    QAction* m_pExtraSeparator = nullptr;
};
