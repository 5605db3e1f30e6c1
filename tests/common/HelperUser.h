// Programs of the build run as the helper user nobody (through setpriv), for what a user without
// the superuser's rights meets: a file of root's, a device or a pipe where the program writes.
// The build folder may lie where that user may not enter (a clone in a folder of mode 0700, as
// mktemp -d makes it and as /root is), so the helper gets a folder of its own below /tmp, which it
// may reach: bin/ holds the programs asked for with what they load (the library, the modules, the
// language files, the lock check the tests preload) and the demo files, linked or copied there
// and left to root; home/ is the helper's own. Both go when the object goes.
#pragma once
#include "common/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <unistd.h>

class CHelperUser {
public:
    static constexpr uid_t kUid = 65534;   // nobody (and its group, nogroup)

    // Why the helper user cannot be used here, or "" when it can: making files root's and
    // running a program as another user needs the superuser and setpriv.
    static QString Unavailable()
    {
        if (::geteuid() != 0)
            return "trying a file as another user needs the superuser (to give files away and run as that user)";
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            return "trying a file as another user needs setpriv (util-linux)";
        return QString();
    }

    // Makes the two folders and puts programs (names in the build's bin folder) into bin/; false
    // with the reason when the helper cannot run them from there.
    bool Prepare(const QStringList& programs, QString* why)
    {
        auto fail = [&](const QString& text) {
            *why = text;
            return false;
        };
        if (!m_dir.isValid())
            return fail("no folder below /tmp");
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QDir from(QCoreApplication::applicationDirPath());
        QStringList names = from.entryList({"*.so", "*.lng"}, QDir::Files) + programs;
        for (const QString& name : names)
            if (!Put(from.filePath(name), Bin() + "/" + name))
                return fail("cannot put " + from.filePath(name) + " into " + Bin());
        const QDir demo(CTestEnv::DemoDir());
        for (const QString& name : demo.entryList(QDir::Files))
            if (!Put(demo.filePath(name), Bin() + "/" + name))
                return fail("cannot put " + demo.filePath(name) + " into " + Bin());
        for (const QString& folder : {Home(), Home() + "/run"}) {
            QDir().mkpath(folder);
            if (::chown(QFile::encodeName(folder).constData(), kUid, kUid) != 0)
                return fail("cannot give " + folder + " to the helper user");
        }
        ::chmod(QFile::encodeName(Home() + "/run").constData(), 0700);
        // The helper may run them from there (/tmp may be closed to it on this machine).
        QProcess probe;
        probe.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", "test", "-x",
                                           Bin() + "/" + programs.value(0, "libkestrin.so")});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            return fail("the helper user cannot reach " + Bin());
        return true;
    }

    QString Home() const { return m_dir.path() + "/home"; }
    QString Bin() const { return m_dir.path() + "/bin"; }

    // The command line that runs program (a name in bin/) as the helper, in its home folder.
    QPair<QString, QStringList> Command(const QString& program, const QStringList& args) const
    {
        return {"setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", "env",
                                       "--chdir=" + Home(), Bin() + "/" + program} + args};
    }

    // env for the helper's programs: the lock check the tests preload is taken from bin/, which
    // the helper reaches (from the build folder the loader would refuse it with an error).
    QProcessEnvironment Environment(QProcessEnvironment env) const
    {
        QStringList preload = env.value("LD_PRELOAD").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (QString& library : preload)
            if (QFileInfo(library).absolutePath() == QDir(QCoreApplication::applicationDirPath()).absolutePath())
                library = Bin() + "/" + QFileInfo(library).fileName();
        if (preload.isEmpty())
            env.remove("LD_PRELOAD");
        else
            env.insert("LD_PRELOAD", preload.join(QLatin1Char(':')));
        env.insert("HOME", Home());
        env.insert("XDG_RUNTIME_DIR", Home() + "/run");
        return env;
    }

private:
    // A hard link where the file system allows it (the build's own files are not copied for
    // every test), else a copy; the file keeps its mode.
    static bool Put(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return true;
        return QFile::copy(from, to);
    }

    QTemporaryDir m_dir{"/tmp/kestrin-helper-XXXXXX"};
};
