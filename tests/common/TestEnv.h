// A per-test sandbox: a temporary folder that holds the user profile (XDG_CONFIG_HOME)
// and the machine settings file (KESTRIN_MACHINE_SETTINGS), so no test sees another's settings.
#pragma once
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CTestEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString Dir() const { return m_dir.path(); }
    QString MachineSettingsFile() const { return Path("Kestrin.machine.ini"); }

    QTemporaryDir m_dir;
};
