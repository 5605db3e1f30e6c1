// A start of the real program as a user sees it: build/bin/Kestrin on the offscreen platform with
// a fresh profile and machine settings of its own over a copy of the demo files, until its window
// is painted (the KESTRIN_TIMING line), then SIGTERM. Shared by the benchmarks that time starts.
#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <signal.h>

// `extraKeys`: keys the machine settings' section [Config] holds beyond the program's own.
struct CStartupSandbox {
    QTemporaryDir dir;
    int profiles = 0;

    explicit CStartupSandbox(int extraKeys)
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char* f : { "RiduVez.kdb", "Jobs.mdb", "Prod.mdb", "RiduVez.img", "Jobs.img", "Prod.img", "Invoices.img" })
            QFile::copy(QDir(bin).filePath(QLatin1String(f)), dir.filePath(QLatin1String(f)));
        QFile ini(dir.filePath("machine.ini"));
        ini.open(QIODevice::WriteOnly);
        QByteArray text = QString("[Config]\nCatalog Database Path=%1\nOpen Catalog=1\nData Path=%1\n").arg(dir.path()).toUtf8();
        for (int i = 0; i < extraKeys; ++i)
            text += "K" + QByteArray::number(i) + "=" + QByteArray::number(i % 100) + "\n";
        ini.write(text);
    }
    QProcessEnvironment Env()
    {
        // A fresh profile for every start.
        const QString profile = dir.filePath(QString("profile%1").arg(++profiles));
        QDir().mkpath(profile + "/Orvik");
        QFile tip(profile + "/Orvik/Kestrin.ini");
        tip.open(QIODevice::WriteOnly);
        tip.write("[Tip]\nStartUp=1\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", profile);
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("KESTRIN_MACHINE_SETTINGS", dir.filePath("machine.ini"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KESTRIN_HEADLESS", "1");
        env.insert("KESTRIN_TIMING", "1");
        return env;
    }
    // One start: the program's figure and the wall time to its line; false when it failed.
    bool Run(qint64& programMs, qint64& wallMs)
    {
        QProcess p;
        p.setProcessEnvironment(Env());
        QElapsedTimer t;
        t.start();
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath("Kestrin"), {});
        QByteArray err;
        bool shown = false;
        while (t.elapsed() < 600000 && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(5);
            err += p.readAllStandardError();
            const int at = err.indexOf("Kestrin start-up: ");
            if (at >= 0 && err.indexOf(" ms", at) > 0) {
                wallMs = t.elapsed();
                programMs = err.mid(at + 18, err.indexOf(" ms", at) - at - 18).toLongLong();
                shown = true;
                break;
            }
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
        return shown;
    }
};
