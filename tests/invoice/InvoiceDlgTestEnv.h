// Sandbox of the invoice windows: the sheet sandbox (demo catalogue, job "Test A" with sheets S1,
// S2 and the invoiced S3) with an empty invoice database beside it, the invoice module loaded as
// the host loads it, and every box recorded and answered by the headless UI.
//
// Suites that hold for both engines derive from CInvoiceEngineTest (TEST_P, instantiated with
// KESTRIN_DB_ENGINES): on the server the jobs, production and invoice databases are the roles of
// a database of the test's own, the catalogue stays a file.
#pragma once
#include "jobs/SheetTestEnv.h"
#include "host/Dialog.h"
#include "host/SiteModule.h"
#include "jobs/InvoiceDatabase.h"

#include <QCoreApplication>
#include <QLibrary>

class CInvoiceDlgTest : public CSheetTest {
protected:
    void SetUp() override
    {
        CSheetTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeInvoices();
        g_bInvoiceDB = true;
        UI()->SetRecordLimit(200);
        lib.setFileName(QDir(QCoreApplication::applicationDirPath()).filePath("Invoicer.so"));
        ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    }
    void TearDown() override
    {
        CDialog::SetModalHandler({});
        CJobDoc::SetCurrentDocument(nullptr);
        g_bInvoiceDB = false;
        m_inv.reset();
        CSheetTest::TearDown();
    }

    int Call(const char* name)
    {
        auto proc = reinterpret_cast<KHookProc>(lib.resolve(name));
        EXPECT_TRUE(proc) << name;
        return proc ? proc(0, nullptr) : -1;
    }
    QString LastError()
    {
        auto errText = reinterpret_cast<KGetErrStringProc>(lib.resolve("GetErrString"));
        char buffer[1024] = "";
        KTextBuffer text{sizeof buffer, buffer};
        errText(&text);
        return QString::fromUtf8(buffer);
    }

    CDbConnection& Inv()
    {
        if (!m_inv) {
            m_inv = std::make_unique<CDbConnection>();
            OpenInvoiceDatabase(*m_inv, InvPath());
        }
        return *m_inv;
    }
    qint64 InvCount(const QString& table, const QString& where = "1=1")
    {
        return Inv().SelectValue("SELECT count(*) FROM " + table + " WHERE " + where).toLongLong();
    }
    qint64 Stat(int sheet)
    {
        CDbConnection jobs;
        jobs.Open(JobsPath());
        return jobs.SelectValue("SELECT Stat FROM Sheets WHERE SheetID=?", {sheet}).toLongLong();
    }
    // The texts of the boxes shown so far.
    QStringList Boxes() const
    {
        QStringList texts;
        for (const CUiCall& c : UI()->CallsOf(CUiCall::Box))
            texts << c.text;
        return texts;
    }
    // The sheets of the open job made into an invoice through the create dialog; its number.
    int MakeInvoice(CJobDoc* doc, const QStringList& sheets)
    {
        int number = 0;
        CDialog::SetModalHandler([&](CDialog& d) {
            if (d.TemplateId() != 30009)
                return;
            for (const QString& s : sheets) {
                doc->GotoSheet(s);
                d.Press(32035);
            }
            d.Press(IDOK);
        });
        CJobDoc::SetCurrentDocument(doc);
        EXPECT_EQ(Call("CreateInvoice"), 1);
        CDialog::SetModalHandler({});
        number = Inv().SelectValue("SELECT max(InvoiceNo) FROM Invoices").toInt();
        return number;
    }

    // The invoice database made afresh, empty, with `extra` statements (a fixture text) after it.
    void MakeInvoices(const QString& extra = QString())
    {
        m_inv.reset();
        RemakeDb(InvPath(), GetSchemaText("invoices.sql") + "\n" + extra);
    }

    QLibrary lib;
    std::unique_ptr<CDbConnection> m_inv;
};

// An invoice suite run on both engines: TEST_P, instantiated with KESTRIN_DB_ENGINES(suite).
using CInvoiceEngineTest = CEngineTest<CInvoiceDlgTest>;
