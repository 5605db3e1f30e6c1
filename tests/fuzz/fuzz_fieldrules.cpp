// Import filter rules: the first line of the input is a rule, every further line a value
// ("name<tab>value"). The rule is resolved as an operand and expanded as an assignment; both
// must end in a value, whatever the text holds.
#include "FuzzTarget.h"
#include "exchange/FieldTranslator.h"
#include "exchange/ImportFilter.h"

namespace {
class CFuzzSource : public CImportFilter {
public:
    CFuzzSource() : CImportFilter(nullptr, 0) {}
    bool Open(const QString&, const QString&) override { return true; }
    int ReadRow(QString& row) override
    {
        row.clear();
        return 0;
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = FuzzText(data, size).split(u'\n');
    CFuzzSource source;
    CFieldTranslator& t = source.Translator();
    for (int i = 1; i < lines.size(); ++i) {
        const int tab = lines[i].indexOf(u'\t');
        if (tab >= 0)
            t.Assign(lines[i].left(tab), lines[i].mid(tab + 1));
        else
            t.AddTranslation(lines[i], lines[i].toLower());
    }
    QString operand = lines.value(0);
    t.ResolveValue(operand);
    t.IsEmptyOrZero(lines.value(0));
    CFieldTranslator::NormalizeName(lines.value(0));
    source.Expand(lines.value(0));
    return 0;
}
