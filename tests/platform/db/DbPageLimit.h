// A disk that fills, for a database file: its page limit on the thread's engine connection, which
// every handle of the thread shares. SQLite then answers SQLITE_FULL as on a full disk.
#pragma once
#include "platform/db/DbConnection.h"

#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

// Room for `pages` more pages in the file `path` (open on `db`); -1 lifts the limit again.
inline void LimitFilePages(CDbConnection& db, const QString& path, int pages)
{
    auto* h = static_cast<sqlite3*>(db.NativeHandle());
    const QString file = QFileInfo(path).canonicalFilePath();
    QByteArray schema;
    sqlite3_stmt* list = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT name, file FROM pragma_database_list", -1, &list, nullptr), SQLITE_OK);
    while (sqlite3_step(list) == SQLITE_ROW)
        if (QFileInfo(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)))).canonicalFilePath() == file)
            schema = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
    sqlite3_finalize(list);
    ASSERT_FALSE(schema.isEmpty()) << path.toStdString();
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA \"" + schema + "\".page_count", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    const qint64 used = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    const qint64 limit = pages < 0 ? 1073741823 : used + pages;
    ASSERT_EQ(sqlite3_exec(h, "PRAGMA \"" + schema + "\".max_page_count = " + QByteArray::number(limit), nullptr, nullptr, nullptr),
              SQLITE_OK);
}
