// The demo print tests: the program started on copies of the demo files (with the demo's own
// report and label definitions and print jobs), the report and label modules of the build, and
// PDF files into the sandbox's "pdf" folder.
#pragma once
#include "PrintHostEnv.h"

class CDemoPrintTest : public CPrintHostTest {
protected:
    void SetUp() override
    {
        CShellTest::SetUp();
        m_bShow = false;
        ResetPrintRun();
        WriteProfileString("Printing", "PDF Folder", Path("pdf"));
    }
    // The PDF a print wrote under its document name.
    QString Pdf(const QString& what) const { return Path("pdf/Kestrin 3D Factory - " + what + ".pdf"); }
};
