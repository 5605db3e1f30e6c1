// A dBASE table as a user's file: the bytes written to a file, opened (read-only and for
// appending), every record read, one record appended. Each input ends in a result or a clear
// error, never in a crash or a hang.
#include "FuzzTarget.h"
#include "exchange/DbfFile.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/table.dbf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(FuzzBytes(data, size));
    f.close();
    for (const bool writable : {false, true}) {
        CDbfFile table;
        QString error;
        if (!table.Open(path, writable, error)) {
            FUZZ_CHECK(!error.isEmpty());
            continue;
        }
        FUZZ_CHECK(table.RecordCount() >= 0 && !table.Fields().isEmpty());
        FUZZ_CHECK(qint64(table.RecordCount()) <= qint64(size));
        QVector<QVariant> values;
        bool deleted = false;
        for (int i = 0; i < table.RecordCount(); ++i) {
            FUZZ_CHECK(table.ReadRecord(i, values, deleted, error));
            FUZZ_CHECK(values.size() == table.Fields().size());
        }
        if (writable) {
            const int before = table.RecordCount();
            if (table.AppendRecord(values, error))
                FUZZ_CHECK(table.RecordCount() == before + 1);
            table.Close(error);
        }
    }
    return 0;
}
