// The rows text of the clipboard and of drops: any text checked as the rows of a 26-column sheet
// whose catalogue has the parts 1 to 12. A text it takes has a known part, -1 or -2 first on
// every line.
#include "FuzzTarget.h"
#include "jobs/UGSheet.h"

#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    QString text = FuzzText(data, size);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString problem;
    if (!CheckRowsText(lines, 26, [](long id) { return id >= 1 && id <= 12; }, &problem))
        return 0;
    for (const QString& line : lines) {
        const QStringList tokens = line.split(QLatin1Char('\t'));
        FUZZ_CHECK(tokens.size() >= 2);
        bool ok = false;
        const long id = tokens.first().trimmed().toLong(&ok);
        FUZZ_CHECK(ok && (id == -1 || id == -2 || (id >= 1 && id <= 12)));
    }
    return 0;
}
