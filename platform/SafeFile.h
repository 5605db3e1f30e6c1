// The one way the program writes a file: into a temporary file beside it, flushed to the disk,
// renamed over it in one step (never removed first) and the folder flushed, so that after a kill
// or a power cut the file is the old one or the new one, never empty or cut. A target the user
// may not write is refused and left as it is, though its folder would let a rename replace it;
// so is one that is no regular file (a folder, a named pipe, a socket, a device, a link to one of
// these, links in a loop): only a regular file or a name where nothing is yet is written.
//
// A temporary file is named ".<name>.kestrin-<host>-<process id>-<6 characters>.part" and its
// writer holds a lock on it from before anything else can see it until it is put in place or
// removed: a later start (RemoveStale) removes only those of this host whose lock is free, so a
// writer still at work keeps its file, wherever it runs and whatever its process id. Files that
// belong together are put in place with CommitTogether: a list of the renames is written first
// (locked the same way), and RemoveStale finishes a list whose writer is gone.
#pragma once
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

// A file whose writes go straight to the system, each followed to its end: a write the disk
// takes only in part (a full disk) ends with the system's own reason ("No space left on device"),
// where QFile would give "Unknown error". The temporary files of CSafeFile are such files.
class CWriteThroughFile : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char* data, qint64 len) override;
};

class CSafeFile {
public:
    // target: the file to write; a symbolic link is followed (the link stays a link).
    explicit CSafeFile(const QString& target);
    ~CSafeFile();   // discards what was not committed
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Creates the temporary file and opens it for writing; false with the system's reason, also
    // when the target exists and the user may not write it. What killed writers of this
    // workstation left in the folder goes first (RemoveStale).
    bool Open(QString& error);
    // The same, the temporary file holding a copy of the target's bytes (when it exists), for
    // a writer that appends.
    bool OpenCopy(QString& error);
    // For a writer that makes the file itself by its name and refuses one that exists (the
    // database engine): after Open, a name beside the temporary file where no file is yet;
    // Flush and Commit then take the file made there (TempPath names it from now on).
    QString NewFilePath();
    // The open temporary file, for writers that write to a device.
    QFile& File() { return m_File; }
    // Writes all bytes to the temporary file; false with the reason.
    bool Write(const QByteArray& bytes, QString& error);
    // For writers that open the file by its name themselves (they close it before Commit).
    QString TempPath() const { return m_sTemp; }
    QString Target() const { return m_sTarget; }

    // Flushes the temporary file to the disk and gives it the target's permissions (a new file
    // those the user's file-creation mask allows); closes it. For a writer that must have the
    // file on the disk before it commits what names it, and renames it afterwards.
    bool Flush(QString& error);
    // Flushes (unless done), renames the temporary file over the target and flushes the folder.
    // False with the reason; the target is then as it was (when the rename failed) or already
    // the new file (when only the folder could not be flushed).
    bool Commit(QString& error);
    // The same for a target that must not be replaced: false with the reason "file exists" when
    // a file of its name is there (made meanwhile by another program), which then stays.
    bool CommitNew(QString& error);
    // Removes the temporary file; the target stays as it was.
    void Discard();
    // The name the writer gave (Target is the file it names, its links followed).
    QString GivenName() const { return m_sGiven; }

    // Writes bytes to target in that way.
    static bool WriteWhole(const QString& target, const QByteArray& bytes, QString& error);
    // Puts several files of one folder in place together: after a kill or a power cut they are
    // all old or, once RemoveStale has run on the folder, all new.
    static bool CommitTogether(const std::vector<CSafeFile*>& files, QString& error);

    // False with the reason when target may not be written, which Open and Commit refuse: it is
    // no regular file, or its links lead round in a loop (the reason says which, and where a link
    // leads), or it exists and the user may not write it (the system's reason: a rename would
    // replace what the file itself refuses; the superuser, whom the system lets write anything, is
    // held to the file's mode: a file nobody may write).
    static bool CanReplace(const QString& target, QString& error);

    // For the few writers that write a file in place (a log appended to, the temporary file of a
    // CSafeFile opened by its name): opens path into file with mode (a write mode) only where
    // CanReplace allows it, judging the opened file again (a regular file, never waited on as a
    // named pipe would be); a missing file is made with the permissions the file-creation mask
    // allows. False with the reason.
    static bool OpenInPlace(CWriteThroughFile& file, const QString& path, QIODevice::OpenMode mode, QString& error);
    // Writes all bytes to a descriptor, following a write the system takes in part; false with
    // the system's reason.
    static bool WriteAll(int fd, const char* data, qint64 size, QString& error);

    // Flushes a file written in place, or a folder's entries, to the disk.
    static bool SyncFile(const QString& path, QString& error);
    static bool SyncFolder(const QString& folder, QString& error);

    // Finishes the lists of renames and removes the temporary files that writers of this
    // workstation left in folder when they ended without putting them in place; a file whose
    // writer still holds its lock stays, and so does every file of another name. Returns the
    // number of files removed or put in place.
    static int RemoveStale(const QString& folder);

private:
    bool Create(QString& error);
    bool Rename(bool replace, QString& error);
    void ReleaseLock();

    QString m_sGiven, m_sTarget, m_sTemp;
    QString m_sMarker;    // after NewFilePath: the file Open made, which holds the lock until Flush
    QString m_sLocked;    // the file the lock is on, by the name it had when it was taken
    int m_nLockFd = -1;   // holds the lock: on m_sMarker, else on the file written
    CWriteThroughFile m_File;
    bool m_bFlushed = false;
};

// A lock on a file that several writers read, change and write whole through CSafeFile (the
// schema.ini of a folder of text exports): taken before the file is read and held until the
// changed file is in place, so that no writer's change is lost to another's written meanwhile.
// It is held on a file ".<name>.kestrin-lock" beside the file, removed at release; one a killed
// writer left goes with RemoveStale or serves the next. A writer waits while another holds it, as
// long as for any lock another program holds (kDbLockWaitMs): a writer that holds it longer (a
// workstation stopped or hung) costs that wait, then the change is refused and nothing is written.
class CChangeLock {
public:
    CChangeLock() = default;
    ~CChangeLock();   // releases
    CChangeLock(const CChangeLock&) = delete;
    CChangeLock& operator=(const CChangeLock&) = delete;

    // False with the reason when the lock cannot be made or taken: the system's, or (61147) that
    // another program has held it for the whole wait.
    bool Take(const QString& path, QString& error);
    void Release();

private:
    QString m_sPath;
    int m_nFd = -1;
};
