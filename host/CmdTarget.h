// Command routing: every menu item, tool-bar button and accelerator carries a command id (the
// numbers of the language file). A command is offered along a route of command targets
// (catalogue bar, tool entries, active job window, its view, its document, the main frame, the
// application); the first target whose message map holds the id handles it. Before a menu shows
// and while the event queue is idle, the same route is asked for each item's state through a
// CCmdUI; an item that no target on the route takes is disabled.
//
// A target fills its message map in its constructor, by the ids' names (host/HostCommandIds.h
// and the command-id header of the floor that handles the command):
//     OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
//     OnUpdate(ID_FILE_NEW, [this](CCmdUI* ui) { ui->Enable(!g_bOnlyAllowOpen); });
//     OnCommandRange(ID_PRINT_MAIN_FIRST, ID_PRINT_MAIN_LAST, [this](UINT id) { OnPrintJob(id); });
// Later windows only add entries; OnCmdMsg may also be overridden to forward to other targets.
#pragma once
#include "platform/KTypes.h"
#include <QString>
#include <functional>
#include <utility>
#include <vector>

// The state of one item while the route is asked about it.
class CCmdUI {
public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    UINT m_nID;
    bool m_bEnabled = false;
    int m_nCheck = -1;            // -1 not set, 0 unchecked, 1 checked
    QString m_sText;
    bool m_bTextSet = false;
    bool m_bHandled = false;      // a target on the route answered

    virtual void Enable(bool on = true) { m_bEnabled = on; }
    virtual void SetCheck(int check = 1) { m_nCheck = check; }
    virtual void SetText(const QString& text) { m_sText = text; m_bTextSet = true; }
};

class CCmdTarget {
public:
    using CommandFn = std::function<void(UINT)>;
    using UpdateFn = std::function<void(CCmdUI*)>;

    CCmdTarget() = default;
    virtual ~CCmdTarget();
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // A command (ui null) or a state request (ui set). True when this target handled it: for a
    // command, a handler ran; for a state request, an update handler ran, or, without one, a
    // command handler exists (the item is then enabled).
    virtual bool OnCmdMsg(UINT id, CCmdUI* ui);

    // The id ranges (first, last) the message map runs commands for, in map order; entries that
    // only answer state requests are left out.
    std::vector<std::pair<UINT, UINT>> CommandRanges() const;

protected:
    void OnCommand(UINT id, std::function<void()> fn);
    void OnCommandRange(UINT first, UINT last, CommandFn fn);
    void OnUpdate(UINT id, UpdateFn fn);
    void OnUpdateRange(UINT first, UINT last, UpdateFn fn);

private:
    struct Entry {
        UINT first = 0, last = 0;
        CommandFn command;
        UpdateFn update;
    };
    std::vector<Entry> m_map;
};
