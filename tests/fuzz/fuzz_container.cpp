// The compressed container from outside: any bytes read as a container, as lines without and
// with a key, and as raw bytes. A damaged file ends in the file error, never in a crash or a
// hang. Then the same bytes go through the writer and must read back as they were.
#include "FuzzTarget.h"
#include "exchange/CompressedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

QString g_path, g_packed;

void ReadLines(const QByteArray& key)
{
    try {
        CCompressedFile f(g_path, COXCompressedFile::modeRead);
        f.SetKey(key);
        QByteArray line;
        while (f.ReadString(line))
            FUZZ_CHECK(!line.contains('\n'));
    } catch (const CFileException& e) {
        FUZZ_CHECK(e.m_cause == CFileException::damaged || e.m_cause == CFileException::generic);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_path = QDir::temp().filePath(QStringLiteral("kestrin-fuzz-container-%1.bin").arg(QCoreApplication::applicationPid()));
    g_packed = g_path + QStringLiteral(".packed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    {
        QFile f(g_path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    ReadLines(QByteArray());
    ReadLines(QByteArray("Kd9"));
    try {
        COXCompressedFile f(g_path, COXCompressedFile::modeRead);
        char buf[777];
        while (f.Read(buf, sizeof buf) == qint64(sizeof buf)) {
        }
    } catch (const CFileException&) {
    }

    // Written and read back: the same bytes.
    {
        COXCompressedFile out(g_packed, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
        out.Write(bytes.constData(), bytes.size());
        out.Close();
    }
    COXCompressedFile in(g_packed, COXCompressedFile::modeRead);
    QByteArray back(bytes.size() + 1, 0);
    FUZZ_CHECK(in.Read(back.data(), back.size()) == bytes.size());
    back.chop(1);
    FUZZ_CHECK(back == bytes);
    return 0;
}
