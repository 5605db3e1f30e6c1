// Linked tables: the target's queries see a source's table by its unqualified name. Links are
// kept in process memory and realised by attaching the source to the same session; nothing,
// least of all a password, is written into either file.
#include "platform/db/DbLinks.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbSession.h"
#include <QFileInfo>

namespace {

QString Canonical(const QString& path)
{
    if (DbIsServerName(path))
        return QStringLiteral("server:") + DbServerRole(path);
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

} // namespace

void SetLink(const QString& targetDatabase, const QString& sourceDatabase, const QString& table)
{
    // The source: any failure here only means that no link is made.
    QString sourcePath, sourceTable;
    bool sourceOk = false;
    try {
        CDbConnection source;
        source.Open(sourceDatabase, true);
        CDbConnState& st = *source.State();
        sourceOk = st.Session().HasOwnTable(st.Attachment(), table, &sourceTable);
        sourcePath = st.Attachment()->path;
    } catch (const CDbException&) {
        sourceOk = false;
    }

    // The target: a failure to open it reaches the caller.
    CDbConnection target;
    target.Open(targetDatabase, true);
    if (!sourceOk)
        return;
    try {
        CDbConnState& st = *target.State();
        CDbAttachment* att = st.Attachment();
        if (att->path == sourcePath || st.Session().HasOwnTable(att, table))
            return;   // the target's own table is never shadowed
        if (att->engine == EDbEngine::File && DbIsServerName(sourcePath))
            return;   // a file never reads the server's tables through a link
        DbRegisterLink(att->path, sourceTable, sourcePath);
        st.Session().LinkSourceFor(att, sourcePath);   // attach at once while the target is open
    } catch (const CDbException&) {
        // failures of the link itself are dropped
    }
}

QStringList GetLinks(const QString& targetDatabase)
{
    QStringList out;
    for (const CDbLinkEntry& e : DbLinksOf(Canonical(targetDatabase)))
        out.append(e.table + QStringLiteral(" -> ") + e.source);
    return out;
}

bool IsLinked(const QString& targetDatabase, const QString& table)
{
    for (const CDbLinkEntry& e : DbLinksOf(Canonical(targetDatabase)))
        if (e.table.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void RemoveLinks(const QString& targetDatabase)
{
    DbRemoveLinks(targetDatabase.isEmpty() ? QString() : Canonical(targetDatabase));
}
