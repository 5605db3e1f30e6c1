// The claims of a database: the back end its name asks for, kept by what the claims' Where() says.
#include "platform/db/DbClaims.h"
#include "platform/db/DbServer.h"
#include "platform/Workstation.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <memory>

namespace {

QMutex g_claimsOfMutex;
QHash<QString, std::shared_ptr<CClaims>>& ClaimsByPlace()
{
    static QHash<QString, std::shared_ptr<CClaims>> claims;
    return claims;
}

} // namespace

CClaims& DbClaimsOf(const QString& databaseName)
{
    // A file is its real path; a server role is the role on the server database the settings
    // name, wherever the program runs.
    QString where;
    const bool server = DbIsServerName(databaseName);
    if (server) {
        const CDbServerSettings settings = DbServerSettings();
        where = QStringList{databaseName, settings.service, settings.host, QString::number(settings.port), settings.database}
                    .join(QChar(0x1F));
    } else {
        const QString canonical = QFileInfo(databaseName).canonicalFilePath();
        where = canonical.isEmpty() ? QFileInfo(databaseName).absoluteFilePath() : canonical;
    }
    QMutexLocker lock(&g_claimsOfMutex);
    std::shared_ptr<CClaims>& claims = ClaimsByPlace()[where];
    if (!claims)
        claims = server ? std::shared_ptr<CClaims>(DbServerClaims(QStringLiteral("Locks ") + DbServerRole(databaseName), where))
                        : std::shared_ptr<CClaims>(MakeFileClaims(where));
    return *claims;
}

void DbSetClaimsChangedHandler(std::function<void()> handler)
{
    DbServerSetClaimsChangedHandler(std::move(handler));
}
