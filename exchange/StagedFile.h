// A file written under a temporary name beside its target and put in place in one rename, so a
// reader never sees half of it and a failed write leaves the old file as it was.
#pragma once
#include <QString>

class CStagedFile {
public:
    explicit CStagedFile(const QString& target);
    ~CStagedFile();   // discards what was not committed
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;

    // Reserves the temporary file (empty); false with the reason.
    bool Create(QString& error);
    // Reserves it as a copy of the target (when the target exists), for appending.
    bool CreateCopy(QString& error);
    QString TempPath() const { return m_sTemp; }
    QString Target() const { return m_sTarget; }
    // Renames the temporary file over the target (an existing target keeps its permissions).
    bool Commit(QString& error);
    void Discard();

private:
    QString m_sTarget, m_sTemp;
};
