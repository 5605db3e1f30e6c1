// A job XML file from another site, read into an empty jobs database with every question
// answered Yes. A file the document does not load from leaves the jobs database's content as
// it was; any file ends in a message, never a crash.
#include "ExchangeSandbox.h"
#include "jobs/JobXml.h"
#include "jobs/JobsDatabase.h"
#include "platform/XmlDocument.h"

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
    if (size > 65536)
        return 0;
    const QString jobs = g_box->Path("Jobs.mdb");
    exchangefuzz::WriteAll(jobs, g_box->jobs);
    GetHeadlessUI()->Reset();
    const QString file = g_box->Path("input.xml");
    exchangefuzz::WriteAll(file, FuzzBytes(data, size));
    const QByteArray before = exchangefuzz::Content(jobs);
    CXmlDocument doc;
    const bool loads = doc.Load(file);
    {
        CDbConnection db;
        OpenJobsDatabase(db, jobs);
        CJobXml xml(db);
        xml.Import(file);
    }
    if (!loads)
        FUZZ_CHECK(exchangefuzz::Content(jobs) == before);
    return 0;
}
