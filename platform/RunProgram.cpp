// Starting outside programs.
#include "platform/RunProgram.h"
#include "platform/ProgramState.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>

QString FindProgram(const QString& program)
{
    if (program.isEmpty())
        return QString();
    // A name with a '/' is taken as a path and not searched for; a relative one counts from the
    // current folder.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    if (!g_sWorkingDir.isEmpty()) {
        const QString local = QStandardPaths::findExecutable(program, {g_sWorkingDir});
        if (!local.isEmpty())
            return local;
    }
    return QStandardPaths::findExecutable(program);
}

bool RunProgram(const QString& program, const QStringList& arguments, const QString& folder, int waitMs)
{
    const QString path = FindProgram(program);
    if (path.isEmpty())
        return false;
    if (waitMs == 0)
        return QProcess::startDetached(path, arguments, folder);

    // A process object kills its program when it is destroyed: one that outlives the wait is
    // left to run and is deleted once its program has ended.
    auto* process = new QProcess;
    process->setProgram(path);
    process->setArguments(arguments);
    if (!folder.isEmpty())
        process->setWorkingDirectory(folder);
    // The program's output goes straight to this program's own, instead of gathering unread in the
    // process object.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted(30000)) {
        delete process;
        return false;
    }
    process->waitForFinished(waitMs < 0 ? -1 : waitMs);
    // The state decides, not the wait's result, which is also false for a program that had already
    // ended. The exit code is not looked at: true means started.
    if (process->state() == QProcess::NotRunning) {
        delete process;
    } else {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
    return true;
}

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;   // kill() would ask about a whole process group
    // Signal 0 sends nothing and only asks whether pid exists; EPERM says it does, under another
    // user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        // The name stands in parentheses and may hold ')' itself, so the last one counts: in "42
        // (a) b) Z" it is at 8 and the state at 10.
        const int close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && (s[close + 2] == 'Z' || s[close + 2] == 'X'))
            return false;
    }
    return true;
}
