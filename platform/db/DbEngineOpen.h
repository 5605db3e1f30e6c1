// How the engine opens files by name. Internal to platform/db.
//
// The layer judges a database file by its name before the engine opens it (CheckRegularFile),
// but a named pipe put under the name between the two would hold the engine's open for ever
// (a pipe waits for a writer), and a device would be read as an empty database. So the engine's
// own open call is replaced: it never waits (O_NONBLOCK) and keeps only what the engine may read,
// judged on the opened descriptor itself (fstat), which nothing can swap afterwards: a regular
// file, a folder (the engine opens one to sync it), and its randomness source. Anything else is
// closed again at once (it is no file the engine holds, so no lock of it is dropped), the open
// fails, and the refusal is kept for the caller to name.
#pragma once
#include <QString>

// The engine's close and lock calls are taken one at a time in the process: the engine keeps a
// descriptor open while any of its connections holds a lock on the file, but a connection of
// another thread may lock the file between the engine's look and its close, and the close would
// drop that lock (record locks belong to the process and the file). A close that would drop a
// lock parks the descriptor until the file's last lock goes.

// Replaces the engine's open, close and lock calls once for the whole process; later calls do
// nothing.
void DbInstallEngineOpen();

// The file (as the engine named it) whose open this thread's engine refused since the last
// call, as no regular file; "" for none. The record is cleared.
QString DbTakeEngineRefusal();

// The engine's writes are watched as well: a write the system refuses (a full disk, a quota)
// leaves behind which file and why, for the error the engine then gives ("database or disk is
// full" names neither). Kept per thread; the engine's temporary files note their folder.
struct CDbRefusedWrite {
    QString path;         // the file written, or the folder of the temporary files
    int error = 0;        // errno; 0: no write was refused
    bool temporary = false;
};
void DbNoteRefusedWrite(const QString& path, int error, bool temporary);
// The write this thread's engine had refused since the last call; the record is cleared.
CDbRefusedWrite DbTakeRefusedWrite();
