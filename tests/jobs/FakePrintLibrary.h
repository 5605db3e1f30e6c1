// Fake print libraries for the sheet's print run: "ProbeN" has N pages and writes a page mark,
// "Missing" does not load, "ThrowN" throws on its page 1. CFakePrintModules installs them (and
// stand-ins of the print databases) for a test's lifetime and logs what happened.
#pragma once
#include "jobs/PrintLibrary.h"
#include "catalog/Catalog.h"
#include "platform/db/DbConnection.h"
#include "host/PrintRun.h"
#include "jobs/SheetPrintRun.h"
#include "platform/DrawSurface.h"

#include <QRegularExpression>
#include <QStringList>
#include <memory>
#include <stdexcept>

class CFakeLibrary : public CSheetPrintLibrary {
public:
    CFakeLibrary(QString module, QString params, QStringList* log) : m_module(std::move(module)), m_params(std::move(params)), m_log(log) {}
    bool IsLoaded() const override { return m_module != "Missing"; }
    int GetPages() override { return QString(m_module).remove(QRegularExpression("[^0-9]")).toInt(); }
    void PrintPage(CDrawSurface& surface, int page, const KRect& area) override
    {
        *m_log << QString("%1 %2").arg(m_module).arg(page);
        if (m_module.startsWith("Throw"))
            throw std::runtime_error("broken");
        KFont font;
        font.family = "Sans";
        font.height = 100;
        surface.Text(area.left + 100, area.top - 200, QString("%1 page %2").arg(m_module).arg(page), font);
    }
    QString GetName() const override { return m_module + ".so"; }
    QString m_module, m_params;
    QStringList* m_log;
};

class CFakePrintModules {
public:
    CFakePrintModules()
    {
        SetPrintLibraryFactory([this](const QString& module, const QString& params, CDbRecordset*) {
            made << module + "|" + params;
            return std::make_unique<CFakeLibrary>(module, params, &printed);
        });
        OpenPrintDatabasesFn() = [this] { log << "open"; return true; };
        ClosePrintDatabasesFn() = [this] { log << "close"; };
    }
    ~CFakePrintModules()
    {
        SetPrintLibraryFactory(nullptr);
        OpenPrintDatabasesFn() = [] { return OpenPrintDatabases(); };
        ClosePrintDatabasesFn() = [] { ClosePrintDatabases(); };
    }
    CFakePrintModules(const CFakePrintModules&) = delete;
    CFakePrintModules& operator=(const CFakePrintModules&) = delete;
    QStringList made, printed, log;
};

// The print list of measurement scheme 1 in the catalogue file, which is opened again.
inline bool SetSchemePrintList(const QString& catalogue, const QString& list)
{
    GetCatalog().Close();
    {
        CDbConnection c;
        c.Open(catalogue);
        c.Execute("UPDATE Aufmass SET PrintDLL = ? WHERE AufmassID = 1", {list});
    }
    return GetCatalog().Open(catalogue);
}
