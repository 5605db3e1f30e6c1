// The sqlite3 shell, the outside reader of the database files: its answer to one statement on a
// file, trimmed ("(no answer)" when it does not end within a minute).
#pragma once
#include <QProcess>
#include <QString>

inline QString SqliteShell(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(60000))
        return QStringLiteral("(no answer)");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}
