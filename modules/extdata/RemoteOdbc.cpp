// The outside rows of mode 2: the ODBC data source.
#include "RemoteOdbc.h"
#include "OdbcRemoteRows.h"

namespace farlink {

std::unique_ptr<CRemoteRows> OpenOdbcRows(const QString& dsn, const QString& table)
{
    return std::make_unique<COdbcRemoteRows>(dsn, table);
}

} // namespace farlink
