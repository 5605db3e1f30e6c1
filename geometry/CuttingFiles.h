// Writers of the two cutting files of a production run: the part file "<shop>.BRN" (a
// library of cutting contours) and the plate file "<shop>.TAF" (stock plates with the parts
// placed on them). Both are arrays of 13-byte records; docs/cutting-files.md gives the
// layout and the rules their readers follow.
//
// A file is written under a temporary name beside its own (platform/SafeFile.h): a cutter or a
// viewer that looks into the folder never finds a file under its name that is still being
// written, and a file of the same name stays as it was until the new one is whole. Every write
// checks the file's limits first and goes to the file system before it returns; a refused or
// failed write throws CCuttingFileError and leaves the file as it was. Close puts the file on
// the disk under its name, the folder entry too, before the run registers the file; Discard
// drops what was written.
#pragma once
#include "geometry/CutRecord.h"
#include "platform/KTypes.h"
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <stdexcept>
#include <vector>

class CCadItem;
class CSafeFile;
class CShape;

// A refused or failed cutting-file write: the string id (24120-24123), its inserts and the path.
class CCuttingFileError : public std::runtime_error {
public:
    CCuttingFileError(UINT id, const QStringList& inserts, const QString& path);

    UINT StringId() const { return m_nId; }
    const QStringList& Inserts() const { return m_Inserts; }
    const QString& Path() const { return m_sPath; }
    // The message in the program's language (English when the text is missing).
    QString Text() const;

private:
    UINT m_nId;
    QStringList m_Inserts;
    QString m_sPath;
};

enum : UINT {
    IDS_PART_FILE_FULL = 24120,
    IDS_PLATE_FILE_FULL = 24121,
    IDS_PLATE_TOO_MANY_PARTS = 24122,
    IDS_CUTTING_FILE_WRITE = 24123,
};

// The record writer both files share. Writes go straight to the file, one block per call.
class CBufferedFile {
public:
    CBufferedFile();
    virtual ~CBufferedFile();
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    bool IsOpen() const { return m_nOpen != 0; }
    // The file's own name, under which it is registered (written under a temporary one).
    QString GetFilePath() const { return m_sPath; }
    // Why the last Open could not create the file (the system's reason, or that the name holds
    // no regular file).
    QString CreateError() const { return m_sCreateError; }

    // Writes the current record at record place index and clears it. Throws 24123 when the
    // file is not open or the write fails. No caller here: the part and plate files write their
    // records through Commit; kept for modules through the host interface.
    bool WriteRecord(int index);

    CCutRecord m_Record;   // the current record, filled field by field by a writer

protected:
    struct KWrite {
        qint64 index;      // first record place
        QByteArray bytes;  // whole records
    };

    // headRecords: the records before the data, kept in memory as written.
    bool CreateFile(const QString& path, int headRecords);
    void CloseFile();                        // put in place on the disk; throws 24123 when it cannot be
    void DiscardFile();                      // what was written goes; a file of the name stays as it was
    void RequireOpen() const;                // throws 24123 when closed
    // Writes the blocks in order; on a failure restores what was there and throws 24123.
    void Commit(const QVector<KWrite>& writes);
    [[noreturn]] void ThrowWriteError(const QString& systemText) const;

    QString m_sPath;
    QString m_sCreateError;
    int m_nOpen = 0;
    qint64 m_nNextRecord = 0;   // next data record
    qint64 m_nFileSize = 0;
    QByteArray m_Head;          // count and directory records as on disk
    QFile m_File;               // the temporary file, read and written
    std::unique_ptr<CSafeFile> m_pTarget;
};

class CPartFile : public CBufferedFile {
public:
    static constexpr int MaxParts = 4999;
    static constexpr int FirstDataRecord = 5000;
    // The directory holds record numbers as floats, exact up to here.
    static constexpr qint64 LastDataRecord = 16777216;

    CPartFile() = default;
    ~CPartFile() override;

    // Starts the file (a file of the name is replaced at Close); false when it cannot be created.
    bool Open(const QString& path);
    void Close();
    void Discard();

    // Appends one part made of the items of one output piece, in order; returns its number.
    int WritePart(int materialId, double thickness, const std::vector<const CCadItem*>& items);
    // The same for piece `piece` of a generated shape, with the shape's material and thickness.
    int WritePart(int piece, const CShape& shape);
    // The records of one part as WritePart writes them, from its 'M' to its 'E'.
    static QVector<CCutRecord> PartRecords(int materialId, double thickness,
                                           const std::vector<const CCadItem*>& items);

    void SetBookmark() { m_nBookmark = m_nParts; }
    void Rewind();
    // Keeps the first `parts` parts (the count record is rewritten); a larger count than held
    // changes nothing. Unlike Rewind, any number of checkpoints can be kept by the caller.
    void RewindTo(int parts);
    int GetPartCount() const { return m_nParts; }

private:
    int m_nParts = -1;
    int m_nBookmark = 0;
};

struct PLACEMENT {
    int nPart = -1;            // part number in the part file
    int x = 0;                 // mm
    int y = 0;                 // mm
    quint8 bRotated = 0;       // turned by a quarter turn
};

// One nested plate as the plate writer takes it.
class CPlateNfo {
public:
    int m_nMaterial = 0;
    double m_dThickness = 0;
    float m_fUtilization = 0;
    int m_nUsedLength = 0;     // 0 when the nester reports none
    int m_nUsedWidth = 0;
    int m_nLength = 0;
    int m_nWidth = 0;
    QVector<PLACEMENT> m_Placements;
};

class CPlateFile : public CBufferedFile {
public:
    static constexpr int MaxPlates = 255;
    static constexpr int FirstDataRecord = 256;
    static constexpr int MaxPlacements = 255;

    CPlateFile() = default;
    ~CPlateFile() override;

    // Starts the plate file beside path, named "<name>.TAF" (a file of the name is replaced at
    // Close); false when it cannot be created.
    bool Open(const QString& path);
    void Close();
    void Discard();

    // Writes plate index + 1. Only the next plate can be written (index = plates written);
    // another index writes nothing and gives false.
    bool WritePlate(const CPlateNfo& plate, int index);
    int GetPlateCount() const { return m_nPlates; }

    // The file name rule: the name after the last '/' or '\\' is cut before its first '.',
    // then ".TAF" is appended; the folders stay as they are.
    static QString PlateFileName(const QString& path);

    CPartFile m_PartFile;

private:
    int m_nPlates = -1;
};
