// The Zephor import filter: the input is the settings file "zephor.ini", a line "--", then the
// data file (no "--" line: no settings file, the whole input is the data file). Open, GetRecCount
// and every GetNextRec must end in rows or a clear failure: a file opens whenever its settings
// file reads (one stored as wide text is refused with a box); the answers count down from the
// record count to 1 and end in -1, every row is whole name and value pairs.
#include "FuzzTarget.h"
#include "host/Globals.h"
#include "modules/extdata/zephor/ZephorFilter.h"
#include "modules/print/Definitions.h"
#include "platform/Codec1252.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir;
    g_sWorkingDir = dir.path();
    g_bUseSounds = false;
    GetHeadlessUI()->SetSilent(true);
    SetUI(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString settings = zephor::CZephorFilter::SettingsPath();
    const QString path = g_sWorkingDir + QStringLiteral("/input.zph");
    const int marker = bytes.startsWith("--\n") ? 0 : bytes.indexOf("\n--\n");
    if (marker < 0) {
        QFile::remove(settings);
        WriteFile(path, bytes);
    } else {
        WriteFile(settings, bytes.left(marker));
        WriteFile(path, bytes.mid(marker + (marker == 0 ? 3 : 4)));
    }

    zephor::CZephorFilter filter;
    const bool opened = filter.Open(path);
    // The settings read as the filter reads them: a wide text is refused, by a box.
    kprint::CIniSections probe {true};
    QString settingsText = CCodec1252::DecodeText(bytes.left(std::max(marker, 0)));
    settingsText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const bool settingsRead = marker >= 0 && probe.ParseText(settingsText);
    FUZZ_CHECK(opened || !settingsRead);
    if (opened) {
        const int count = filter.GetRecCount();
        FUZZ_CHECK(count >= 0 && count <= int(size) + 1);
        for (int expected = count;; --expected) {
            QString row;
            const int answer = filter.GetNextRec(row);
            if (answer < 0) {
                FUZZ_CHECK(answer == -1 && expected == 0 && row.isEmpty());
                break;
            }
            FUZZ_CHECK(answer == expected);
            FUZZ_CHECK(!row.contains(u'\r') && !row.contains(u'\n'));
            FUZZ_CHECK(row.isEmpty() || (row.endsWith(u'\t') && row.count(u'\t') % 2 == 0));
        }
        FUZZ_CHECK(filter.GetRecCount() == 0);
    }
    filter.Close();
    return 0;
}
