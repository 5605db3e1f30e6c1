// A sandbox for the catalogue benchmarks: a temporary folder with copies of the demo databases
// and reference descriptions from the program's folder, and settings of its own pointing at it.
#pragma once
#include "host/Globals.h"
#include "catalog/Catalog.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class CDemoCopy {
public:
    CDemoCopy()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char* f : {"RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img"})
            if (!QFile::copy(QDir(bin).filePath(QLatin1String(f)), m_dir.filePath(QLatin1String(f))))
                m_ok = false;
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        qputenv("KESTRIN_MACHINE_SETTINGS", m_dir.filePath(QStringLiteral("Kestrin.machine.ini")).toUtf8());
        ResetGlobals();
        StartSettings();
        GetHeadlessUI()->SetSilent(true);
        g_sWorkingDir = m_dir.path();
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Database Path"), m_dir.path());
        WriteMachineString(QStringLiteral("Config"), QStringLiteral("Catalog Language"), QStringLiteral("DEU"));
        SetKeyStateOverride(0);
    }
    ~CDemoCopy()
    {
        GetCatalog().SetStoredRowProvider(nullptr);
        GetCatalog().Close();
        SetKeyStateOverride(-1);
    }
    bool Ok() const { return m_ok && m_dir.isValid(); }
    // The copy as the program's folder, as a workstation's folder holds the program's files: the
    // build's modules and language files linked in beside the databases. A program started on it
    // (CKestrinApp::SetProgramFolder) keeps its jobs, production files and update.inf there, never
    // in the build's folder, whose files are the user's.
    QString ProgramFolder() const
    {
        const QDir bin(QCoreApplication::applicationDirPath());
        for (const QFileInfo& f : bin.entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.lng")}, QDir::Files))
            QFile::link(f.absoluteFilePath(), m_dir.filePath(f.fileName()));
        return m_dir.path();
    }
    QString Catalogue() const { return m_dir.filePath(QStringLiteral("RiduVez.kdb")); }

private:
    QTemporaryDir m_dir;
    bool m_ok = true;
};
