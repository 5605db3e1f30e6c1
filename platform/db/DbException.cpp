// The database exception.
#include "platform/db/DbException.h"
#include "platform/Language.h"
#include <QDir>

// The line what() hands out is built here and kept as UTF-8 bytes, since what() may not throw and
// returns a pointer into m_what. Code 3024 with the text "No file" gives "3024: No file".
CDbException::CDbException(int code, const QString& text)
    : m_code(code), m_text(text), m_what(QStringLiteral("%1: %2").arg(code).arg(text).toUtf8())
{
}

CDbException DbFileNotFound(const QString& path)
{
    return CDbException(CDbException::FileNotFound, FormatStr(61250, QDir::toNativeSeparators(path)));
}

CDbException DbNotADatabase(const QString& path)
{
    return CDbException(CDbException::NotADatabase, FormatStr(61251, QDir::toNativeSeparators(path)));
}

CDbException DbNoServerDatabase(const QString& name, int code)
{
    return CDbException(code, FormatStr(61253, name));
}
