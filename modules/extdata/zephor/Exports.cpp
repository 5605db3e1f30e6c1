// Zephor.so's entry points: the filter-module exports of exchange/ExchangeModule.h over one
// filter object, the module's own.
#include "exchange/ExchangeModule.h"
#include "modules/extdata/zephor/ZephorFilter.h"

#define ZEPHOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's state; unloading the module closes a file left open.
class CZephorApp {
public:
    ~CZephorApp() { filter.Reset(); }
    zephor::CZephorFilter filter;
};

CZephorApp theApp;

} // namespace

ZEPHOR_EXPORT int Open(const char* path, const KExRecord* /*record*/)
{
    return theApp.filter.Open(QString::fromUtf8(path ? path : "")) ? 1 : 0;
}

ZEPHOR_EXPORT int GetRecCount(void)
{
    return theApp.filter.GetRecCount();
}

ZEPHOR_EXPORT int GetNextRec(KExText* row)
{
    QString text;
    const int result = theApp.filter.GetNextRec(text);
    if (row && row->set) {
        const QByteArray utf8 = text.toUtf8();
        row->set(row->host, utf8.constData(), size_t(utf8.size()));
    }
    return result;
}

ZEPHOR_EXPORT void Close(void)
{
    theApp.filter.Close();
}
