// The one way the program writes a file: into a temporary file beside it, flushed to the disk,
// renamed over it in one step (never removed first) and the folder flushed, so that after a kill
// or a power cut the file is the old one or the new one, never empty or cut.
//
// A temporary file is named ".<name>.kestrin-<host>-<process id>-<6 characters>.part": the writer
// that left it is known, so a later start (RemoveStale) removes those of a writer that is gone
// and no other. Files that belong together are put in place with CommitTogether: a list of the
// renames is written first, and RemoveStale finishes a list a killed writer left.
#pragma once
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

class CSafeFile {
public:
    // target: the file to write; a symbolic link is followed (the link stays a link).
    explicit CSafeFile(const QString& target);
    ~CSafeFile();   // discards what was not committed
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // Creates the temporary file and opens it for writing; false with the system's reason. What
    // killed writers of this workstation left in the folder goes first (RemoveStale).
    bool Open(QString& error);
    // The same, the temporary file holding a copy of the target's bytes (when it exists), for
    // a writer that appends.
    bool OpenCopy(QString& error);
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
    // Removes the temporary file; the target stays as it was.
    void Discard();

    // Writes bytes to target in that way.
    static bool WriteWhole(const QString& target, const QByteArray& bytes, QString& error);
    // Puts several files of one folder in place together: after a kill or a power cut they are
    // all old or, once RemoveStale has run on the folder, all new.
    static bool CommitTogether(const std::vector<CSafeFile*>& files, QString& error);

    // Flushes a file written in place, or a folder's entries, to the disk.
    static bool SyncFile(const QString& path, QString& error);
    static bool SyncFolder(const QString& folder, QString& error);

    // Finishes the lists of renames and removes the temporary files that writers of this
    // workstation left in folder when they were killed (writers still running keep theirs).
    // earlierForms: wildcard patterns of the temporary files earlier versions of the program
    // wrote there, removed when no process has them open. Returns the number of files removed or
    // put in place.
    static int RemoveStale(const QString& folder, const QStringList& earlierForms = {});

private:
    bool Create(QString& error);

    QString m_sTarget, m_sTemp;
    QFile m_File;
    bool m_bFlushed = false;
};
