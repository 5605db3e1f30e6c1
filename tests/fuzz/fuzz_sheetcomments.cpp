// "comments.txt": any bytes read as the comments of the set-value command (UTF-8 when valid, else
// Windows-1252, LF or CR LF). Every comment is one non-blank line without its line end.
#include "FuzzTarget.h"
#include "jobs/SheetDialogs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QStringList comments = ParseCommentsText(FuzzBytes(data, size));
    FUZZ_CHECK(comments.size() <= FuzzBytes(data, size).count('\n') + 1);
    for (const QString& c : comments) {
        FUZZ_CHECK(!c.contains(QLatin1Char('\n')));
        FUZZ_CHECK(!c.endsWith(QLatin1Char('\r')));
        FUZZ_CHECK(!c.trimmed().isEmpty());
    }
    return 0;
}
