// Placeholder until the ODBC connection of the platform layer is in place.
#include "RemoteOdbc.h"

namespace farlink {

std::unique_ptr<CRemoteRows> OpenOdbcRows(const QString& dsn, const QString& table)
{
    Q_UNUSED(table);
    throw CDbException(CDbException::InvalidOperation,
                       QStringLiteral("The ODBC data source %1 cannot be reached: no ODBC connection is built in.").arg(dsn));
}

} // namespace farlink
