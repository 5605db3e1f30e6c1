// The text file source: the input's first line gives the separators and the header's first
// field, the rest is the file. Open and every ReadRow must end, whatever the bytes are.
#include "FuzzTarget.h"
#include "exchange/TextImportFilter.h"

#include <QTemporaryDir>

namespace {
// Stands in for a configured text source: the constructor fills m_params from one tab-separated
// line, so the input picks the parameters as well as the file's text.
class CFuzzText : public CTextImportFilter {
public:
    explicit CFuzzText(const QString& setup) : CTextImportFilter(nullptr, 0)
    {
        // Missing fields fall back to empty text or "0", but a field present and empty stays
        // empty: ";", tab, "Nr" sets the first two and leaves the three switches at "0".
        const QStringList parts = setup.split(u'\t');
        m_params.insert(QStringLiteral("seperators"), parts.value(0));
        m_params.insert(QStringLiteral("search line"), parts.value(1));
        m_params.insert(QStringLiteral("columns"), parts.value(2));
        m_params.insert(QStringLiteral("match quotes"), parts.value(3, QStringLiteral("0")));
        m_params.insert(QStringLiteral("match parentheses"), parts.value(4, QStringLiteral("0")));
        m_params.insert(QStringLiteral("skip lines"), parts.value(5, QStringLiteral("0")));
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const int end = bytes.indexOf('\n');
    // Without a line feed the whole input is the setup and the file is empty.
    const QString setup = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input.lst");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(end < 0 ? QByteArray() : bytes.mid(end + 1));
    // Closing flushes the buffered bytes before Open reads the path.
    f.close();
    CFuzzText source(setup);
    if (source.Open(QStringLiteral("input"), path)) {
        int guard = 0;
        while (source.GetRecordCount() > 0) {
            QString row;
            source.ReadRow(row);
            // Ten input bytes allow eleven rows; a twelfth means the record count is not running
            // down.
            FUZZ_CHECK(++guard <= int(size) + 1);
        }
    }
    source.Close();
    return 0;
}
