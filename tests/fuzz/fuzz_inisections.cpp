// The sectioned key = value texts (update.inf and the modules' settings files): the input parsed,
// then every section and key read back.
#include "FuzzTarget.h"
#include "platform/IniSections.h"

namespace {

// Names are found whatever the case of their ASCII letters.
QString AsciiUpper(QString s)
{
    for (QChar& c : s)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CIniSections ini;
    FUZZ_CHECK(ini.ParseText(FuzzText(data, size)));
    for (const QString& name : ini.SectionNames()) {
        const CIniSection* section = ini.GetSection(name);
        FUZZ_CHECK(section != nullptr);
        for (const QString& key : section->Keys()) {
            QString value;
            FUZZ_CHECK(section->Lookup(key, value));
            FUZZ_CHECK(ini.GetValue(AsciiUpper(name), AsciiUpper(key), QStringLiteral("\x01")) == value);
        }
    }
    ini.SetString(QStringLiteral("Database Version"), QStringLiteral("RiduVez"), QStringLiteral("1.109"));
    FUZZ_CHECK(ini.GetValue(QStringLiteral("database version"), QStringLiteral("riduvez")) == QLatin1String("1.109"));
    return 0;
}
