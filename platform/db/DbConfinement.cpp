// The confinement of outside statements to the open files: an authorizer on the session's handle.
#include "platform/db/DbConfinement.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbRecordset.h"

#include <sqlite3.h>

namespace {

// The first word of a statement, after blanks and comments, in capitals.
QString FirstWord(const QString& sql)
{
    int i = 0;
    const int n = int(sql.size());
    for (;;) {
        while (i < n && sql[i].isSpace())
            ++i;
        if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && (sql[j].isLetter() || sql[j] == QLatin1Char('_')))
        ++j;
    return sql.mid(i, j - i).toUpper();
}

} // namespace

CDbFileConfinement::CDbFileConfinement(CDbConnection& db) : m_handle(db.NativeHandle())
{
    // Setting an authorizer also makes the engine prepare its kept statements again, under it.
    if (m_handle)
        sqlite3_set_authorizer(static_cast<sqlite3*>(m_handle), &CDbFileConfinement::Authorize, this);
}

CDbFileConfinement::~CDbFileConfinement()
{
    if (m_handle)
        sqlite3_set_authorizer(static_cast<sqlite3*>(m_handle), nullptr, nullptr);
}

int CDbFileConfinement::Authorize(void* self, int action, const char* a3, const char* a4, const char*, const char*)
{
    auto* me = static_cast<CDbFileConfinement*>(self);
    QString refused;
    switch (action) {
    case SQLITE_ATTACH:
        refused = QStringLiteral("ATTACH");
        break;
    case SQLITE_DETACH:
        refused = QStringLiteral("DETACH");
        break;
    case SQLITE_FUNCTION:
        if (a4 && sqlite3_stricmp(a4, "load_extension") == 0)
            refused = QStringLiteral("load_extension");
        break;
    case SQLITE_PRAGMA:
        if (a3 && (sqlite3_stricmp(a3, "writable_schema") == 0 || sqlite3_stricmp(a3, "temp_store_directory") == 0
                   || sqlite3_stricmp(a3, "data_store_directory") == 0))
            refused = QStringLiteral("PRAGMA ") + QString::fromUtf8(a3).toLower();
        break;
    default:
        break;
    }
    if (refused.isEmpty())
        return SQLITE_OK;
    me->m_refused = refused;
    return SQLITE_DENY;
}

void CDbFileConfinement::Check(const QString& sql)
{
    m_refused.clear();
    // VACUUM has no authorizer action of its own.
    if (FirstWord(sql) == QLatin1String("VACUUM")) {
        m_refused = QStringLiteral("VACUUM");
        throw CDbException(SQLITE_AUTH, QStringLiteral("not authorized"));
    }
}

void CDbFileConfinement::Execute(CDbConnection& db, const QString& sql)
{
    Check(sql);
    db.Execute(sql);
}

void CDbFileConfinement::Open(CDbRecordset& set, int type, const QString& sql)
{
    Check(sql);
    set.Open(type, sql);
}
