// Part file and plate file writers.
#include "geometry/CuttingFiles.h"
#include "geometry/CadItems.h"
#include "geometry/Shape.h"
#include "platform/Codec1252.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

QString EnglishText(UINT id)
{
    switch (id) {
    case IDS_PART_FILE_FULL: return QStringLiteral("The part file %1 is full: it holds at most 4,999 parts.");
    case IDS_PLATE_FILE_FULL: return QStringLiteral("The plate file %1 is full: it holds at most 255 plates.");
    case IDS_PLATE_TOO_MANY_PARTS:
        return QStringLiteral("Plate %1 holds %2 parts; a plate in a plate file holds at most 255.");
    default: return QStringLiteral("The cutting file %1 could not be written: %2");
    }
}

QString MessageText(UINT id, const QStringList& inserts)
{
    // The English text stands in when the language table has nothing for the id. Both use the same
    // inserts in the same order, so their placeholders must agree.
    const QString text = _str(id);
    return FillInserts(text.isEmpty() ? EnglishText(id) : text, inserts);
}

} // namespace

// ---------------------------------------------------------------------------------------

CCuttingFileError::CCuttingFileError(UINT id, const QStringList& inserts, const QString& path)
    : std::runtime_error(MessageText(id, inserts).toStdString()), m_nId(id), m_Inserts(inserts), m_sPath(path)
{
}

QString CCuttingFileError::Text() const
{
    // Built anew from the id and the inserts, not taken from what(), which keeps the text made at
    // construction.
    return MessageText(m_nId, m_Inserts);
}

// ---------------------------------------------------------------------------------------
// CBufferedFile

CBufferedFile::CBufferedFile() = default;

CBufferedFile::~CBufferedFile()
{
    // A file destroyed before CloseFile never gets its final name, so an exception during a run
    // leaves no half-written cutting file there.
    DiscardFile();
}

void CBufferedFile::ThrowWriteError(const QString& systemText) const
{
    throw CCuttingFileError(IDS_CUTTING_FILE_WRITE, {m_sPath, systemText}, m_sPath);
}

void CBufferedFile::RequireOpen() const
{
    if (!m_nOpen)
        ThrowWriteError(QString::fromLocal8Bit(std::strerror(EBADF)));
}

bool CBufferedFile::CreateFile(const QString& path, int headRecords)
{
    DiscardFile();
    m_sPath = path;
    m_nNextRecord = 0;
    m_nFileSize = 0;
    // The head is an image of the directory records at the front of the file. It starts as zeros,
    // which is also what the file system returns for the gap when the first data is written behind
    // it.
    m_Head = QByteArray(qsizetype(headRecords) * CCutRecord::Size, '\0');
    m_Record.Clear();
    m_sCreateError.clear();
    auto target = std::make_unique<CSafeFile>(path);
    // Failure to create is reported by false and m_sCreateError, not by an exception; later write
    // errors throw.
    if (!target->Open(m_sCreateError))
        return false;
    // Read and written through a handle of its own: a failed write reads back what it covered.
    // Unbuffered, and every block goes out with one positioned write: a write has reached the
    // file system when the call returns.
    m_File.setFileName(target->TempPath());
    if (!m_File.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_sCreateError = m_File.errorString();
        return false;
    }
    // Taken over only when both opens have succeeded. Until then the local pointer owns the target
    // and drops it on return.
    m_pTarget = std::move(target);
    m_nOpen = 1;
    return true;
}

void CBufferedFile::CloseFile()
{
    if (!m_nOpen)
        return;
    m_File.close();
    // Cleared before the commit, so the object counts as closed even when placing the file fails.
    m_nOpen = 0;
    // On the disk under its name, the folder too, before the run registers it: after a power cut
    // a registered file is whole, and no reader ever finds a part of it under its name.
    QString error;
    const bool placed = m_pTarget->Commit(error);
    // Released before the throw, so a failed target is not held on to.
    m_pTarget.reset();
    if (!placed)
        ThrowWriteError(error);
}

void CBufferedFile::DiscardFile()
{
    m_File.close();
    m_nOpen = 0;
    m_pTarget.reset();   // removes the temporary file
}

namespace {

// Writes all bytes at pos; false (errno set) when the file system refuses.
bool WriteAt(int fd, qint64 pos, const char* data, qint64 size)
{
    while (size > 0) {
        // pwrite may take fewer bytes than asked: if 20 of 39 go out, the next turn writes the
        // other 19 at pos + 20. An interrupted call is simply repeated.
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of no bytes sets no errno, and the caller builds its message from it.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        pos += n;
        size -= n;
    }
    return true;
}

} // namespace

void CBufferedFile::Commit(const QVector<KWrite>& writes)
{
    // Carries out a group of writes in the given order. If one is refused, the earlier ones are
    // taken back before the exception leaves, so callers may change their counters after this
    // returns and need no undo of their own.
    RequireOpen();
    const int fd = m_File.handle();
    const qint64 oldSize = m_nFileSize;
    struct KSaved {
        qint64 pos;
        QByteArray bytes;
    };
    // Holds the old bytes under each write. What lies behind the old end needs no copy, because
    // the file is cut back there.
    QVector<KSaved> saved;
    for (const KWrite& w : writes) {
        const qint64 pos = w.index * CCutRecord::Size;
        if (pos >= oldSize)
            continue;
        // A write that crosses the old end saves only the part before it.
        const qint64 len = std::min<qint64>(w.bytes.size(), oldSize - pos);
        if (pos + len <= m_Head.size()) {
            saved.append({pos, m_Head.mid(pos, len)});   // the head is kept in memory
        } else {
            QByteArray old(len, '\0');
            if (::pread(fd, old.data(), size_t(len), off_t(pos)) == len)
                saved.append({pos, old});
        }
    }
    for (const KWrite& w : writes) {
        const qint64 pos = w.index * CCutRecord::Size;
        if (WriteAt(fd, pos, w.bytes.constData(), w.bytes.size())) {
            // Directory writes lie far in front of the data, so the size may only grow here.
            m_nFileSize = std::max(m_nFileSize, pos + w.bytes.size());
            continue;
        }
        // Fetched first, because the calls that restore the file can change errno.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        // Put back what was there, so the file keeps its bytes.
        for (const KSaved& s : saved)
            WriteAt(fd, s.pos, s.bytes.constData(), s.bytes.size());
        // A refused write may still have put part of its bytes behind the old end.
        if (pos + w.bytes.size() > oldSize || m_nFileSize > oldSize) {
            if (::ftruncate(fd, off_t(oldSize)) == 0)
                m_nFileSize = oldSize;
        }
        ThrowWriteError(error);
    }
    // The head image changes only after every write has gone through. After a failure it still
    // matches the restored file, and the next Commit saves its old bytes from it.
    for (const KWrite& w : writes) {
        const qint64 pos = w.index * CCutRecord::Size;
        if (pos < m_Head.size())
            std::memcpy(m_Head.data() + pos, w.bytes.constData(), size_t(std::min<qint64>(w.bytes.size(), m_Head.size() - pos)));
    }
}

bool CBufferedFile::WriteRecord(int index)
{
    RequireOpen();
    // m_Record is cleared only on success; if Commit throws, it keeps its values. m_nNextRecord is
    // not moved by this call.
    Commit({{index, m_Record.Encode()}});
    m_Record.Clear();
    return true;
}

// ---------------------------------------------------------------------------------------
// CPartFile

CPartFile::~CPartFile()
{
    m_nParts = -1;
}

bool CPartFile::Open(const QString& path)
{
    if (!CreateFile(path, FirstDataRecord)) {
        m_nParts = -1;
        return false;
    }
    m_nParts = 0;
    m_nBookmark = 0;
    // Has to follow CreateFile, which sets it to 0. Record 0 holds the count, and the directory
    // entries follow from record 1.
    m_nNextRecord = FirstDataRecord;
    return true;
}

void CPartFile::Close()
{
    if (!m_nOpen)
        return;
    // Set before CloseFile, which can throw. The count needs no last write, since WritePart and
    // the rewinds keep record 0 up to date.
    m_nParts = -1;
    CloseFile();
}

void CPartFile::Discard()
{
    m_nParts = -1;
    DiscardFile();
}

QVector<CCutRecord> CPartFile::PartRecords(int materialId, double thickness,
                                           const std::vector<const CCadItem*>& items)
{
    QVector<CCutRecord> out;
    out.reserve(int(items.size()) * 3 + 8);
    // A part opens with M and N and closes with E. Between them, positions are steps from the pen,
    // scaled by 0.1, so the order of the items matters.
    out.append(CCutRecord('M', float(materialId), float(thickness)));
    out.append(CCutRecord('N', 1));
    XY pen(0.0, 0.0);
    int tool = 0;
    for (const CCadItem* item : items) {
        if (!item)
            continue;
        const XY gap = item->m_ptStart - pen;
        // A gap of up to 5 gives no move, and the pen stays put. With the pen at (100, 0), a line
        // from (103, 0) to (200, 0) becomes a step of (200 - 100) x 0.1 = 10, so small gaps are
        // absorbed and do not add up.
        if (gap.Length() > 5) {
            // Forgetting the tool makes the next item select its own again after the move, which
            // runs under code 48.
            tool = 0;
            out.append(CCutRecord('W', 48));
            out.append(CCutRecord('R', float(gap.x * 0.1), float(gap.y * 0.1)));
            pen = item->m_ptStart;
        }
        if (item->m_nTool != tool) {
            out.append(CCutRecord('W', item->m_nTool == TOOL_TORCH ? 66 : item->m_nTool == TOOL_PEN ? 70 : 48));
            tool = item->m_nTool;
        }
        if (dynamic_cast<const CCadLine*>(item)) {
            out.append(CCutRecord('R', float((item->m_ptEnd.x - pen.x) * 0.1), float((item->m_ptEnd.y - pen.y) * 0.1)));
            pen = item->m_ptEnd;
        } else if (const CCadCircle* circle = dynamic_cast<const CCadCircle*>(item)) {
            // The record carries only the radius, and the pen stays where it was.
            out.append(CCutRecord('L', 0, 0, float(circle->m_nRadius * 0.1)));
        } else if (const CCadArc* arc = dynamic_cast<const CCadArc*>(item)) {
            // The centre is measured from the pen, not from the arc's own start, so here too a
            // small gap is taken up.
            out.append(CCutRecord('K', float((arc->m_ptCenter.x - pen.x) * 0.1),
                                  float((arc->m_ptCenter.y - pen.y) * 0.1), float(arc->GetSweep())));
            pen = arc->m_ptEnd;
        } else if (const CCadText* text = dynamic_cast<const CCadText*>(item)) {
            // One byte per character: the Windows-1252 code, stored as a signed 8-bit value.
            QByteArray bytes = CCodec1252::Encode(text->m_sText.toUpper());
            // Each '&' record holds three characters, so the text is filled with blanks: "ABCD"
            // becomes 6 bytes and two records, 65, 66, 67 and 68, 32, 32. The T record counts the
            // blanks as well.
            while (bytes.size() % 3 != 0)
                bytes.append(' ');
            out.append(CCutRecord('T', float(bytes.size()), float(text->m_nHeight * 0.1), float(text->m_dAngle)));
            // The signed value makes codes above 127 negative: 196 is stored as -60.
            for (int i = 0; i + 2 < bytes.size(); i += 3)
                out.append(CCutRecord('&', float(qint8(bytes[i])), float(qint8(bytes[i + 1])), float(qint8(bytes[i + 2]))));
        }
    }
    // A part never ends with a tool still selected.
    if (tool != 0)
        out.append(CCutRecord('W', 48));
    out.append(CCutRecord('E'));
    return out;
}

int CPartFile::WritePart(int materialId, double thickness, const std::vector<const CCadItem*>& items)
{
    RequireOpen();
    if (m_nParts + 1 > MaxParts)
        throw CCuttingFileError(IDS_PART_FILE_FULL, {m_sPath}, m_sPath);
    const QVector<CCutRecord> records = PartRecords(materialId, thickness, items);
    // The last record used is the next free one plus the count less 1: 10 records from n end at n
    // + 9.
    if (m_nNextRecord + records.size() - 1 > LastDataRecord)
        throw CCuttingFileError(IDS_PART_FILE_FULL, {m_sPath}, m_sPath);
    // Part numbers start at 1 and are also the index of the directory record. The entry gives the
    // first data record counted from 1, hence m_nNextRecord + 1.
    const int number = m_nParts + 1;
    // Data first, then the directory entry and the count: a failure leaves no entry behind.
    Commit({{m_nNextRecord, CCutRecord::EncodeAll(records.constData(), int(records.size()))},
            {number, CCutRecord(' ', float(m_nNextRecord + 1)).Encode()},
            {0, CCutRecord(' ', float(number)).Encode()}});
    // Moved only after Commit has returned, so a failed write leaves the file ready for another
    // part under the same number.
    m_nParts = number;
    m_nNextRecord += records.size();
    return number;
}

int CPartFile::WritePart(int piece, const CShape& shape)
{
    std::vector<const CCadItem*> items;
    int position = 0;
    // GetNext moves position on by itself and ends the loop with null.
    while (const CCadItem* item = shape.GetNext(piece, position))
        items.push_back(item);
    return WritePart(shape.m_nMaterial, shape.m_dThickness, items);
}

void CPartFile::RewindTo(int parts)
{
    RequireOpen();
    if (parts < 0 || parts >= m_nParts)
        return;
    // Only the count is rewritten. After going from 5 parts back to 3, the next part is number 4
    // and replaces that directory entry, while its data goes behind the old data, because
    // m_nNextRecord stays.
    Commit({{0, CCutRecord(' ', float(parts)).Encode()}});
    m_nParts = parts;
    // Keeps the bookmark from lying beyond the count, where Rewind would bring back dropped parts.
    if (m_nBookmark > parts)
        m_nBookmark = parts;
}

void CPartFile::Rewind()
{
    RequireOpen();
    // Goes back to the bookmark and uses it up: a second call without a new bookmark drops every
    // part.
    Commit({{0, CCutRecord(' ', float(m_nBookmark)).Encode()}});
    m_nParts = m_nBookmark;
    m_nBookmark = 0;
}

// ---------------------------------------------------------------------------------------
// CPlateFile

CPlateFile::~CPlateFile()
{
    m_nPlates = -1;
}

QString CPlateFile::PlateFileName(const QString& path)
{
    // Either kind of slash ends the folder, and the name is cut at its first dot:
    // "jobs.1/plate.a.txt" becomes "jobs.1/plate.TAF", the dot in the folder being left alone.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString folder = path.left(slash + 1);
    QString name = path.mid(slash + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return folder + name + QStringLiteral(".TAF");
}

bool CPlateFile::Open(const QString& path)
{
    if (!CreateFile(PlateFileName(path), FirstDataRecord)) {
        m_nPlates = -1;
        return false;
    }
    m_nPlates = 0;
    m_nNextRecord = FirstDataRecord;
    return true;
}

void CPlateFile::Close()
{
    if (!m_nOpen)
        return;
    m_nPlates = -1;
    // The part file is placed first, because the plates refer to its part numbers. If that throws,
    // the plate file does not get its name.
    m_PartFile.Close();
    CloseFile();
}

void CPlateFile::Discard()
{
    m_nPlates = -1;
    m_PartFile.Discard();
    DiscardFile();
}

bool CPlateFile::WritePlate(const CPlateNfo& plate, int index)
{
    RequireOpen();
    // Plates come strictly in order from 0; any other index is refused with nothing written.
    if (index != m_nPlates)
        return false;
    if (m_nPlates + 1 > MaxPlates)
        throw CCuttingFileError(IDS_PLATE_FILE_FULL, {m_sPath}, m_sPath);
    const int count = int(plate.m_Placements.size());
    // The count travels in the code byte of the plate's first record, which cannot hold more than
    // 255.
    if (count > MaxPlacements)
        throw CCuttingFileError(IDS_PLATE_TOO_MANY_PARTS, {QString::number(index + 1), QString::number(count)}, m_sPath);

    QVector<CCutRecord> records;
    records.reserve(count + 1);
    // The used size counts only when both sides are set; with a length of 3000 and a width of 0
    // the full plate size is written.
    const bool used = plate.m_nUsedLength != 0 && plate.m_nUsedWidth != 0;
    records.append(CCutRecord(quint8(count), float(used ? plate.m_nUsedLength : plate.m_nLength),
                              float(used ? plate.m_nUsedWidth : plate.m_nWidth), float(plate.m_dThickness)));
    for (const PLACEMENT& p : plate.m_Placements)
        records.append(CCutRecord(p.bRotated ? 'Y' : 'X', float(p.x), float(p.y), float(p.nPart)));

    // Data, then directory entry, then count, as for parts, but the entry holds the first record
    // counted from 0. A plate with 3 parts takes 4 records.
    Commit({{m_nNextRecord, CCutRecord::EncodeAll(records.constData(), int(records.size()))},
            {index + 1, CCutRecord('*', float(m_nNextRecord)).Encode()},
            {0, CCutRecord('#', float(m_nPlates + 1)).Encode()}});
    ++m_nPlates;
    m_nNextRecord += records.size();
    return true;
}
