// The headless exchange dialogs and the seam's globals.
#include "exchange/ExchangeDialogs.h"

#include "host/HostHelpers.h"
#include "platform/Language.h"

namespace {
// Not owned, and null until SetExchangeDialogs installs some; null selects the headless dialogs.
CExchangeDialogs* g_pDialogs = nullptr;
CAliasDialogFn g_aliasDialog;
} // namespace

CExchangeDialogs::~CExchangeDialogs() = default;

CHeadlessExchangeDialogs* GetHeadlessExchangeDialogs()
{
    // Built on first use and shared by all callers, so answers a test queues here are the ones
    // GetExchangeDialogs later consumes.
    static CHeadlessExchangeDialogs dialogs;
    return &dialogs;
}

CExchangeDialogs* GetExchangeDialogs()
{
    return g_pDialogs ? g_pDialogs : GetHeadlessExchangeDialogs();
}

void SetExchangeDialogs(CExchangeDialogs* dialogs)
{
    g_pDialogs = dialogs;
}

void SetAliasDialog(CAliasDialogFn dialog)
{
    g_aliasDialog = std::move(dialog);
}

const CAliasDialogFn& AliasDialog()
{
    return g_aliasDialog;
}

// Logs the call before looking at the queue, so a cancelled dialog is counted too. The oldest
// queued answer is then used up, and choice is written on success alone.
bool CHeadlessExchangeDialogs::UpdateFile(int presetItem, CUpdateChoice& choice)
{
    m_calls.append({QStringLiteral("UpdateFile"), QString::number(presetItem)});
    if (m_update.isEmpty())
        return false;
    const auto answer = m_update.takeFirst();
    // OK stays disabled while no item is chosen.
    if (!answer.first || answer.second.itemID < 0 || answer.second.kind < 0 || answer.second.path.isEmpty())
        return false;
    choice = answer.second;
    return true;
}

bool CHeadlessExchangeDialogs::AskAlias(const QString& customer, const QString& job, const QString& sheet, QString& result)
{
    m_calls.append({QStringLiteral("AskAlias"), customer + QLatin1Char('|') + job + QLatin1Char('|') + sheet});
    if (m_alias.isEmpty())
        return false;
    const auto answer = m_alias.takeFirst();
    if (!answer.first)
        return false;
    result = answer.second;
    return true;
}

bool CHeadlessExchangeDialogs::ImportFile(bool open, CImportFileChoice& choice)
{
    m_calls.append({QStringLiteral("ImportFile"), open ? QStringLiteral("open") : QStringLiteral("save")});
    if (m_importFile.isEmpty())
        return false;
    const auto answer = m_importFile.takeFirst();
    // An empty path counts as Cancel; filterID is passed on unchecked, so the caller must handle
    // -1.
    if (!answer.first || answer.second.path.isEmpty())
        return false;
    choice = answer.second;
    return true;
}

int CHeadlessExchangeDialogs::CountOf(const QString& dialog) const
{
    int n = 0;
    for (const Call& c : m_calls)
        n += c.dialog == dialog ? 1 : 0;
    return n;
}

void CHeadlessExchangeDialogs::Reset()
{
    // Leftover answers go as well as the log, so they cannot answer a later test's dialogs.
    m_update.clear();
    m_alias.clear();
    m_importFile.clear();
    m_sheet.clear();
    m_range.clear();
    m_rangeEntries.clear();
    m_calls.clear();
}

bool CHeadlessExchangeDialogs::ExcelSheet(QString& sheet)
{
    m_calls.append({QStringLiteral("ExcelSheet"), QStringLiteral("Liste$")});
    // An empty name is used up and the loop goes on: queued "" and then "Daten" give "Daten". A
    // queue that runs out counts as Cancel.
    while (!m_sheet.isEmpty()) {
        const auto answer = m_sheet.takeFirst();
        if (!answer.first)
            return false;
        if (!answer.second.isEmpty()) {
            sheet = answer.second;
            return true;
        }
    }
    return false;
}

bool CHeadlessExchangeDialogs::ImportRange(const QStringList& entries, int& first, int& count)
{
    m_calls.append({QStringLiteral("ImportRange"), QString::number(entries.size())});
    // Kept before the answers are read, so a cancelled dialog still shows what it listed.
    m_rangeEntries = entries;
    while (!m_range.isEmpty()) {
        const auto answer = m_range.takeFirst();
        if (!answer.first)
            return false;
        const UINT refused = CheckImportRange(answer.second, first, count);
        if (refused == 0)
            return true;
        // Message 1184 takes the limit as an argument; the other refusals are plain texts.
        Ask(refused == 1184 ? FormatStr(1184, 200) : _str(refused), 1181, MB_OK | MB_ICONWARNING);
    }
    return false;
}

UINT CheckImportRange(const QVector<int>& selected, int& first, int& count)
{
    if (selected.isEmpty())
        return 60514;
    if (selected.size() > 200)
        return 1184;
    // Each index must be one above the last: 4, 5, 6 give first 4 and count 3, while 4, 6 or a
    // repeated 4, 4 give 1185. The outputs are written after this check, so a refusal leaves them
    // as they were.
    for (int i = 1; i < selected.size(); ++i)
        if (selected[i] != selected[i - 1] + 1)
            return 1185;
    first = selected.first();
    count = int(selected.size());
    return 0;
}
