// The session files: the main database of each thread's engine connection, made beside the first
// file it attaches, and the leftovers of programs that ended without removing theirs. Internal to
// platform/db.
//
// SQLite writes the super-journal of a transaction over several files beside the connection's main
// database, and rolls back a file's hot journal only while the super-journal it names exists. So
// the main database lives in the data's own folder: whether a write there is whole depends only on
// files there, not on a temporary folder that a reboot or a cleaner empties. The engine opens it
// read-only, so it never joins a transaction itself: a transaction that writes one file commits
// without a super-journal.
//
// The program names the folder of the file it writes together with others (its jobs database):
// a connection made afterwards keeps its session file there, so that a transaction over that file
// and others commits together whichever file the connection attached first (a catalogue in a
// folder that takes no file, or in another folder than the jobs database). Where that folder
// takes none, the session file lies beside the first file attached; where that one's takes none
// either, the main database is in memory and each file commits on its own.
//
// A file is named "kestrin-session-<host>-<process>-<n>.db". While its session lives, one byte of
// it beyond the engine's own lock bytes is locked through an open file description of the
// session's, which the system lets go of when the process ends, however it ends. A file whose byte
// nobody holds is a leftover: it is removed with its super-journals, except while a hot journal
// still names one of them (the engine needs it to roll that journal back when the journal's file
// is next opened); it is looked at again at a later start.
#pragma once
#include <QString>
#include <functional>

struct CDbSessionFile {
    QString path;
    int lockFd = -1;   // holds the byte that says the file is in use
    bool IsValid() const { return !path.isEmpty(); }
};

// A new, empty session file in `folder` for this process; the folder's leftovers are removed first
// (once per folder and process). Invalid when the folder takes no new file (read-only, full).
CDbSessionFile DbMakeSessionFile(const QString& folder);
// The folder the program named for its session files (DbSetSessionFolder); empty when none.
QString DbSessionFolder();
// Removes a session file its session no longer uses; a super-journal a hot journal still names
// stays, and the file with it.
void DbRemoveSessionFile(CDbSessionFile& file);
// Removes the leftover session files of `folder` (see above); how many went.
int DbRemoveLeftoverSessionFiles(const QString& folder);
// For tests: called between a session file's creation and the lock of its byte, the moment
// another program's removal of leftovers may take it.
void DbSetSessionFileCreatedHook(std::function<void(const QString& path)> hook);
