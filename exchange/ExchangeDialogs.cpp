// The headless exchange dialogs and the seam's globals.
#include "exchange/ExchangeDialogs.h"

namespace {
CExchangeDialogs* g_pDialogs = nullptr;
CAliasDialogFn g_aliasDialog;
} // namespace

CExchangeDialogs::~CExchangeDialogs() = default;

CHeadlessExchangeDialogs* GetHeadlessExchangeDialogs()
{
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
    m_update.clear();
    m_alias.clear();
    m_importFile.clear();
    m_calls.clear();
}
