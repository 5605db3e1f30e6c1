#include "script/ScriptError.h"

const char* CScriptError::what() const noexcept
{
    m_What = m_sError.toUtf8();
    return m_What.constData();
}
