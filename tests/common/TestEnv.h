// A per-test sandbox: a temporary folder that holds the user profile (XDG_CONFIG_HOME), the
// desktop files (XDG_DATA_HOME)
// and the machine settings file (KESTRIN_MACHINE_SETTINGS), so no test sees another's settings.
// SetUp also puts the globals back to their start values (g_sWorkingDir is the folder of the
// test program, where the modules and language files are), loads the English language file
// once, starts the settings again and empties the headless user interface's record, which keeps
// the last kRecordLimit calls.
#pragma once
#include "common/TimeLimits.h"
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CHeadlessUI;

class QProcess;

class CTestEnv : public ::testing::Test {
public:
    // The pristine demo databases, catalogue and reference descriptions the build keeps apart from
    // the program's working files (build/demo-files): tests copy their starting data from here.
    static QString DemoDir();
    // The resident memory of this process in bytes (-1 when it cannot be read).
    static qint64 ResidentBytes();

protected:
    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString Dir() const { return m_dir.path(); }
    QString MachineSettingsFile() const { return Path("Kestrin.machine.ini"); }
    // The folder of the test programs (build/bin).
    static QString BinDir();
    // The demo catalogue built from data/ once per test program (copy it before changing it).
    static QString BuiltDemoCatalogue();
    static CHeadlessUI* UI();
    // Starts a worker program as a second workstation: machine settings of its own
    // ("station<n>.ini" in the test folder) naming the test folder as its data folder. False when
    // it does not start.
    bool StartWorkstation(QProcess& process, int n, const QString& program, const QStringList& args) const;
    // The calls of the headless user interface a test keeps (the program keeps none).
    static constexpr int kRecordLimit = 100000;

    QTemporaryDir m_dir;
};
