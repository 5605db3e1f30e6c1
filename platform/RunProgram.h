// Starting an outside program without a shell: the program and each argument are passed as
// they are, so ';', '|' or '$' in an argument are plain characters.
#pragma once
#include <QString>
#include <QStringList>

// Starts program with arguments in folder (the current folder when empty). A program named
// without a folder is looked for in the working folder (g_sWorkingDir) first, then on PATH.
// waitMs 0 does not wait, below 0 waits until the program ends, above 0 at most that long; a
// program still running afterwards keeps running. True when the program was started.
bool RunProgram(const QString& program, const QStringList& arguments, const QString& folder, int waitMs);

// True while the process pid runs on this machine: a zombie that nobody reaps yet counts as ended,
// a process of another user as running.
bool ProcessAlive(qint64 pid);

// Where RunProgram finds a program: the path of the executable, "" when there is none.
QString FindProgram(const QString& program);
