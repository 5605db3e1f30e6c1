/*
 * Gives each test its own settings, data and Temp folders below one temporary folder, and resets
 * the globals and the headless user interface around it. SetUp points the environment variables
 * there before it calls StartSettings. The demo catalogue is shared by the tests of a process,
 * while StartWorkstation runs a further program with settings of its own.
 */
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "catalog/CatalogBuild.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "script/TextMacros.h"
#include "views/ViewServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

QString CTestEnv::BinDir()
{
    return QCoreApplication::applicationDirPath();
}

QString CTestEnv::DemoDir()
{
    return QStringLiteral(KESTRIN_DEMO_DIR);
}

qint64 CTestEnv::ResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives the value in kB: "VmRSS: 2048 kB" yields 2048 * 1024 = 2097152 bytes.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

QString CTestEnv::BuiltDemoCatalogue()
{
    // Built on the first call and kept until the process ends, so callers share one file and a
    // change to it reaches later tests. After a failed build path stays empty: the caller gets ""
    // and the next call builds again.
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString src = QStringLiteral(KESTRIN_SOURCE_DIR "/data/");
        QString error;
        const QString target = dir.filePath(QStringLiteral("RiduVez.kdb"));
        if (KdbBuildCatalog(src + "catalog", src + "schema/catalog.sql", target, error))
            path = target;
        EXPECT_FALSE(path.isEmpty()) << error.toStdString();
    }
    return path;
}

CHeadlessUI* CTestEnv::UI()
{
    return GetHeadlessUI();
}

void CTestEnv::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    qputenv("KESTRIN_MACHINE_SETTINGS", MachineSettingsFile().toUtf8());
    qputenv("XDG_DATA_HOME", QDir(m_dir.path()).filePath(QStringLiteral("data")).toUtf8());
    ResetGlobals();
    g_sWorkingDir = BinDir();
    g_sTempDir = QDir(m_dir.path()).filePath(QStringLiteral("Temp"));
    g_sLang = QStringLiteral("ENU");
    if (CurrentLanguage().IsEmpty())
        LoadLanguage(QDir(BinDir()).filePath(QStringLiteral("Kestrin_ENU.lng")));
    StartSettings();
    InstallTextMacros();   // as the program's start-up does
    InstallDraw2DEngine(); // the catalogue's report frames draw parts
    SetUI(nullptr);
    GetHeadlessUI()->Reset();
    GetHeadlessUI()->SetRecordLimit(kRecordLimit);
}

void CTestEnv::TearDown()
{
    SetUI(nullptr);
    GetHeadlessUI()->Reset();
}

bool CTestEnv::StartWorkstation(QProcess& process, int n, const QString& program, const QStringList& args) const
{
    const QString settings = Path(QStringLiteral("station%1.ini").arg(n));
    {
        // The block ends the QSettings object, whose destructor writes the file, before the
        // program starts and may read it.
        QSettings ini(settings, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Config/Catalog Database Path"), Dir());
    }
    // A copy for the child alone; the test's own environment stays as SetUp left it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIN_MACHINE_SETTINGS"), settings);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir());
    process.setProcessEnvironment(env);
    process.start(program, args);
    return process.waitForStarted(10000);
}
