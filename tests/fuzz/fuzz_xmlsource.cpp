// The XML import source: the input's first line is the "XML Items" path, its second the "XML
// Rules", the rest the file. Open and every ReadRow must end, whatever the bytes are; a path
// this program does not evaluate and a file that does not parse give their messages.
#include "FuzzTarget.h"
#include "exchange/ImportSources.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
class CFuzzXml : public CXmlImportFilter {
public:
    CFuzzXml(const QString& items, const QString& rules) : CXmlImportFilter(nullptr, 0)
    {
        m_params.insert(QStringLiteral("xml items"), items);
        m_params.insert(QStringLiteral("xml rules"), rules);
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = FuzzBytes(data, size);
    QStringList head;
    for (int i = 0; i < 2; ++i) {
        const int eol = bytes.indexOf('\n');
        head << QString::fromUtf8(eol < 0 ? bytes : bytes.left(eol));
        bytes = eol < 0 ? QByteArray() : bytes.mid(eol + 1);
    }
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/input.xml");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(bytes);
    f.close();
    CFuzzXml source(head.value(0), head.value(1));
    if (source.Open(QStringLiteral("input"), path)) {
        int guard = 0;
        for (int left = source.GetRecordCount(); left > 0;) {
            QString row;
            left = source.ReadRow(row);
            FUZZ_CHECK(++guard <= int(size) + 1);
        }
    }
    source.Close();
    return 0;
}
