// The program started on copies of the demo files, with an invoice database beside the jobs, its
// main window active; a job with one sheet whose invoice is in progress when a test asks for it.
#pragma once
#include "app/ShellTestEnv.h"
#include "host/Dialog.h"
#include "jobs/InvoiceDatabase.h"
#include "platform/db/DbConnection.h"

#include <QTest>

class CReachShellTest : public CShellTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        CDbConnection::CreateFromSql(Path("db/Invoices.mdb"), GetSchemaText("invoices.sql"));
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CShellTest::TearDown();
    }
    bool StartShown()
    {
        if (!Start())
            return false;
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    }
    // Job 7 "Reach" with sheet 11; before the start, so that the program lists them.
    void AddJobWithSheet()
    {
        CDbConnection jobs;
        jobs.Open(Path("db/Jobs.mdb"));
        jobs.ExecuteScript("INSERT INTO Jobs (JobID, Job_Title, AufmassID) VALUES (7, 'Reach', 1);"
                           "INSERT INTO Sheets (JobID, SheetID, Sheet_Title) VALUES (7, 11, 'Ground floor');");
    }
    // An invoice in progress for sheet 11; after the start, which found the invoice database.
    static bool AddInvoiceInProgress()
    {
        CDbConnection inv;
        OpenInvoiceDatabase(inv);
        CInvoicesSet book(&inv);
        return book.CreateInvoice({11}, {{"1.1", "Duct", 100, "St", 10000, 0}}, 1600) > 0;
    }
};
