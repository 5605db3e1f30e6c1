// The safe formatter and the number readers: the first line is a format, the others values
// (numbers or texts); FormatValues gets the whole input as its list.
#include "FuzzTarget.h"
#include "platform/FormatSafe.h"
#include "platform/Numbers.h"
#include "script/Eval.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const QStringList lines = text.split(u'\n');
    QVariantList values;
    for (int i = 1; i < lines.size() && i < 10; ++i) {
        double d = 0;
        if (ParseNumber(lines[i], &d))
            values << d;
        else if (lines[i].startsWith(u'#'))
            values << qlonglong(IntValue(lines[i].mid(1)));
        else
            values << lines[i];
    }
    for (const char* allowed : {"fFeEgG", "di", "s", "diuoxXfFeEgGaAs"}) {
        QString out;
        FormatSafe(lines[0], QString::fromLatin1(allowed), values, out);
    }
    for (const QString& line : lines) {
        const double n = NumberValue(line);
        IntValue(line);
        double parsed = 0;
        if (ParseNumber(line, &parsed))
            FUZZ_CHECK(parsed == NumberValue(line));
        NumberToText(n, int(ToWholeInt(n)) & 15);
        ToWholeNumber(n);
    }
    // Raw doubles of every bit pattern.
    for (size_t i = 0; i + sizeof(double) <= size; i += sizeof(double)) {
        double d;
        std::memcpy(&d, data + i, sizeof d);
        const qint64 whole = ToWholeNumber(d);
        const int whole32 = ToWholeInt(d);
        FUZZ_CHECK(whole32 == qBound(qint64(INT_MIN), whole, qint64(INT_MAX)));
        NumberToText(d, 6);
    }
    CEval eval;
    eval.FormatValues(text);
    return 0;
}
