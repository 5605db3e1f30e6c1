// What the programs share that the tests start as a second process at a job's sheet (the kill
// trials, the second workstation): the program's start, and ducts typed into a sheet.
#pragma once
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "app/JobProviders.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "jobs/UGSheet.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/Workstation.h"
#include "support/GridTyping.h"

#include <QCoreApplication>

// The start as the program makes it: settings, language, workstation, services; false without a
// catalogue.
inline bool StartWorkerProgram()
{
    g_sWorkingDir = QCoreApplication::applicationDirPath();
    StartSettings();
    LoadLanguage(g_sWorkingDir + QStringLiteral("/Kestrin_ENU.lng"));
    g_nHardwareID = GetWorkstationID();
    GetHeadlessUI()->SetSilent(true);
    GetHeadlessUI()->SetRecordLimit(1000);
    InstallProductionServices();
    InstallJobProviders();
    return GetCatalog().Open(GetCatalogDatabaseName());
}

// Straight ducts (part 100) of `length` typed into the sheet's empty row, each row left with Down,
// until one is refused.
inline void TypeDucts(CUGSheet* s, int count, const QString& length)
{
    for (int i = 0; i < count; ++i) {
        const long row = s->GetLastRow() + 1;
        if (!TypeIntoGrid(s, SC_TEILEID, row, QStringLiteral("100"), CGridCore::MoveRight)
            || !TypeIntoGrid(s, SC_M1 + 2, row, length, CGridCore::MoveNone) || !s->GotoRow(row + 1))
            break;
    }
}
