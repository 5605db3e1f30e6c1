#include "script/ScriptError.h"
#include "platform/db/DbException.h"

const char* CScriptError::what() const noexcept
{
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
