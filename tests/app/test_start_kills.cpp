// The files a start of the program writes, tried as a kill tries them: the program started
// headless and killed by strace at each rename of its start (and at the desktop's list of default
// applications in particular) leaves mimeapps.list with every line of the user's, old or new;
// the next start removes what the killed one left, in the program's own folders and the
// desktop's, and nothing that is not clearly its own and dead: a user's own copies of the settings
// files stay, whatever they are named.
#include "ProgramRun.h"
#include "common/InjectedKill.h"
#include "platform/Settings.h"

#include <QDirIterator>

namespace {

// The user's own list: comments, another section, other programs' choices, and one of our
// types given to another program.
const QByteArray kUserList = "# my choices\n"
                             "[Default Applications]\n"
                             "text/plain=gedit.desktop;\n"
                             "application/x-kestrin-data=other.desktop;kestrin.desktop;\n"
                             "image/png=eog.desktop;\n"
                             "\n"
                             "[Added Associations]\n"
                             "text/plain=gedit.desktop;vim.desktop;\n";

// Every file below a folder whose name is one of our temporary files, a line each.
std::string TemporaryFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().contains(".kestrin-"))
            found << path;
    }
    found.sort();
    return found.join('\n').toStdString();
}

// The call a run was killed at: the last one traced.
QString KilledCall(const CTracedRun& run)
{
    for (int i = run.calls.size() - 1; i >= 0; --i)
        if (!run.calls[i].startsWith("+++"))
            return run.calls[i];
    return QString();
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void PutBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

class StartKills : public CTestEnv {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        ASSERT_TRUE(CInjectedKill::Available()) << "the kill trials need strace (kestrin.sh installs it)";
        m_pEnv = std::make_unique<CProgramEnv>(Dir());
    }
    QString Program() const { return QDir(BinDir()).filePath("Kestrin"); }
    QString MimeApps() const { return Path("mimeapps.list"); }
    // The program under strace, ended by SIGTERM once its window is up.
    CInjectedKill Killer() const
    {
        CInjectedKill k(Program());
        k.SetEnvironment(m_pEnv->Env());
        k.SetEndWhen([](const QByteArray& err) { return err.contains("Kestrin start-up:"); });
        return k;
    }
    bool StartAndEnd() { return m_pEnv->Run(Program()).exitCode == 0; }

    std::unique_ptr<CProgramEnv> m_pEnv;
};

TEST_F(StartKills, AKilledStartLeavesTheUsersListOfDefaultApplicationsWhole)
{
    PutBytes(MimeApps(), kUserList);
    const CInjectedKill killer = Killer();
    // Killed at the first write into the list itself: no write goes there, the start goes on.
    CInjectedKill inPlace = killer;
    inPlace.SetPaths({MimeApps()});
    const CTracedRun first = inPlace.KilledAt("write", 1, {});
    EXPECT_FALSE(first.killed) << first.calls.join('\n').toStdString();
    const QByteArray written = FileBytes(MimeApps());
    EXPECT_EQ(written.toStdString(), "# my choices\n"
                                     "[Default Applications]\n"
                                     "text/plain=gedit.desktop;\n"
                                     "application/x-kestrin-data=kestrin.desktop;\n"
                                     "image/png=eog.desktop;\n"
                                     "\n"
                                     "application/x-kestrin-update=kestrin.desktop;\n"
                                     "application/x-kestrin-catalog=kestrin.desktop;\n"
                                     "[Added Associations]\n"
                                     "text/plain=gedit.desktop;vim.desktop;\n");
    PutBytes(MimeApps(), kUserList);
    const CTracedRun traced = killer.Traced("write,fsync,fdatasync,rename", {});
    EXPECT_EQ(CInjectedKill::Unsafe(traced, MimeApps()).toStdString(), "");

    // Killed at each rename of a start, each start the next one of the one before: the list is
    // the user's or the new one; at the end nothing is left of the killed starts.
    auto state = [&]() -> QString {
        const QByteArray now = FileBytes(MimeApps());
        return now == kUserList ? "old" : now == written ? "new" : QString::fromUtf8(now);
    };
    int killedAtTheList = 0;
    const int killed = killer.EachCall("rename", {}, [&](int n, const CTracedRun& run) {
        EXPECT_TRUE(state() == "old" || state() == "new") << n << ": " << state().toStdString();
        if (run.killed && KilledCall(run).contains(".mimeapps.list.kestrin-")) {
            ++killedAtTheList;
            EXPECT_EQ(state(), "old");
            EXPECT_NE(TemporaryFiles(Dir()), "");
        }
        PutBytes(MimeApps(), kUserList);
    });
    EXPECT_GE(killed, 1);
    EXPECT_EQ(killedAtTheList, 1);
    ASSERT_TRUE(StartAndEnd());
    EXPECT_EQ(state(), "new");
    EXPECT_EQ(TemporaryFiles(Dir()), "");
}

TEST_F(StartKills, AStartRemovesWhatKilledWritersOfThisWorkstationLeftAndNoFileOfTheUsers)
{
    const QString data = Path("data-folder"), catalogue = Path("catalogue");
    QDir().mkpath(data);
    QDir().mkpath(catalogue);
    ASSERT_TRUE(WriteMachineString("Config", "Data Path", data));
    ASSERT_TRUE(WriteMachineString("Config", "Catalog Database Path", catalogue));
    ASSERT_TRUE(WriteProfileString("Settings", "Probe", "1"));
    PutBytes(MimeApps(), kUserList);
    // Writers killed at their renames in each of the program's folders and the desktop's: one
    // killed for real, the others named as it named its file (the same workstation and process).
    const CWriteProbe probe(BinDir(), Dir());
    ASSERT_TRUE(probe.Killer().KilledAt("rename", 1, {"whole", Path("probe.txt"), "new"}).killed);
    const QStringList first = QDir(Dir()).entryList({".probe.txt.kestrin-*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(first.size(), 1);
    const QString stem = first[0].mid(QString(".probe.txt").size());
    const QStringList killedTargets = {MachineSettingsFile(), Path("Orvik/Kestrin.ini"), data + "/4711.BRN",
                                       catalogue + "/RiduVez.kdb", MimeApps(), Path("data/applications/kestrin.desktop"),
                                       Path("data/mime/packages/kestrin.xml")};
    for (const QString& target : killedTargets)
        PutBytes(QFileInfo(target).absolutePath() + "/." + QFileInfo(target).fileName() + stem, "new");
    ASSERT_EQ(QString::fromStdString(TemporaryFiles(Dir())).split('\n').size(), killedTargets.size() + 1);
    // The user's own copies of the settings and of a plate file, no process having them open,
    // and copies earlier builds left, named as such copies may be named: none is the program's.
    const QStringList earlier = {"Kestrin.machine.ini.backup", "Orvik/Kestrin.ini.backup", "Kestrin.machine.ini.before",
                                 "data-folder/4711.TAF.nest", "Kestrin.machine.ini.Ab12Cd", "Orvik/Kestrin.ini.Qw12Er",
                                 "catalogue/RiduVez.kdb.tmp"};
    for (const QString& name : earlier)
        PutBytes(Path(name), "old");
    // What stays: a writer still at work, another workstation's, the user's own look-alikes.
    QProcess holder;
    holder.setProcessEnvironment(probe.Environment());
    holder.start(probe.Program(), {"hold", data + "/4712.BRN"});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    const QString held = QString::fromUtf8(holder.readLine()).trimmed().mid(5);
    const QStringList kept = {"data-folder/.4713.BRN.kestrin-elsewhere-1-AbCdEf.part", "data-folder/4713.part",
                              "data-folder/.notes-AbCdEf.part", "Kestrin.machine.ini.bak", "catalogue/RiduVez.kdb.tmp.x"};
    for (const QString& name : kept)
        PutBytes(Path(name), "keep");

    ASSERT_TRUE(StartAndEnd());
    QStringList stay = {held, Path(kept[0])};
    stay.sort();
    EXPECT_EQ(TemporaryFiles(Dir()), stay.join('\n').toStdString());
    for (const QString& name : earlier)
        EXPECT_EQ(FileBytes(Path(name)), "old") << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(Path(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(held));
    holder.closeWriteChannel();
    holder.waitForFinished();
}
