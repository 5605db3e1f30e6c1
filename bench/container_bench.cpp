// The compressed container: 10 MB of catalogue-like text (the demo catalogue's part
// descriptions, over and over) written line by line into a container file, and read back line
// by line. Targets: each under 1 s. The counter "ratio" is the file's size over the text's.
#include "exchange/CompressedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const qint64 kTextBytes = 10 * 1024 * 1024;

// The lines of the benchmark text, each with its line end.
const QList<QByteArray>& Lines()
{
    static QList<QByteArray> lines;
    if (lines.isEmpty()) {
        QList<QByteArray> source;
        const QDir parts(QStringLiteral(KESTRIN_SOURCE_DIR "/data/catalog/parts"));
        for (const QString& name : parts.entryList({QStringLiteral("*.part")}, QDir::Files, QDir::Name)) {
            QFile f(parts.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& line : f.readAll().split('\n'))
                    source << line + "\r\n";
        }
        if (source.isEmpty())
            return lines;
        qint64 total = 0;
        for (int i = 0; total < kTextBytes; ++i) {
            lines << source[i % source.size()];
            total += lines.last().size();
        }
    }
    return lines;
}

QString FilePath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("catalogue.kuf"));
}

void Write(const QString& path)
{
    CCompressedFile f(path, COXCompressedFile::modeCreate | COXCompressedFile::modeWrite);
    for (const QByteArray& line : Lines())
        f.WriteString(line);
    f.Close();
}

void WriteTenMegabytes(benchmark::State& state)
{
    if (Lines().isEmpty()) {
        state.SkipWithError("no part descriptions in the source tree");
        return;
    }
    for (auto _ : state)
        Write(FilePath());
    qint64 text = 0;
    for (const QByteArray& line : Lines())
        text += line.size();
    state.counters["ratio"] = double(QFileInfo(FilePath()).size()) / double(text);
    state.SetBytesProcessed(state.iterations() * text);
}
BENCHMARK(WriteTenMegabytes)->Unit(benchmark::kMillisecond);

void ReadTenMegabytes(benchmark::State& state)
{
    if (Lines().isEmpty()) {
        state.SkipWithError("no part descriptions in the source tree");
        return;
    }
    if (!QFile::exists(FilePath()))
        Write(FilePath());
    qint64 bytes = 0;
    for (auto _ : state) {
        CCompressedFile f(FilePath(), COXCompressedFile::modeRead);
        QByteArray line;
        int n = 0;
        bytes = 0;
        while (f.ReadString(line)) {
            bytes += line.size() + 1;
            ++n;
        }
        if (n != Lines().size())
            state.SkipWithError("the lines did not read back");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(ReadTenMegabytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
