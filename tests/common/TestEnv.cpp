#include "common/TestEnv.h"

void CTestEnv::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    qputenv("KESTRIN_MACHINE_SETTINGS", MachineSettingsFile().toUtf8());
}

void CTestEnv::TearDown()
{
}
