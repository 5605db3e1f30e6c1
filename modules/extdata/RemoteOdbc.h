// The outside rows reached through an ODBC data source (read and write mode 2).
#pragma once
#include "RemoteRows.h"

namespace farlink {

// Connects to the data source `dsn` and works on `table` ("schema.table"); both have been
// checked by the settings. Throws CDbException with the driver's text when it cannot connect.
std::unique_ptr<CRemoteRows> OpenOdbcRows(const QString& dsn, const QString& table);

} // namespace farlink
