// Printprobe.so: a print module for the tests, made of the module shell and kprintcore as the
// report and label modules are. Its parameter text says what it does:
//   #n                     n pages (1 without)
//   /e<text>               InitLibrary fails with <text>
//   /f<k>                  page k fails with an error text
//   /x<k>                  page k throws
//   /b<symbology>,<text>   a barcode item on every page
//   /p<arguments>          a part item, /l<arguments> a plate item on every page
//   /r                     opens the host's unopened rows record set with
//                          "SELECT COUNT(*) FROM Sheet_Data" and prints the count
//   /&"<title>"            the title
// Every page shows "PROBE <module file> <title> job <job id> page <p>/<n> run <page>/<pages>",
// expanded by the text macros with the probe's own "jobid". GetDllVersion answers machine
// setting [Probe] "Version" (300 without); [Probe] "Log" names a file that gets a line for every
// job set up and deleted.
#include "modules/print/Barcodes.h"
#include "modules/print/Definitions.h"
#include "modules/print/ModuleShell.h"
#include "modules/print/PrintItems.h"
#include "host/HostHelpers.h"
#include "platform/DrawSurface.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/db/DbRecordset.h"
#include "script/TextMacros.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <stdexcept>

namespace {

QString ModuleFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFile), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    return QStringLiteral("?");
}

bool ProbeMacros(const QString& name, const QString&, QString& value)
{
    const kprint::CPrintJob* job = kprint::CurrentJob();
    if (!job)
        return false;
    if (name == QLatin1String("jobid"))
        value = QString::number(job->m_nJobID);
    else if (name == QLatin1String("sheetid"))
        value = QString::number(job->m_nSheetID);
    else if (name == QLatin1String("shopno"))
        value = QString::number(job->m_nShopNo);
    else
        return false;
    return true;
}

class CProbeJob : public kprint::CPrintJob {
public:
    ~CProbeJob() override { Log(QStringLiteral("delete %1").arg(m_nJobID)); }

    bool Init(const QString& params, CDbRecordset* rows, CDbRecordset*, QString& error) override
    {
        m_sLog = GetMachineString(QStringLiteral("Probe"), QStringLiteral("Log"), QString());
        const kprint::CTokenizer options(params);
        QString first;
        options.GetFirstToken(first, QStringLiteral("#1"));
        m_nPages = first.startsWith(u'#') ? IntValue(first.mid(1)) : 1;
        if (options.GetOption(u'e', error, QString()))
            return false;
        options.GetOptionInt(u'f', m_nFailPage, 0);
        options.GetOptionInt(u'x', m_nThrowPage, 0);
        options.GetOption(u'b', m_sBarcode, QString());
        options.GetOption(u'p', m_sPart, QString());
        options.GetOption(u'l', m_sPlate, QString());
        options.GetOption(u'&', m_sTitle, QString());
        if (m_sTitle.size() >= 2 && m_sTitle.startsWith(u'"') && m_sTitle.endsWith(u'"'))
            m_sTitle = m_sTitle.mid(1, m_sTitle.size() - 2);
        if (options.HasOption(u'r') && rows) {
            if (!rows->IsOpen())
                rows->Open(CDbRecordset::dbOpenSnapshot, QStringLiteral("SELECT COUNT(*) FROM Sheet_Data"));
            m_nRows = rows->IsEOF() ? 0 : rows->GetFieldValue(0).toInt();
        }
        Log(QStringLiteral("init %1").arg(m_nJobID));
        return true;
    }

    int GetPages(QString&) override { return m_nPages; }

    bool PrintPage(CDrawSurface& dc, int page, const KRect& area, QString& error) override
    {
        if (page == m_nThrowPage)
            throw std::runtime_error(QStringLiteral("Probe page %1 threw").arg(page).toStdString());
        if (page == m_nFailPage) {
            error = QStringLiteral("Probe page %1 failed").arg(page);
            return false;
        }
        QString text = QStringLiteral("PROBE %1 %2 job &jobid page %3/%4 run &page/&pages")
                           .arg(ModuleFile(), m_sTitle).arg(page).arg(m_nPages);
        ExpandMacroText(text, &ProbeMacros);
        KFont font;
        font.family = QStringLiteral("Sans Serif");
        font.height = 35;
        dc.Text(area.left + 100, area.top - 100, text, font);
        if (m_nRows >= 0)
            dc.Text(area.left + 100, area.top - 160, QStringLiteral("ROWS %1").arg(m_nRows), font);
        if (!m_sBarcode.isEmpty())
            kprint::DrawBarcodeItem(dc, area.left + 100, area.top - 250, m_sBarcode.section(u',', 0, 0).trimmed(),
                                    m_sBarcode.section(u',', 1).trimmed(), 3, 150);
        if (!m_sPart.isEmpty())
            kprint::DrawPartItem(dc, area.left + 100, area.top - 500, m_sPart);
        if (!m_sPlate.isEmpty())
            kprint::DrawPlateItem(dc, area.left + 100, area.top - 500, m_sPlate);
        return true;
    }

private:
    void Log(const QString& line) const
    {
        if (m_sLog.isEmpty())
            return;
        QFile file(m_sLog);
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write((line + u'\n').toUtf8());
    }

    QString m_sLog, m_sTitle, m_sBarcode, m_sPart, m_sPlate;
    int m_nPages = 1, m_nFailPage = 0, m_nThrowPage = 0, m_nRows = -1;
};

int ProbeVersion()
{
    return int(GetMachineInt(QStringLiteral("Probe"), QStringLiteral("Version"), 300));
}

} // namespace

KPRINT_MODULE(CProbeJob, ProbeVersion())
