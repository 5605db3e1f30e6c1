// A program run under strace: killed (SIGKILL, as kill -9 or a power cut stops it) at the n-th
// call of a system call, or traced to see its calls in order. Only the program's main thread is
// traced (no -f), so the count of a call is the same from run to run.
#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

struct CTracedRun {
    bool started = false;
    bool killed = false;   // the injected kill ended it
    int exitCode = -1;     // when it ended by itself
    QByteArray out, err;
    QStringList calls;     // the trace, a line per call ("rename(\"/a\", \"/b\") = 0")
};

class CInjectedKill {
public:
    explicit CInjectedKill(const QString& program) : m_program(program) {}

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty(); }
    // The environment of a program run under strace: LeakSanitizer cannot work in a traced
    // process (the sanitizer build would end every run with its fatal error), so it is off there.
    static QProcessEnvironment UnderTrace(QProcessEnvironment env)
    {
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        return env;
    }

    void SetEnvironment(const QProcessEnvironment& env) { m_env = env; m_bEnv = true; }
    // Only calls on these paths count (strace -P), for a program that calls the same often.
    void SetPaths(const QStringList& paths) { m_paths = paths; }
    // Looks at the program's standard error while it runs (every 50 ms); the program is ended by
    // SIGTERM once it returns true (a program that would run on, such as one with a window).
    void SetEndWhen(std::function<bool(const QByteArray&)> check) { m_while = std::move(check); }

    // Killed at the n-th call (counted from 1) of syscall.
    CTracedRun KilledAt(const QString& syscall, int n, const QStringList& args) const
    {
        return Run({"-e", "trace=" + syscall, "-e", QString("inject=%1:signal=KILL:when=%2").arg(syscall).arg(n)}, args);
    }
    // The calls of these system calls in order, file descriptors shown with their paths (-y).
    CTracedRun Traced(const QString& syscalls, const QStringList& args) const
    {
        return Run({"-y", "-e", "trace=" + syscalls}, args);
    }
    // Where a traced run ("write,fsync,fdatasync,rename", pwrite64 too for a writer that writes
    // at places) did not put target in place whole: the temporary file written, flushed, renamed
    // over target, the folder flushed after, the target never written in place. Empty when it did.
    static QString Unsafe(const CTracedRun& run, const QString& target)
    {
        const QString path = QFileInfo(target).absoluteFilePath(), folder = QFileInfo(target).absolutePath();
        const QString temp = folder + "/." + QFileInfo(target).fileName() + ".kestrin-";
        int wrote = -1, synced = -1, renamed = -1, folderSynced = -1;
        for (int i = 0; i < run.calls.size(); ++i) {
            const QString& c = run.calls[i];
            const bool write = c.startsWith("write(") || c.startsWith("pwrite64(");
            if (write && c.contains('<' + path + '>'))
                return "written in place: " + c;
            if (write && c.contains('<' + temp) && renamed < 0)
                wrote = i;
            else if ((c.startsWith("fsync(") || c.startsWith("fdatasync(")) && c.contains('<' + temp) && renamed < 0)
                synced = i;
            else if (c.startsWith("rename(\"" + temp) && c.contains('"' + path + '"'))
                renamed = i;
            else if (c.startsWith("fsync(") && c.contains('<' + folder + '>') && renamed >= 0 && folderSynced < 0)
                folderSynced = i;
        }
        if (renamed < 0)
            return "no rename over " + path + ":\n" + run.calls.join('\n');
        if (synced < 0 || synced < wrote)
            return "not flushed before its rename:\n" + run.calls.join('\n');
        if (folderSynced < 0)
            return "the folder not flushed after the rename:\n" + run.calls.join('\n');
        return QString();
    }

    // Kills a run at each call of syscall in turn, checking each with check(n); stops once a run
    // ends by itself (the last one, n = calls + 1) or at limit. The number of runs killed.
    int EachCall(const QString& syscall, const QStringList& args, const std::function<void(int, const CTracedRun&)>& check,
                 int limit = 200) const
    {
        int killed = 0;
        for (int n = 1; n <= limit; ++n) {
            const CTracedRun run = KilledAt(syscall, n, args);
            check(n, run);
            if (!run.started || !run.killed)
                break;
            ++killed;
        }
        return killed;
    }

    // The kill trial of a writer: the program killed at each of its writes and at each of its
    // renames. After each kill state() says "old" or "new" (anything else is a failure), and once
    // nextStart (what the program's next start does) ran, the folder holds the files it held
    // before and state() says the same. restore() puts the old file back before each run. The
    // runs killed at a write and at a rename (each at least 1).
    std::pair<int, int> ExpectOldOrNew(const QStringList& args, const QString& folder, const std::function<QString()>& state,
                                       const std::function<void()>& restore, const std::function<void()>& nextStart) const
    {
        auto entries = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(' ').toStdString(); };
        int killed[2] = {0, 0};
        const char* calls[2] = {"write", "rename"};
        for (int k = 0; k < 2; ++k) {
            restore();
            const std::string before = entries();
            killed[k] = EachCall(calls[k], args, [&](int n, const CTracedRun& run) {
                const QString now = state();
                EXPECT_TRUE(now == "old" || now == "new") << calls[k] << " " << n << ": " << now.toStdString();
                if (run.killed) {
                    nextStart();
                    EXPECT_EQ(entries(), before) << calls[k] << " " << n;
                    EXPECT_EQ(state().toStdString(), now.toStdString()) << calls[k] << " " << n;
                }
                restore();
            });
            EXPECT_GE(killed[k], 1) << calls[k];
        }
        return {killed[0], killed[1]};
    }
    // The same for a file whose old and new bytes are known.
    std::pair<int, int> ExpectOldOrNew(const QStringList& args, const QString& target, const QByteArray& old,
                                       const QByteArray& written, const std::function<void()>& nextStart) const
    {
        auto state = [&]() -> QString {
            QFile f(target);
            const QByteArray now = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
            return now == old ? "old" : now == written ? "new" : QString::fromUtf8(now.left(200));
        };
        auto restore = [&] {
            QFile f(target);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(old);
        };
        return ExpectOldOrNew(args, QFileInfo(target).absolutePath(), state, restore, nextStart);
    }

private:
    CTracedRun Run(const QStringList& options, const QStringList& args) const
    {
        CTracedRun run;
        QTemporaryDir dir;
        const QString trace = dir.filePath("trace");
        QStringList all{"-o", trace};
        for (const QString& p : m_paths)
            all << "-P" << p;
        all << options << "--" << m_program << args;
        QProcess p;
        p.setProcessEnvironment(UnderTrace(m_bEnv ? m_env : QProcessEnvironment::systemEnvironment()));
        p.start("strace", all);
        run.started = p.waitForStarted(20000);
        if (!run.started)
            return run;
        bool ended = false, ending = false;
        for (int waited = 0; !ended && waited < 120000; waited += 50) {
            ended = p.waitForFinished(50);
            run.err += p.readAllStandardError();
            if (!ended && !ending && m_while && m_while(run.err)) {
                const qint64 pid = TracedChild(p.processId());
                if (pid > 0) {
                    ::kill(pid_t(pid), SIGTERM);
                    ending = true;
                }
            }
        }
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        run.out = p.readAllStandardOutput();
        run.err += p.readAllStandardError();
        QFile f(trace);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    run.calls << QString::fromUtf8(line);
        run.killed = run.calls.join('\n').contains("+++ killed by SIGKILL");
        static const QRegularExpression exited("\\+\\+\\+ exited with (\\d+) \\+\\+\\+");
        const QRegularExpressionMatch m = exited.match(run.calls.join('\n'));
        run.exitCode = m.hasMatch() ? m.captured(1).toInt() : -1;
        return run;
    }

    // The program strace started.
    static qint64 TracedChild(qint64 strace)
    {
        QFile children(QString("/proc/%1/task/%1/children").arg(strace));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }

    QString m_program;
    QProcessEnvironment m_env;
    bool m_bEnv = false;
    QStringList m_paths;
    std::function<bool(const QByteArray&)> m_while;
};

// write_probe (tests/support/write_probe.cpp), the program that writes one file as the program
// does, run with the test's environment (its settings, profile and desktop folders).
class CWriteProbe {
public:
    // runtimeDir: a private folder for XDG_RUNTIME_DIR, so that Qt writes no warning.
    CWriteProbe(const QString& binDir, const QString& runtimeDir) : m_program(QDir(binDir).filePath("write_probe"))
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
        m_env.insert("XDG_RUNTIME_DIR", runtimeDir);
    }
    const QString& Program() const { return m_program; }
    const QProcessEnvironment& Environment() const { return m_env; }
    CInjectedKill Killer() const
    {
        CInjectedKill k(m_program);
        k.SetEnvironment(m_env);
        return k;
    }
    // Runs it to its end: the exit code, standard output in *out.
    int Run(const QStringList& args, QByteArray* out = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(m_program, args);
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
    // What the program's start does to a folder: "REMOVED <count>".
    QString Clean(const QString& folder) const
    {
        QByteArray out;
        Run(QStringList{"clean", folder}, &out);
        return QString::fromUtf8(out).trimmed();
    }

private:
    QString m_program;
    QProcessEnvironment m_env;
};
