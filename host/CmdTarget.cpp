// The message map of a command target.
#include "host/CmdTarget.h"

// Maps command ids to functions through one list of id ranges, where an entry carries either a
// command or an update function. OnCmdMsg searches it in the order of registration, so the earlier
// of two overlapping entries of the same kind wins. A null ui runs the command; otherwise only the
// item's state is set.
CCmdTarget::~CCmdTarget() = default;

void CCmdTarget::OnCommand(UINT id, std::function<void()> fn)
{
    OnCommandRange(id, id, [fn](UINT) { fn(); });
}

void CCmdTarget::OnCommandRange(UINT first, UINT last, CommandFn fn)
{
    Entry e;
    e.first = first;
    e.last = last;
    e.command = std::move(fn);
    m_map.push_back(std::move(e));
}

void CCmdTarget::OnUpdate(UINT id, UpdateFn fn)
{
    OnUpdateRange(id, id, std::move(fn));
}

void CCmdTarget::OnUpdateRange(UINT first, UINT last, UpdateFn fn)
{
    Entry e;
    e.first = first;
    e.last = last;
    e.update = std::move(fn);
    m_map.push_back(std::move(e));
}

std::vector<std::pair<UINT, UINT>> CCmdTarget::CommandRanges() const
{
    std::vector<std::pair<UINT, UINT>> ranges;
    // Update entries are left out, and overlapping ranges are neither merged nor sorted.
    for (const Entry& e : m_map)
        if (e.command)
            ranges.emplace_back(e.first, e.last);
    return ranges;
}

bool CCmdTarget::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (!ui) {
        for (const Entry& e : m_map)
            if (e.command && id >= e.first && id <= e.last) {
                e.command(id);
                return true;
            }
        return false;
    }
    for (const Entry& e : m_map)
        if (e.update && id >= e.first && id <= e.last) {
            ui->m_bEnabled = true;    // as a menu item stands until the handler says otherwise
            e.update(ui);
            ui->m_bHandled = true;
            return true;
        }
    // Without a matching update handler, having a command is enough to enable the item; with
    // neither, ui stays untouched.
    for (const Entry& e : m_map)
        if (e.command && id >= e.first && id <= e.last) {
            ui->Enable(true);
            ui->m_bHandled = true;
            return true;
        }
    return false;
}
