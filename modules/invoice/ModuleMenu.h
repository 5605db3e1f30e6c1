// The module's menus from the language file, rendered into Qt menus whose commands go to one
// handler. A context menu names its owner: its commands run once the menu has closed, queued on
// the owner; the pop-ups of a menu bar run them at once.
#pragma once
#include "host/Menu.h"
#include <QMenu>
#include <QMenuBar>
#include <functional>

using CModuleCommand = std::function<void(UINT id)>;

inline void RenderModuleMenu(QMenu* target, const CMenu& model, const CModuleCommand& run, QObject* owner = nullptr)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind == CMenu::Item::Separator) {
            target->addSeparator();
        } else if (item.kind == CMenu::Item::Command) {
            QAction* a = target->addAction(item.text);
            a->setObjectName(QString::number(item.id));
            const UINT id = item.id;
            if (owner)
                ConnectMenuCommand(a, owner, [run, id] { run(id); });
            else
                QObject::connect(a, &QAction::triggered, target, [run, id] { run(id); });
        } else {
            QMenu* sub = target->addMenu(item.text);
            if (item.sub)
                RenderModuleMenu(sub, *item.sub, run, owner);
        }
    }
}

inline void RenderModuleMenuBar(QMenuBar* bar, const CMenu& model, const CModuleCommand& run)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind != CMenu::Item::Popup)
            continue;
        QMenu* sub = bar->addMenu(item.text);
        if (item.sub)
            RenderModuleMenu(sub, *item.sub, run);
    }
}
