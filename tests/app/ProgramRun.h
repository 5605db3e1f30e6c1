// Runs build/bin/Kestrin (or a copy) as a user would, on its own profile, desktop files and
// machine settings, and ends it by SIGTERM once its window is up (the timing line appeared).
#pragma once
#include "common/TestEnv.h"
#include "platform/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <functional>
#include <signal.h>

struct CProgramRun {
    int exitCode = -1;        // -2: crashed, -1: did not end in time
    QString err;              // standard error
    bool shown = false;       // the timing line appeared
    qint64 shownMs = -1;      // its figure
};

class CProgramEnv {
public:
    explicit CProgramEnv(const QString& sandbox) : m_env(QProcessEnvironment::systemEnvironment())
    {
        m_env.insert("XDG_CONFIG_HOME", sandbox);
        m_env.insert("XDG_DATA_HOME", QDir(sandbox).filePath("data"));
        m_env.insert("XDG_RUNTIME_DIR", sandbox);
        m_env.insert("KESTRIN_MACHINE_SETTINGS", QDir(sandbox).filePath("Kestrin.machine.ini"));
        m_env.insert("LC_ALL", "C");
        m_env.insert("LANG", "C");
        m_env.remove("LANGUAGE");
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_env.insert("KESTRIN_HEADLESS", "1");
        m_env.insert("KESTRIN_TIMING", "1");
    }
    QProcessEnvironment& Env() { return m_env; }

    // Starts the program in the background; true once its window is up (the timing line).
    bool StartShown(QProcess& p, const QString& program, const QStringList& args = {}, int timeoutMs = 30000)
    {
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        QElapsedTimer t;
        t.start();
        QByteArray err;
        while (t.elapsed() < timeoutMs && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
            if (err.contains("Kestrin start-up:"))
                return true;
        }
        return false;
    }

    // Starts the program; with untilShown it is ended by SIGTERM once the timing line appeared
    // (whileShown runs first), else it is waited for.
    CProgramRun Run(const QString& program, const QStringList& args = {}, bool untilShown = true,
                    const std::function<void(QProcess&)>& whileShown = {}, int timeoutMs = 30000)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        CProgramRun r;
        if (!p.waitForStarted(10000))
            return r;
        QElapsedTimer t;
        t.start();
        QByteArray err;
        while (t.elapsed() < timeoutMs && p.state() == QProcess::Running) {
            p.waitForReadyRead(50);
            err += p.readAllStandardError();
            if (untilShown && err.contains("Kestrin start-up:")) {
                r.shown = true;
                break;
            }
        }
        if (r.shown) {
            if (whileShown)
                whileShown(p);
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            r.err = QString::fromUtf8(err + p.readAllStandardError());
            return r;
        }
        err += p.readAllStandardError();
        r.err = QString::fromUtf8(err);
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        const int at = r.err.indexOf("Kestrin start-up: ");
        if (at >= 0) {
            r.shown = true;
            r.shownMs = r.err.mid(at + 18).section(' ', 0, 0).toLongLong();
        }
        return r;
    }

private:
    QProcessEnvironment m_env;
};

// The lines of a text file (empty lines left out).
inline QStringList ReadTextLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// A program folder of its own with the program, its library and the given files of build/bin.
inline QString CopyProgramFiles(const QString& bin, const QString& folder, const QStringList& files)
{
    QDir d(folder);
    d.mkpath(".");
    for (const QString& f : QStringList{ "Kestrin", "libkestrin.so" } + files) {
        QFile::remove(d.filePath(f));
        QFile::copy(QDir(bin).filePath(f), d.filePath(f));
    }
    QFile::setPermissions(d.filePath("Kestrin"), QFile::permissions(QDir(bin).filePath("Kestrin")));
    return d.filePath("Kestrin");
}

// Copies of the pristine demo databases and their reference descriptions into a folder (never the
// working files in build/bin, which the user's own runs of the program change).
inline void CopyDemoFiles(const QString& folder)
{
    const QString demo = CTestEnv::DemoDir();
    QDir d(folder);
    d.mkpath(".");
    for (const char* f : { "RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" }) {
        QFile::remove(d.filePath(f));
        QFile::copy(QDir(demo).filePath(f), d.filePath(f));
        QFile::setPermissions(d.filePath(f), QFile::ReadOwner | QFile::WriteOwner);
    }
}

// The sandbox's shop folder `db` with copies of the demo files, named by the machine settings as
// the catalogue's and the data folder, the catalogue opened at the start and no tips shown.
inline void UseDemoShopFolder(const QString& db)
{
    CopyDemoFiles(db);
    WriteMachineString("Config", "Catalog Database Path", db);
    WriteMachineString("Config", "Catalog Database Name", "RiduVez.kdb");
    WriteMachineInt("Config", "Open Catalog", 1);
    WriteMachineString("Config", "Data Path", db);
    WriteProfileInt("Tip", "StartUp", 1);
}
