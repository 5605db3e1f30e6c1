// A job data file from another system: the input, wrapped in a container by our writer (first
// byte even) or taken as the container itself (odd), imported into an empty jobs database with
// every question answered Yes and the alias dialog answered "Fuzz". It ends in a job title or a
// message; an import that gives no title leaves the jobs database's content as it was.
#include "ExchangeSandbox.h"
#include "exchange/CompressedFile.h"
#include "exchange/ExchangeDialogs.h"
#include "exchange/JobDataImport.h"

namespace {
exchangefuzz::CSandbox* g_box = nullptr;
exchangefuzz::CYesUI g_ui;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_box = exchangefuzz::MakeSandbox(argc, argv, g_ui);
    GetCatalog().Open(g_box->Path("RiduVez.kdb"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    const QString jobs = g_box->Path("Jobs.mdb");
    exchangefuzz::WriteAll(jobs, g_box->jobs);
    GetHeadlessUI()->Reset();
    GetHeadlessExchangeDialogs()->Reset();
    GetHeadlessExchangeDialogs()->QueueAlias(QStringLiteral("Fuzz"));
    const QString file = g_box->Path("input.kdf");
    exchangefuzz::WriteInput(g_box, data, size, file);
    const QByteArray before = exchangefuzz::Content(jobs);
    if (CJobDataImport().Import(file).isEmpty())
        FUZZ_CHECK(exchangefuzz::Content(jobs) == before);
    return 0;
}
