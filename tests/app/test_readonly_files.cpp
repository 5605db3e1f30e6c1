// Files of the user's that the program may not write, tried as a user meets them: a 0444
// mimeapps.list (the usual way to keep programs off the desktop's defaults), one owned by root, a
// root-owned 0444 Kestrin.machine.ini and a 0444 Kestrin.ini. Each folder would let the user
// replace the file by a rename (as the program writes every file); the program leaves each byte
// for byte as it was, with its owner and mode, and says why in its own words (61017, 61260,
// 61051). A file owned by root is tried by a helper user (nobody) in a sandbox of its own, which
// runs copies of the programs from a folder it may reach (common/HelperUser.h: the build folder
// may be closed to it); a 0444 file by its owner, the test's user, which may be the superuser
// (the program holds it to the file's mode, as `echo > file` holds a normal user).
#include "ProgramRun.h"
#include "common/HelperUser.h"
#include "common/InjectedKill.h"
#include "platform/Language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <functional>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void PutFile(const QString& path, const QByteArray& bytes, uid_t owner, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chown(native.constData(), owner, owner == 0 ? 0 : owner), 0) << path.toStdString();
    ASSERT_EQ(::chmod(native.constData(), mode), 0);
}

// Owner and mode, as "uid mode".
std::string Stamp(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    return std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777);
}

} // namespace

class ReadOnlyFiles : public CTestEnv {
protected:
    // The sandbox the program runs in: the test's folder for the test's user; for the helper user
    // the home folder of its own.
    QString Home(bool helper) const { return helper ? m_helper.Home() : Dir(); }
    CProgramEnv Environment(bool helper) const
    {
        CProgramEnv env(Home(helper));
        env.Env().insert("HOME", Home(helper));
        if (helper)
            env.Env() = m_helper.Environment(env.Env());
        return env;
    }
    struct KCase {
        const char* name;
        bool helper;          // run as the helper user: the file is root's
        QString file;         // below the sandbox
        QByteArray bytes;
        mode_t mode;
        bool start;           // the program started and ended on it
        QStringList probe;    // then write_probe with these, whose standard error says why
        std::function<QString(const QString& file)> said;
    };
    // The file is left byte for byte with its owner and mode, nothing of the program's beside it,
    // and the program said why (on its standard error, which shows its boxes; what goes to the
    // error pane the probe shows).
    void Try(const KCase& c)
    {
        SCOPED_TRACE(c.name);
        const QString file = Home(c.helper) + "/" + c.file;
        PutFile(file, c.bytes, c.helper ? 0 : ::geteuid(), c.mode);
        // Nothing the program runs as the helper may meet the loader's refusal of a library.
        const auto loaderSaid = [](const QString& err) { return err.contains("ld.so") || err.contains("LD_PRELOAD"); };
        const std::string before = Stamp(file);
        CProgramEnv env = Environment(c.helper);
        QString err;
        if (c.start) {
            const auto [program, args] = As(c.helper, "Kestrin", {});
            const CProgramRun run = env.Run(program, args);
            EXPECT_TRUE(run.shown) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            err = run.err;
            EXPECT_FALSE(loaderSaid(err)) << err.toStdString();
            EXPECT_EQ(FileBytes(file), c.bytes);
        }
        if (!c.probe.isEmpty()) {
            const auto [program, args] = As(c.helper, "write_probe", c.probe);
            QProcess probe;
            probe.setProcessEnvironment(env.Env());
            probe.start(program, args);
            ASSERT_TRUE(probe.waitForFinished(60000));
            EXPECT_EQ(probe.exitCode(), 1);
            err = QString::fromUtf8(probe.readAllStandardError());
            EXPECT_FALSE(loaderSaid(err)) << err.toStdString();
        }
        EXPECT_TRUE(err.contains(c.said(file))) << c.said(file).toStdString() << "\n---\n" << err.toStdString();
        EXPECT_EQ(FileBytes(file), c.bytes);
        EXPECT_EQ(Stamp(file), before);
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList({".*.kestrin-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
    static QString DesktopRefused(const QString& file)
    {
        return "ERROR " + FormatStr(61017, QDir::toNativeSeparators(file) + ": " + std::strerror(EACCES)).replace('\n', ' ');
    }

    // program (a name in the build's bin folder) as the helper user, or as the test's user.
    QPair<QString, QStringList> As(bool helper, const QString& program, const QStringList& args) const
    {
        return helper ? m_helper.Command(program, args) : QPair<QString, QStringList>{QDir(BinDir()).filePath(program), args};
    }

    CHelperUser m_helper;
};

const QByteArray kUserList = "# my choices, kept off by making the file read-only\n"
                             "[Default Applications]\ntext/plain=gedit.desktop;\n";

TEST_F(ReadOnlyFiles, AFileItsOwnerMadeReadOnlyIsLeftAsItIs)
{
    const KCase cases[] = {
        {"a read-only mimeapps.list", false, "mimeapps.list", kUserList, 0444, true, {"desktop"}, DesktopRefused},
        {"a read-only Kestrin.ini", false, "Orvik/Kestrin.ini", "[Settings]\nLanguage=1033\n[Tip]\nStartUp=0\n", 0444, true,
         {}, [](const QString& file) { return FormatStr(61051, QDir::toNativeSeparators(file), std::strerror(EACCES)); }},
    };
    for (const KCase& c : cases)
        Try(c);
}

TEST_F(ReadOnlyFiles, AFileOfRootsIsLeftAsItIsForAUser)
{
    const QString unavailable = CHelperUser::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << "a file of root's is tried by a helper user: " << unavailable.toStdString();
    QString why;
    ASSERT_TRUE(m_helper.Prepare({"Kestrin", "write_probe"}, &why)) << why.toStdString();
    const KCase cases[] = {
        {"a mimeapps.list owned by root", true, "mimeapps.list", kUserList, 0644, true, {"desktop"}, DesktopRefused},
        {"a read-only Kestrin.machine.ini owned by root", true, "Kestrin.machine.ini", "[Config]\nKey = old\n", 0444, false,
         {"settings", "Config", "Key", "new"}, [](const QString& file) {
             return "BOX " + FormatStr(61260, QDir::toNativeSeparators(file), "Config", "Key", std::strerror(EACCES)).replace('\n', ' ');
         }},
    };
    for (const KCase& c : cases)
        Try(c);
}
