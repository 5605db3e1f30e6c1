// An update file from another installation: the input, wrapped in a container by our writer
// (first byte even) or taken as the container itself (odd), imported into the demo catalogue
// with every question answered Yes. It ends in a result or a message; an import that fails
// leaves the catalogue's content as it was.
//
// The catalogue stays open from one input to the next, as in a session that imports one file
// after another, while its files are as they were opened (the database header with its change
// counter, the size, no journal). An import that changed the catalogue only has its content set
// back from the catalogue as opened, held in memory, through the open catalogue's connection;
// one that changed the jobs file too has both written afresh and the catalogue opened again.
#include "ExchangeSandbox.h"
#include "exchange/CompressedFile.h"
#include "exchange/UpdateFile.h"

namespace {

exchangefuzz::CSandbox* g_box = nullptr;
exchangefuzz::CYesUI g_ui;

struct CDatabaseFile {
    const char* name;
    QByteArray head;      // the database header and the size, as opened
    QByteArray content;   // every row, as opened
};
CDatabaseFile g_files[] = { { "RiduVez.kdb", {}, {} }, { "Jobs.mdb", {}, {} } };
sqlite3* g_opened = nullptr;   // the catalogue as opened, in memory

// The SQLite header (with the file change counter that every committed write raises) and the
// size; empty while a journal says a write is under way.
QByteArray Head(const QString& path)
{
    if (QFileInfo::exists(path + QStringLiteral("-journal")))
        return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(100) + QByteArray::number(f.size());
}

void OpenFresh()
{
    GetCatalog().Close();
    exchangefuzz::WriteAll(g_box->Path("RiduVez.kdb"), g_box->catalogue);
    exchangefuzz::WriteAll(g_box->Path("Jobs.mdb"), g_box->jobs);
    GetHeadlessUI()->Reset();
    FUZZ_CHECK(GetCatalog().Open(g_box->Path("RiduVez.kdb")));
    for (CDatabaseFile& f : g_files) {
        f.head = Head(g_box->Path(f.name));
        if (f.content.isEmpty())
            f.content = exchangefuzz::Content(g_box->Path(f.name));
    }
    if (!g_opened)
        g_opened = fuzzsandbox::DatabaseInMemory(exchangefuzz::ReadAll(g_box->Path("RiduVez.kdb")));
    FUZZ_CHECK(g_opened != nullptr);
}

// The catalogue's content set back to the one opened, with the catalogue left open; false if
// that could not be done.
bool SetBack()
{
    const QString path = g_box->Path(g_files[0].name);
    if (!GetCatalog().IsOpen() || Head(g_box->Path(g_files[1].name)) != g_files[1].head)
        return false;
    const QByteArray schema = fuzzsandbox::CatalogueSchema(path);
    if (schema.isEmpty() || !fuzzsandbox::SetBackCatalogue(schema, g_opened))
        return false;
    g_files[0].head = Head(path);
    return !g_files[0].head.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_box = exchangefuzz::MakeSandbox(argc, argv, g_ui);
    OpenFresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    GetHeadlessUI()->Reset();
    const QString file = g_box->Path("input.kuf");
    exchangefuzz::WriteInput(g_box, data, size, file);
    const bool imported = CUpdateFileReader(GetCatalog()).Import(file);
    bool untouched = true;
    for (const CDatabaseFile& f : g_files) {
        const QString path = g_box->Path(f.name);
        if (Head(path) == f.head && !f.head.isEmpty())
            continue;
        untouched = false;
        if (!imported)
            FUZZ_CHECK(exchangefuzz::Content(path) == f.content);
    }
    if (!untouched && !SetBack())
        OpenFresh();
    return 0;
}
