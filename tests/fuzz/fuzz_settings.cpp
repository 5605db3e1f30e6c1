// The settings files people edit by hand: reading keeps the text as it is, every key listed
// reads, and a write or a removal changes its own key and no other.
#include "FuzzTarget.h"
#include "platform/IniFile.h"

#include <QVector>

namespace {

struct CEntry {
    QString section, key, value;
};

// Names the settings functions can address again: no escapes, no level separators.
bool Addressable(const QString& name)
{
    return !name.contains(u'%') && !name.contains(u'\\') && !name.contains(u'/');
}

void Collect(const CIniFile& ini, const QString& section, int depth, QVector<CEntry>& out)
{
    for (const QString& key : ini.ValueNames(section)) {
        if (!Addressable(key) || out.size() >= 500)
            continue;
        CEntry e{section, key, QString()};
        FUZZ_CHECK(ini.Read(section, key, e.value));
        out << e;
    }
    if (depth >= 4)
        return;
    for (const QString& child : ini.ChildSections(section))
        if (Addressable(child))
            Collect(ini, section.isEmpty() ? child : section + u'\\' + child, depth + 1, out);
}

// Every entry read before, but the two this target writes, reads as before.
void ExpectUnchanged(const CIniFile& ini, const QVector<CEntry>& entries)
{
    for (const CEntry& e : entries) {
        const bool written = (e.section.compare(QLatin1String("Config"), Qt::CaseInsensitive) == 0
                              && e.key.compare(QLatin1String("Open Catalog"), Qt::CaseInsensitive) == 0)
                             || (e.section.compare(QLatin1String("Fuzz\\Section"), Qt::CaseInsensitive) == 0
                                 && e.key.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0);
        if (written)
            continue;
        QString value;
        FUZZ_CHECK(ini.Read(e.section, e.key, value));
        FUZZ_CHECK(value == e.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    CIniFile ini;
    ini.SetBytes(bytes);
    FUZZ_CHECK(ini.Bytes() == bytes);
    QVector<CEntry> entries;
    Collect(ini, QString(), 0, entries);

    FUZZ_CHECK(ini.Write(QStringLiteral("Config"), QStringLiteral("Open Catalog"), QStringLiteral("1")));
    QString value;
    FUZZ_CHECK(ini.Read(QStringLiteral("config"), QStringLiteral("open catalog"), value) && value == QLatin1String("1"));
    ExpectUnchanged(ini, entries);

    // A value made of the input's last line, blanks, quotes and backslashes as they come.
    QString text = QString::fromUtf8(bytes).section(u'\n', -1);
    text.remove(u'\r');
    FUZZ_CHECK(ini.Write(QStringLiteral("Fuzz\\Section"), QStringLiteral("Value"), text));
    FUZZ_CHECK(ini.Read(QStringLiteral("fuzz/section"), QStringLiteral("VALUE"), value) && value == text);
    ExpectUnchanged(ini, entries);

    // What was written reads the same from the written text, and the file read afresh lists
    // what the changed one lists.
    CIniFile again;
    again.SetBytes(ini.Bytes());
    for (const QString& section : { QString(), QStringLiteral("Config"), QStringLiteral("Fuzz") }) {
        FUZZ_CHECK(again.ValueNames(section) == ini.ValueNames(section));
        FUZZ_CHECK(again.ChildSections(section) == ini.ChildSections(section));
    }
    FUZZ_CHECK(again.Read(QStringLiteral("Fuzz\\Section"), QStringLiteral("Value"), value) && value == text);
    FUZZ_CHECK(again.Read(QStringLiteral("Config"), QStringLiteral("Open Catalog"), value) && value == QLatin1String("1"));
    ExpectUnchanged(again, entries);

    FUZZ_CHECK(again.Remove(QStringLiteral("Config"), QStringLiteral("Open Catalog")));
    FUZZ_CHECK(!again.Read(QStringLiteral("Config"), QStringLiteral("Open Catalog"), value));
    ExpectUnchanged(again, entries);
    return 0;
}
