// The print-run globals and their start values.
#include "host/PrintRun.h"
#include "platform/Settings.h"

// Holds the state shared by one print. The reset only forgets the database and record set
// pointers; it neither closes nor deletes what they point to.
CDbConnection* g_pPrintDatabase = nullptr;
CDbRecordset* g_pPrintJobsSheets = nullptr;
qint32 g_nPrintJobID = -1;
qint32 g_nPrintSheetID = -1;
qint32 g_nPrintOrderNo = -1;
int g_nPrintPages = 0;
int g_nPrintPage = 0;

void ResetPrintRun()
{
    g_pPrintDatabase = nullptr;
    g_pPrintJobsSheets = nullptr;
    g_nPrintJobID = -1;
    g_nPrintSheetID = -1;
    g_nPrintOrderNo = -1;
    g_nPrintPages = 0;
    g_nPrintPage = 0;
}

qint64 ReportMemoryMB()
{
    // A setting of 0 or -5 gives 1.
    return qMax<qint64>(1, GetMachineInt(QStringLiteral("Config"), QStringLiteral("Report Memory"), 256));
}
