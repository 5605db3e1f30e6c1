// An update file from another installation: the input, wrapped in a container by our writer
// (first byte even) or taken as the container itself (odd), imported into the demo catalogue
// with every question answered Yes. It ends in a result or a message; an import that fails
// leaves the catalogue's content as it was.
#include "ExchangeSandbox.h"
#include "exchange/CompressedFile.h"
#include "exchange/UpdateFile.h"

namespace {
exchangefuzz::CSandbox* g_box = nullptr;
exchangefuzz::CYesUI g_ui;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_box = exchangefuzz::MakeSandbox(argc, argv, g_ui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    const QString catalogue = g_box->Path("RiduVez.kdb");
    GetCatalog().Close();
    exchangefuzz::WriteAll(catalogue, g_box->catalogue);
    exchangefuzz::WriteAll(g_box->Path("Jobs.mdb"), g_box->jobs);
    GetHeadlessUI()->Reset();
    if (!GetCatalog().Open(catalogue))
        return 0;
    const QString file = g_box->Path("input.kuf");
    exchangefuzz::WriteInput(g_box, data, size, file);
    const QByteArray before = exchangefuzz::Content(catalogue);
    const QByteArray jobsBefore = exchangefuzz::Content(g_box->Path("Jobs.mdb"));
    if (!CUpdateFileReader(GetCatalog()).Import(file)) {
        FUZZ_CHECK(exchangefuzz::Content(catalogue) == before);
        FUZZ_CHECK(exchangefuzz::Content(g_box->Path("Jobs.mdb")) == jobsBefore);
    }
    return 0;
}
