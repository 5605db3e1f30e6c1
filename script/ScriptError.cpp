/*
 * Gives script and database failures one text form, and hands a script error to the user and to
 * the catalogue view.
 */
#include "script/ScriptError.h"
#include "host/CatalogView.h"
#include "host/HostHelpers.h"
#include "platform/db/DbException.h"

const char* CScriptError::what() const noexcept
{
    // The returned pointer refers to bytes held in the exception itself; bytes of a local array
    // would be gone on return.
    m_What = m_sError.toUtf8();
    return m_What.constData();
}

QString ExceptionText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const CDbException*>(&e))
        return db->Text();
    if (const auto* script = dynamic_cast<const CScriptError*>(&e))
        return script->GetErrorText();
    return QString::fromUtf8(e.what());
}

void ReportError(const CScriptError& error)
{
    ReportError(ScriptErrorText(error.m_nSource, error.m_nLine, error.m_sError));
    // The catalogue editor shows the failing script and line (asked even without a line).
    if (CCatalogView* bar = GetCatalogView())
        bar->GotoScriptLine(error.m_nSource, error.m_nLine, QString());
}
