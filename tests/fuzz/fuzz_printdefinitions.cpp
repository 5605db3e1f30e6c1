// Report and label definitions and parameter texts: the input parsed as a definition, every key
// of every section found again and read as a comma list; the input read as a parameter text.
#include "FuzzTarget.h"
#include "modules/print/Definitions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    kprint::CIniSections ini;
    // A text that reads as UTF-16 is refused with that reason; every other text parses.
    const bool parsed = ini.ParseText(text);
    FUZZ_CHECK(parsed || ini.WideTextBits());
    FUZZ_CHECK(ini.ParseText(text, true) == parsed);
    // Section names are the texts between brackets of the input's lines.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')) || t.size() < 2)
            continue;
        const QString section = t.mid(1, t.size() - 2);
        QString key;
        int keys = 0;
        for (bool more = ini.GetFirstKey(section, key); more && keys < 1000; more = ini.GetNextKey(key), ++keys) {
            const kprint::CIniSection* s = ini.GetSection(section);
            QString value;
            FUZZ_CHECK(s && s->Lookup(key, value));
            ini.GetList(section, key, (keys % 2) == 0);
            for (int i = 0; i <= ini.GetListCount(); ++i) {
                ini.GetListString(i, true);
                ini.GetListInt(i);
            }
        }
    }
    const kprint::CTokenizer options(text);
    QString first, value;
    options.GetFirstToken(first, QString());
    FUZZ_CHECK(!first.startsWith(QLatin1Char('/')));
    int n = 0;
    for (const QChar letter : {QChar(u'#'), QChar(u'h'), QChar(u'&'), QChar(u'e')}) {
        options.HasOption(letter);
        options.GetOption(letter, value, QString());
        options.GetOptionInt(letter, n, 0);
    }
    return 0;
}
