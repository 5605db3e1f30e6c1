// Table copies between databases and their checksums.
#include "catalog/DbCopy.h"
#include "host/DatabaseNames.h"
#include "platform/db/DbLinks.h"
#include "platform/db/DbTypes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

namespace {

// Rows read per statement, so that a large table never sits whole in memory.
constexpr int kPage = 2000;

// Fetches one page in row-key order. The key is selected first, so it is value 0 of a row and the
// table's own columns start at value 1. The condition is left out on the first page, so the
// smallest key is included whatever its value, negative ones too.
QString RowsSql(const QString& table, bool after)
{
    // _rowid_, not rowid: a table with a column RowID (UniqueIDs, Sheet_Data) shadows rowid.
    return QStringLiteral("SELECT _rowid_ AS kdb_key, * FROM %1%2 ORDER BY _rowid_ LIMIT %3")
        .arg(QuoteIdentifier(table), after ? QStringLiteral(" WHERE _rowid_ > ?") : QString())
        .arg(kPage);
}

// Calls `row` for every row of the table in row-key order; value 0 is the row key.
template <typename Fn>
void ForEachRow(const CDbConnection& db, const QString& table, QStringList* columns, Fn row)
{
    // Pages by the last key seen rather than by an offset, so each statement starts where the
    // previous one ended. A table of 4500 rows is read as 2000, 2000 and 500; one of exactly 4000
    // needs a third, empty page to find its end.
    bool after = false;
    QVariant last;
    for (;;) {
        const CDbRows page = db.Select(RowsSql(table, after), after ? QVariantList{ last } : QVariantList{});
        if (columns && columns->isEmpty())
            *columns = page.columns;
        for (const QVariantList& values : page.rows)
            row(values);
        // A short page is the last one. Past this test the page is full, so taking its last row
        // below cannot hit an empty list.
        if (page.Count() < kPage)
            return;
        last = page.rows.last().value(0);
        after = true;
    }
}

QByteArray CanonicalText(const QVariant& v, char* tag)
{
    if (!v.isValid() || v.isNull()) {
        *tag = 'N';
        return QByteArray();
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        *tag = 'I';
        return v.toBool() ? QByteArray("1") : QByteArray("0");
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong:
        *tag = 'I';
        return QByteArray::number(v.toLongLong());
    // Checksums of Single values depend on DbFloatStorage; both sides of a comparison must be
    // summed with the same conversion.
    case QMetaType::Float:
        *tag = 'R';
        return QString::number(DbFloatStorage(v.toFloat()), 'g', QLocale::FloatingPointShortest).toLatin1();
    case QMetaType::Double:
        *tag = 'R';
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest).toLatin1();
    case QMetaType::QDateTime:
        *tag = 'W';
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    case QMetaType::QByteArray:
        *tag = 'B';
        return v.toByteArray().toHex();
    // Takes strings and every type not named above, by its string form.
    default:
        *tag = 'T';
        return v.toString().toUtf8();
    }
}

// Each value as its kind's tag, its length and its text, so that no two rows give one stream.
void AddValue(QCryptographicHash& hash, const QVariant& v)
{
    // The text "ab" enters the hash as T2:ab, an empty string as T0: and a null as N0:. The length
    // keeps neighbouring values apart: "a", "b" gives T1:aT1:b, while "ab", "" gives T2:abT0:.
    char tag = 'N';
    const QByteArray text = CanonicalText(v, &tag);
    hash.addData(QByteArrayView(&tag, 1));
    hash.addData(QByteArray::number(text.size()) + ':');
    hash.addData(text);
}

// For display only: 16 of the 64 hex digits. Equality is decided on the full sums in
// DbCompareTables.
QString Short(const QString& sha)
{
    return sha.left(16) + QStringLiteral("…");
}

QString SumText(const CDbTableSum& s)
{
    return QStringLiteral("%1 rows %2").arg(s.rows).arg(Short(s.sha256));
}

// SQLite makes a column an alias of the rowid only when it is the single primary key column and
// its type is exactly INTEGER, in any case. A key declared INT, or one of two key columns, gives
// false here, and DbCopyRows then carries the row key separately.
bool IsSoleIntegerKey(const QVector<CDbFieldInfo>& columns, const CDbFieldInfo& c)
{
    const int keys = int(std::count_if(columns.begin(), columns.end(), [](const CDbFieldInfo& f) { return f.primaryKey; }));
    return keys == 1 && c.primaryKey
           && c.declaredType.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
}

// The column that keys the rows of a table on the server: its INTEGER PRIMARY KEY, else the
// hidden one the server's rendering adds.
QString RowKeyColumn(const QVector<CDbFieldInfo>& columns)
{
    for (const CDbFieldInfo& c : columns)
        if (IsSoleIntegerKey(columns, c))
            return c.name;
    return QStringLiteral("kdb_rowid");
}

// CREATE TABLE for a table as the source has it: columns, declared types, NOT NULL, keys.
QString TableDefinition(const QString& table, const QVector<CDbFieldInfo>& columns)
{
    // A sole INTEGER key is declared on the column itself, the only place where SQLite accepts
    // AUTOINCREMENT. Other key columns are collected for a table clause at the end: keys A and B
    // give PRIMARY KEY (A, B), with the names quoted.
    QStringList parts, keys;
    for (const CDbFieldInfo& c : columns) {
        QString def = QuoteIdentifier(c.name) + QLatin1Char(' ') + c.declaredType;
        if (IsSoleIntegerKey(columns, c))
            def += c.autoIncrement ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
        else if (c.primaryKey)
            keys << QuoteIdentifier(c.name);
        if (c.required)
            def += QStringLiteral(" NOT NULL");
        parts << def;
    }
    if (!keys.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2);\n").arg(QuoteIdentifier(table), parts.join(QStringLiteral(", ")));
}

} // namespace

QStringList DbOwnTables(const CDbConnection& db)
{
    // The part of a link entry before the arrow is the table's name in this database.
    QStringList linked;
    for (const QString& link : GetLinks(db.GetName()))
        linked << link.section(QStringLiteral(" -> "), 0, 0);
    QStringList own;
    // SQLite reserves the sqlite_ prefix for its internal tables, such as sqlite_sequence, which
    // it makes itself for AUTOINCREMENT.
    for (const QString& t : db.GetTableNames())
        if (!linked.contains(t, Qt::CaseInsensitive) && !t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            own << t;
    std::sort(own.begin(), own.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return own;
}

CDbTableSum DbTableChecksum(const CDbConnection& db, const QString& table)
{
    // Column names do not enter the sum but column order does, so both tables must define their
    // columns in the same order to compare equal. An empty table gives 0 rows and the hash of no
    // input.
    CDbTableSum sum;
    sum.table = table;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    ForEachRow(db, table, nullptr, [&](const QVariantList& values) {
        ++sum.rows;
        for (const QVariant& v : values)
            AddValue(hash, v);
        hash.addData(QByteArrayView("\n", 1));
    });
    sum.sha256 = QString::fromLatin1(hash.result().toHex());
    return sum;
}

bool DbCompareTables(const CDbConnection& a, const CDbConnection& b, QStringList* lines)
{
    const QStringList ta = DbOwnTables(a), tb = DbOwnTables(b);
    // The union of both lists: the tables of a first, then those found only in b. The loop goes on
    // after a difference, so that each table gets its line.
    QStringList all = ta;
    for (const QString& t : tb)
        if (!all.contains(t, Qt::CaseInsensitive))
            all << t;
    bool equal = true;
    for (const QString& t : all) {
        QString line;
        if (!ta.contains(t, Qt::CaseInsensitive) || !tb.contains(t, Qt::CaseInsensitive)) {
            line = QStringLiteral("%1 is missing on one side").arg(t);
            equal = false;
        } else {
            const CDbTableSum sa = DbTableChecksum(a, t), sb = DbTableChecksum(b, t);
            if (sa.rows == sb.rows && sa.sha256 == sb.sha256) {
                line = QStringLiteral("%1 %2 = %3").arg(t, SumText(sa), Short(sb.sha256));
            } else {
                line = QStringLiteral("%1 %2 != %3").arg(t, SumText(sa), SumText(sb));
                equal = false;
            }
        }
        if (lines)
            *lines << line;
    }
    return equal;
}

qint64 DbCopyRows(const CDbConnection& source, CDbConnection& target, const QString& table)
{
    const QVector<CDbFieldInfo> columns = source.GetColumns(table);
    // A table keyed by an INTEGER PRIMARY KEY carries its row key in that column already.
    const bool keyColumn = std::any_of(columns.begin(), columns.end(),
                                       [&](const CDbFieldInfo& c) { return IsSoleIntegerKey(columns, c); });
    // The server numbers rows itself unless told to take the given keys.
    const bool server = IsServerDatabaseName(target.GetName());
    // names, marks and kinds grow in step: entry i of each belongs to the i-th bound value of the
    // INSERT.
    QStringList names, marks;
    QVector<EDbFieldKind> kinds;
    // Without a key column the row key would be lost, so it is written explicitly as the first
    // value.
    if (!keyColumn) {
        names << (server ? QuoteIdentifier(RowKeyColumn(columns)) : QStringLiteral("_rowid_"));
        marks << QStringLiteral("?");
        kinds << EDbFieldKind::Long;
    }
    for (const CDbFieldInfo& c : columns) {
        QString real;
        // Takes the target's own spelling of the column, and fails before the first row is
        // inserted.
        if (!target.CheckColumn(table, c.name, &real))
            throw CDbException(CDbException::ItemNotFound,
                               QStringLiteral("%1.%2 is missing in %3.").arg(table, c.name, target.GetName()));
        names << QuoteIdentifier(real);
        marks << QStringLiteral("?");
        kinds << c.kind;
    }
    const QString insert = QStringLiteral("INSERT INTO %1 (%2)%3 VALUES (%4)")
                               .arg(QuoteIdentifier(table), names.join(QStringLiteral(", ")),
                                    server ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString(),
                                    marks.join(QStringLiteral(", ")));
    qint64 rows = 0;
    ForEachRow(source, table, nullptr, [&](const QVariantList& values) {
        QVariantList bound;
        bound.reserve(values.size());
        // With a key column, the row {7, 7, "x"} holds its key twice and value 0 is skipped,
        // binding 7, "x". Without one, {3, "x"} is bound whole, 3 being the row key. The size of
        // bound before each append is therefore the index of that value's kind, which relies on
        // GetColumns and SELECT * giving the same column order.
        for (int i = keyColumn ? 1 : 0; i < values.size(); ++i) {
            // A copy keeps what the source holds: a time stored with milliseconds keeps them
            // (the program's own writes store whole seconds).
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::QDateTime && v.toDateTime().time().msec() != 0)
                bound << v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            else
                bound << DbStorageValue(v, kinds.value(bound.size()));
        }
        target.Execute(insert, bound);
        ++rows;
    });
    // An empty table has no maximum key to set the sequence to. With highest key 12, setval makes
    // the next number 13.
    if (server && rows > 0) {
        // New rows are numbered above the copied keys.
        const QString key = RowKeyColumn(target.GetColumns(table));
        const QString role = target.GetName().section(QLatin1Char(':'), 1);
        // pg_get_serial_sequence parses its first argument as an identifier, so schema and table
        // are quoted, but takes the column name literally, so key is passed bare.
        target.SelectValue(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), (SELECT max(_rowid_) FROM %1))")
                               .arg(QuoteIdentifier(table)),
                           { QuoteIdentifier(role) + QLatin1Char('.') + QuoteIdentifier(table), key });
    }
    return rows;
}

void DbExportToFile(const CDbConnection& source, const QString& path, const QString& schemaText, QStringList* lines)
{
    // Tested ahead of the try block, whose handler deletes the file at this path: an existing file
    // must not get that far.
    if (QFileInfo::exists(path))
        throw CDbException(CDbException::DatabaseExists,
                           QStringLiteral("The file %1 exists already; it is not replaced.").arg(path));
    const QStringList tables = DbOwnTables(source);
    QString script = schemaText;
    if (script.isEmpty())
        for (const QString& t : tables)
            script += TableDefinition(t, source.GetColumns(t));
    CDbConnection::CreateFromSql(path, script);
    try {
        {
            // The inner scope closes the target before the handler below removes the file; Windows
            // does not delete a file that is still open.
            CDbConnection target;
            target.Open(path);
            CDbTransaction tx(target);
            for (const QString& t : tables) {
                // A source table that schemaText does not define is created from the source's
                // columns.
                if (!target.TableExists(t))
                    target.ExecuteScript(TableDefinition(t, source.GetColumns(t)));
                target.Execute(QStringLiteral("DELETE FROM %1").arg(QuoteIdentifier(t)));   // the schema's own rows
                DbCopyRows(source, target, t);
            }
            tx.Commit();
            // Compared after the commit, so a difference cannot be rolled back; the throw leads to
            // the handler, which removes the file.
            QStringList compared;
            if (!DbCompareTables(source, target, &compared))
                throw CDbException(CDbException::InvalidOperation,
                                   QStringLiteral("The copy in %1 differs from its source:\n%2")
                                       .arg(path, compared.join(QLatin1Char('\n'))));
            if (lines)
                *lines << compared;
        }
    } catch (...) {
        RemoveLinks(path);
        QFile::remove(path);
        throw;
    }
}

QStringList DbCellsServerRefuses(const CDbConnection& file, int limit, int* count)
{
    QStringList cells;
    int n = 0;
    for (const QString& t : DbOwnTables(file)) {
        for (const CDbFieldInfo& c : file.GetColumns(t)) {
            QString wrong;
            switch (c.kind) {
            case EDbFieldKind::Boolean: case EDbFieldKind::Byte: case EDbFieldKind::Short: case EDbFieldKind::Long:
                // SQLite keeps a type per value, not per column: 'abc' or 2.5 in an INTEGER column
                // stays text or real and is found by typeof. A real is refused here but accepted
                // for the kinds below.
                wrong = QStringLiteral("typeof(%1) NOT IN ('integer', 'null')");
                break;
            case EDbFieldKind::Currency: case EDbFieldKind::Single: case EDbFieldKind::Double:
                wrong = QStringLiteral("typeof(%1) NOT IN ('integer', 'real', 'null')");
                break;
            case EDbFieldKind::DateTime:
                wrong = QStringLiteral("%1 IS NOT NULL");   // judged below by the date reader
                break;
            default:
                continue;
            }
            const QString col = QuoteIdentifier(c.name);
            // The value as the file holds it, for the list.
            const CDbRows rows = file.Select(QStringLiteral("SELECT _rowid_ AS kdb_key, %1, CAST(%1 AS TEXT) FROM %2 WHERE %3 ORDER BY _rowid_")
                                                 .arg(col, QuoteIdentifier(t), wrong.arg(col)));
            for (const QVariantList& r : rows.rows) {
                // A value the reader turned into a date is fine; whatever else it returned is
                // listed.
                if (c.kind == EDbFieldKind::DateTime && r.value(1).typeId() == QMetaType::QDateTime)
                    continue;
                // Counting goes on past the limit: 25 refused cells with a limit of 20 give 20
                // lines and a count of 25.
                if (++n <= limit)
                    cells << QStringLiteral("%1, %2, %3: %4").arg(t, r.value(0).toString(), c.name, r.value(2).toString());
            }
        }
    }
    if (count)
        *count = n;
    return cells;
}
