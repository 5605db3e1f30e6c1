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

// The words and punctuation of a statement, without blanks, comments and string literals; a
// quoted name ("a", [a], `a`) is a word. Words are in capitals.
QStringList Tokens(const QString& sql)
{
    QStringList out;
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            // A doubled quote inside stands for itself; brackets have no escape.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString text;
            int j = i + 1;
            for (; j < n; ++j) {
                if (sql[j] != close) {
                    text += sql[j];
                } else if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close) {
                    text += close;
                    ++j;
                } else {
                    break;
                }
            }
            if (c != QLatin1Char('\''))
                out << text.toUpper();
            i = j + 1;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            int j = i;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')))
                ++j;
            out << sql.mid(i, j - i).toUpper();
            i = j;
        } else {
            out << QString(c);
            ++i;
        }
    }
    return out;
}

// A CREATE VIEW or CREATE TRIGGER statement whose view or trigger calls load_extension(): the
// engine's authorizer sees a view's or trigger's calls only when they run. A name followed by a
// parenthesis after TABLE, INTO, ON and the like is a table, not a call.
bool CreatesLoadExtensionCall(const QString& sql)
{
    const QStringList t = Tokens(sql);
    const int kind = t.value(1) == QLatin1String("TEMP") || t.value(1) == QLatin1String("TEMPORARY") ? 2 : 1;
    if (t.value(0) != QLatin1String("CREATE") || (t.value(kind) != QLatin1String("VIEW") && t.value(kind) != QLatin1String("TRIGGER")))
        return false;
    static const QStringList names = {QStringLiteral("TABLE"), QStringLiteral("VIEW"),  QStringLiteral("INTO"),
                                      QStringLiteral("ON"),    QStringLiteral("EXISTS"), QStringLiteral("REFERENCES"),
                                      QStringLiteral("."),     QStringLiteral("FROM"),  QStringLiteral("JOIN"),
                                      QStringLiteral("UPDATE")};
    for (int i = kind + 1; i + 1 < t.size(); ++i)
        if (t[i] == QLatin1String("LOAD_EXTENSION") && t[i + 1] == QLatin1String("(") && !names.contains(t[i - 1]))
            return true;
    return false;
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

int CDbFileConfinement::Authorize(void* self, int action, const char* a3, const char* a4, const char*, const char* trigger)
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
    me->m_refusedIn = trigger ? QString::fromUtf8(trigger) : QString();
    return SQLITE_DENY;
}

void CDbFileConfinement::Check(const QString& sql)
{
    m_refused.clear();
    m_refusedIn.clear();
    // VACUUM has no authorizer action of its own.
    if (FirstWord(sql) == QLatin1String("VACUUM"))
        m_refused = QStringLiteral("VACUUM");
    else if (FirstWord(sql) == QLatin1String("CREATE") && CreatesLoadExtensionCall(sql))
        m_refused = QStringLiteral("load_extension");
    if (!m_refused.isEmpty())
        throw CDbException(SQLITE_AUTH, QStringLiteral("not authorized"));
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
