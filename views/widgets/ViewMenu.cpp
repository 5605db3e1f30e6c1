// The part views' context menus.
#include "views/widgets/ViewMenu.h"
#include "host/Menu.h"
#include "platform/Language.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

// Turns one top-level entry of the language file's menu into a QMenu and keeps its actions in a
// hash by command id. Choosing an action calls the execute callback with that id, while SetState
// looks up the same action to enable or check it. Items added later go behind one separator and
// are listed apart, so that they can be removed without touching the fixed ones.
CViewMenu::CViewMenu(QWidget* view, int entry, Execute execute)
    : QObject(view), m_pMenu(new QMenu(view)), m_execute(std::move(execute))
{
    const CMenu model = CMenu::FromLanguage(CurrentLanguage(), 125);
    if (const CMenu* sub = model.GetSubMenu(entry))
        Render(m_pMenu, *sub);
}

CViewMenu::~CViewMenu() = default;

void CViewMenu::Render(QMenu* target, const CMenu& model)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        switch (item.kind) {
        case CMenu::Item::Separator:
            target->addSeparator();
            break;
        case CMenu::Item::Command: {
            QAction* a = target->addAction(item.text);
            a->setData(item.id);
            a->setStatusTip(CommandPrompt(item.id));
            // Captured by value, because item refers to the constructor's local model, which is
            // gone by the time the user chooses the entry.
            const UINT id = item.id;
            ConnectMenuCommand(a, this, [this, id] { m_execute(id); });
            m_actions.insert(id, a);
            break;
        }
        case CMenu::Item::Popup:
            if (item.sub)
                Render(target->addMenu(item.text), *item.sub);
            break;
        }
    }
}

void CViewMenu::SetState(UINT id, bool enabled, bool checked)
{
    if (QAction* a = Action(id)) {
        a->setEnabled(enabled);
        // Checkable is switched on at the first check and then kept, so plain commands show no
        // check box and a checked entry can still be unchecked.
        a->setCheckable(checked || a->isCheckable());
        a->setChecked(checked);
    }
}

void CViewMenu::Popup(const QPoint& global)
{
    m_pMenu->popup(global);
}

QAction* CViewMenu::AddExtra(const QString& text, std::function<void()> run)
{
    if (!m_pExtraSeparator)
        m_pExtraSeparator = m_pMenu->addSeparator();
    QAction* a = m_pMenu->addAction(text);
    ConnectMenuCommand(a, this, std::move(run));
    m_extra << a;
    return a;
}

void CViewMenu::ClearExtra()
{
    for (QAction* a : m_extra) {
        m_pMenu->removeAction(a);
        delete a;
    }
    m_extra.clear();
    delete m_pExtraSeparator;
    // Null makes the next AddExtra create a new separator.
    m_pExtraSeparator = nullptr;
}
