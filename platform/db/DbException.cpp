// The database exception.
#include "platform/db/DbException.h"

CDbException::CDbException(int code, const QString& text)
    : m_code(code), m_text(text), m_what(QStringLiteral("%1: %2").arg(code).arg(text).toUtf8())
{
}
