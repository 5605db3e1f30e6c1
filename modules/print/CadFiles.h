// The modules' readers of cutting data and drawings: part libraries (".BRN", ".B01" …), plate
// files (".TAF", ".T01" …), EXF2 drawings (".exf") and DXF drawings (".dxf"), read into the
// drawing items of CadItems.h. They only read; docs/cutting-files.md "Rules for readers" is the
// contract for the cutting files, and docs/printing.md says how the text drawings are read.
//
// Failures go to a reporter: the viewer shows message boxes, the print items stay silent.
#pragma once
#include "geometry/CutRecord.h"
#include "modules/print/CadItems.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kprint {

// Where a reader's failures and questions go.
class CReaderReport {
public:
    virtual ~CReaderReport();
    virtual void Message(const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool Question(const QString& text) = 0;
    virtual void WaitCursor(bool on) = 0;
};

// Says nothing and goes on past what it cannot show (print items).
class CSilentReport : public CReaderReport {
public:
    void Message(const QString&) override {}
    bool Question(const QString&) override { return true; }
    void WaitCursor(bool) override {}
};

// Message boxes through Ask, with the readers' own literal texts, and the wait cursor.
class CMessageBoxReport : public CReaderReport {
public:
    void Message(const QString& text) override;
    bool Question(const QString& text) override;
    void WaitCursor(bool on) override;
};

// A file read through a buffer of 1024 bytes (the text drawings), or record by record.
class CBufferedFile {
public:
    CBufferedFile();
    virtual ~CBufferedFile();
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    void SetFilePath(const QString& path) { m_sPath = path; }
    QString GetFilePath() const { return m_sPath; }
    // The file's name: the path after its last '/' or '\\', else after its last ':', else the
    // whole path.
    QString GetFileTitle() const;
    bool IsOpen() const { return m_bOpen; }
    // Buffered: the bytes handed out, 0 at the end of the file.
    int Read(char* destination, int count);
    virtual void Close();

protected:
    bool OpenForReading();
    void EmptyBuffer() { m_nBuffered = m_nPos = 0; }

    QString m_sPath;
    bool m_bOpen = false;
    QFile m_File;

private:
    char m_Buffer[1024];
    int m_nBuffered = 0;
    int m_nPos = 0;
};

// File kinds.
enum CADFILE_KIND { CADFILE_DXF = 0, CADFILE_EXF = 1, CADFILE_PARTS = 2, CADFILE_PLATES = 3, CADFILE_DKL = 4 };

class CCadFile : public CBufferedFile {
public:
    explicit CCadFile(CReaderReport* report = nullptr);
    ~CCadFile() override;

    virtual bool Open(const QString& path) = 0;
    virtual int Save(CCadThing* item) = 0;
    // Clears the item and reads part or plate number (from 1) into it.
    virtual bool Load(CCadThing* item, int number, bool quarterTurn) = 0;
    // Parts or plates in the file; -1 while not known and closed.
    int GetCount();
    int GetKind() const { return m_nKind; }
    void SetReport(CReaderReport* report);
    // The last Open found a file that is not what a reader of its kind expects and reported why.
    bool WasRefused() const { return m_bRefused; }

    // What one part or plate may ask a reader to build: records read for a part, its repeats
    // included, and items built for a plate, its placements included.
    static constexpr int MaxPartRecords = 200000;
    static constexpr int MaxPlateItems = 500000;

    // The kind a path's extension names (case-blind; a folder's dots do not count); -1 for none.
    static int KindOfPath(const QString& path);

protected:
    // Record i (13 bytes at i x 13), or the next 13 bytes; false unless all 13 arrive.
    bool ReadRecord(qint64 index);
    bool ReadNextRecord();
    void ForgetCount() { m_nCount = -1; }
    // A part library's or plate file's record 0 is the header of its kind (code, a whole count
    // from 0 to maxCount) and the directory it announces is in the file; an empty file holds
    // nothing yet. Otherwise the file is closed and the reason reported.
    bool CheckHeader(quint8 code, int maxCount, const QString& kindName);
    void Refuse(const QString& reason);

    CCutRecord m_Record;
    int m_nKind = -1;
    int m_nCount = -1;
    bool m_bRefused = false;
    CReaderReport* m_pReport;
};

class CPartFile : public CCadFile {
public:
    explicit CPartFile(CReaderReport* report = nullptr) : CCadFile(report) {}
    ~CPartFile() override;

    bool Open(const QString& path) override;
    int Save(CCadThing*) override { return 1; }
    bool Load(CCadThing* item, int number, bool quarterTurn) override;
    void Close() override;

    // Text reading for the drawings, one byte at a time through the buffer.
    bool SkipTo(char byte);
    QString ReadFixed(int n);
    // A line: LF and CR LF end it alike; at most 255 bytes.
    QString ReadLine();
    // The number before the next comma; 0 at the end of the file.
    double ReadNumber();
    // A DXF group: false with code -1 when the code line is empty (or the file ended).
    bool ReadGroup(int& code, QString& value);

    // The last Load refused the part for the work it asks (MaxPartRecords), after saying so.
    bool RefusedForSize() const { return m_bTooLarge; }

private:
    bool ReadPart(CPart& part, int number, bool quarterTurn);
    bool ReadExf(CPart& part);
    bool ReadDxf(CPart& part);
    void ReadLayers(int& torch, int& pen) const;
    bool m_bAtEnd = false;   // a text read met the end of the file
    bool m_bTooLarge = false;
};

class CPlateFile : public CCadFile {
public:
    explicit CPlateFile(CReaderReport* report = nullptr) : CCadFile(report), m_PartFile(report) {}
    ~CPlateFile() override;

    bool Open(const QString& path) override;
    int Save(CCadThing*) override { return 0; }
    bool Load(CCadThing* item, int number, bool quarterTurn) override;
    void Close() override;

    // The part library beside a plate file: the extension "TAF" becomes "BRN", a numbered one
    // ("T01") gets 'B' for its first letter; the sibling is found case-blind in the folder.
    static QString PartLibraryOf(const QString& platePath);

    CPartFile m_PartFile;

    // The largest length, width or thickness a plate header may give: the whole millimetres a
    // float holds exactly.
    static constexpr double MaxPlateMillimetres = 16777216.0;

private:
    bool ReadPlate(CPlate& plate, int number);
    // Every plate header the directory leads to gives a length, width and thickness from 0 to
    // MaxPlateMillimetres; otherwise the file is refused with the plate named.
    bool CheckPlateHeaders();
};

} // namespace kprint
