// A text table under its schema.ini section: the input up to its first line "--" is the
// section's body (written under "[input.txt]"), its first line the driver options, the rest the
// file. Reading must end with names and rows of one width, whatever the bytes are.
#include "FuzzTarget.h"
#include "exchange/TextTable.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const int cut = bytes.indexOf("\n--\n");
    const QByteArray section = cut < 0 ? QByteArray() : bytes.left(cut);
    QByteArray rest = cut < 0 ? bytes : bytes.mid(cut + 4);
    const int eol = rest.indexOf('\n');
    const QString options = QString::fromUtf8(eol < 0 ? rest : rest.left(eol));
    rest = eol < 0 ? QByteArray() : rest.mid(eol + 1);
    static QTemporaryDir dir;
    QFile schema(dir.path() + QStringLiteral("/schema.ini")), file(dir.path() + QStringLiteral("/input.txt"));
    if (!schema.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    schema.write("[input.txt]\n" + section + "\n");
    schema.close();
    file.write(rest);
    file.close();
    QStringList columns;
    QVector<QVector<QVariant>> rows;
    QString error;
    if (!CTextTable::Read(file.fileName(), options, columns, rows, error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    for (const auto& r : rows)
        FUZZ_CHECK(r.size() == columns.size());
    FUZZ_CHECK(rows.size() <= qsizetype(size) + 1);
    return 0;
}
