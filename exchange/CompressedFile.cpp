// The compressed block container: bit buffer, LZSS block compressor, block file and line file.
#include "exchange/CompressedFile.h"
#include "exchange/FileValues.h"
#include "platform/Codec1252.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/SafeFile.h"
#include "platform/ProgramState.h"
#include <QDir>
#include <QtGlobal>
#include <cstring>

// --- errors ---------------------------------------------------------------------------------------

CFileException::CFileException(Cause cause, const QString& path, const QString& detail, qint64 offset)
    : m_cause(cause), m_strFileName(path), m_offset(offset), m_detail(detail)
{
    // Built in the body because Message() reads the members set in the initialiser list.
    m_utf8 = Message().toUtf8();
}

QString CFileException::Message() const
{
    if (m_cause == damaged)
        return FormatStr(60550, m_strFileName, QString::number(m_offset), m_detail);
    // A refusal's detail is already a whole message, so no path is put before it, unlike the
    // general case at the end.
    if (m_cause == refused)
        return m_detail;
    if (m_cause == stopped)
        return FormatStr(60953, m_strFileName);
    if (m_detail.isEmpty())
        return m_strFileName;
    return m_strFileName.isEmpty() ? m_detail : m_strFileName + QStringLiteral(": ") + m_detail;
}

// --- bits -----------------------------------------------------------------------------------------

COXBitBuffer::COXBitBuffer(uint8_t* buffer, int capacity) : m_pOut(buffer), m_nSize(capacity) {}

// The unnamed bool only tells this reading constructor from the writing one.
COXBitBuffer::COXBitBuffer(const uint8_t* buffer, int size, bool) : m_pIn(buffer), m_nSize(size) {}

void COXBitBuffer::Flush()
{
    // A mask of 0x80 means no bit is waiting, so a second Flush adds nothing. The position moves
    // on even when the buffer is full, so the caller can see from it that the output did not fit.
    if (m_mask != 0x80) {
        if (m_nPos < m_nSize)
            m_pOut[m_nPos] = m_byte;
        ++m_nPos;
        m_byte = 0;
        m_mask = 0x80;
    }
}

bool COXBitBuffer::GetBit()
{
    // Past the end the bits read as 0. Expand relies on this: a block that runs out reads as a
    // match at position 0, the end mark, and so its loop ends.
    if (m_nPos >= m_nSize)
        return false;
    const bool bit = (m_pIn[m_nPos] & m_mask) != 0;
    m_mask >>= 1;
    if (m_mask == 0) {
        m_mask = 0x80;
        ++m_nPos;
    }
    return bit;
}

uint32_t COXBitBuffer::GetBits(int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 1) | (GetBit() ? 1u : 0u);
    return v;
}

// --- LZSS -----------------------------------------------------------------------------------------

namespace {
// Wrapping by mask works only while RingSize is a power of two.
constexpr int kRingMask = COXCompressor::RingSize - 1;
}

COXCompressor::COXCompressor()
{
    std::memset(m_ring, 0, sizeof m_ring);
    InitTree();
}

void COXCompressor::InitTree()
{
    // Index 0 means "no node" in all three arrays, so ring position 0 is never in the tree. The
    // tree's top node hangs from Root as its larger child.
    std::memset(m_parent, 0, sizeof m_parent);
    std::memset(m_smaller, 0, sizeof m_smaller);
    std::memset(m_larger, 0, sizeof m_larger);
}

void COXCompressor::SetChildOf(int parent, int oldChild, int newChild)
{
    // A child that is not the larger one is taken to be the smaller one, so oldChild must really
    // hang from parent.
    if (m_larger[parent] == oldChild)
        m_larger[parent] = newChild;
    else
        m_smaller[parent] = newChild;
}

// Inserts the string at pos; returns the longest match (0-17) and its position. Of equal
// matches the one met later (deeper) wins; a full match replaces the older node.
int COXCompressor::AddString(int pos, int& matchPos)
{
    // Position 0 cannot be a node. The result 0 makes the byte there go out as a literal, and
    // matchPos is left alone.
    if (pos == 0)
        return 0;
    m_smaller[pos] = m_larger[pos] = 0;
    int test = m_larger[Root];
    if (test == 0) {
        m_larger[Root] = pos;
        m_parent[pos] = Root;
        return 0;
    }
    int best = 0;
    for (;;) {
        int i = 0;
        while (i < MaxMatch && m_ring[(pos + i) & kRingMask] == m_ring[(test + i) & kRingMask])
            ++i;
        if (i >= best) {
            best = i;
            matchPos = test;
            // With all MaxMatch bytes equal there is no differing byte to choose a branch by, so
            // the new position takes the old node's place. This also keeps equal strings out of
            // the tree.
            if (i == MaxMatch) {
                ReplaceNode(test, pos);
                return best;
            }
        }
        // The reference is to the link itself, so the assignment below hooks the new node straight
        // into its parent. At i the two strings are known to differ.
        int& child = m_ring[(pos + i) & kRingMask] < m_ring[(test + i) & kRingMask] ? m_smaller[test] : m_larger[test];
        if (child == 0) {
            child = pos;
            m_parent[pos] = test;
            return best;
        }
        test = child;
    }
}

void COXCompressor::ContractNode(int oldNode, int newNode)
{
    // Without this test m_parent[0] would be set, and DeleteString would take position 0 for a
    // node.
    if (newNode)
        m_parent[newNode] = m_parent[oldNode];
    SetChildOf(m_parent[oldNode], oldNode, newNode);
    m_parent[oldNode] = 0;
}

void COXCompressor::ReplaceNode(int oldNode, int newNode)
{
    // The new node takes over the parent and both children of the old one. It must already be out
    // of the tree, since its own links are overwritten here.
    const int parent = m_parent[oldNode];
    SetChildOf(parent, oldNode, newNode);
    m_parent[newNode] = parent;
    m_smaller[newNode] = m_smaller[oldNode];
    m_larger[newNode] = m_larger[oldNode];
    if (m_smaller[newNode])
        m_parent[m_smaller[newNode]] = newNode;
    if (m_larger[newNode])
        m_parent[m_larger[newNode]] = newNode;
    m_parent[oldNode] = 0;
}

int COXCompressor::FindNextNode(int node) const
{
    // Goes to the largest string below the node's smaller child, the nearest one before it in
    // order. The node must have a smaller child. The result has no larger child, so deleting it
    // never needs a further replacement.
    int next = m_smaller[node];
    while (m_larger[next])
        next = m_larger[next];
    return next;
}

void COXCompressor::DeleteString(int pos)
{
    // No parent means not in the tree: position 0, a slot not yet used in this block, or a node
    // that a full match replaced.
    if (m_parent[pos] == 0)
        return;
    if (m_larger[pos] == 0)
        ContractNode(pos, m_smaller[pos]);
    else if (m_smaller[pos] == 0)
        ContractNode(pos, m_larger[pos]);
    else {
        const int replacement = FindNextNode(pos);
        // The replacement is taken out first, because that may change the links of pos itself when
        // it is its direct child. ReplaceNode then copies links that are up to date.
        DeleteString(replacement);
        ReplaceNode(pos, replacement);
    }
}

// Packs one block and returns its size, 0 for no input, or -1 when the result does not stay below
// cap. A literal costs 1 + 8 bits, a match 1 + 9 + 4 bits. Two literals take 18 bits against 14,
// so a match pays from two bytes on. For example "aaaa" becomes a literal (9 bits), a match of 3
// at position 1 (14 bits) and the end bit: 24 bits, 3 bytes.
int COXCompressor::Compress(const uint8_t* input, int n, uint8_t* output, int cap)
{
    if (n <= 0)
        return 0;
    COXBitBuffer out(output, cap + 8);
    int lookAhead = qMin(n, int(MaxMatch));
    int next = 0;
    for (; next < lookAhead; ++next)
        m_ring[(1 + next) & kRingMask] = input[next];
    InitTree();
    // The first string has nothing to match and becomes the top node without a search.
    m_larger[Root] = 1;
    m_parent[1] = Root;
    int current = 1;
    int matchLen = 0, matchPos = 0;
    while (lookAhead > 0) {
        // Near the end a match can run on into ring bytes that are not part of the input, so it is
        // cut to what is left. Cut to 1, it goes out as a literal.
        if (matchLen > lookAhead)
            matchLen = lookAhead;
        int replace;
        if (matchLen <= 1) {
            out.PutBit(true);
            out.PutBits(m_ring[current], 8);
            replace = 1;
        } else {
            out.PutBit(false);
            out.PutBits(uint32_t(matchPos), 9);
            out.PutBits(uint32_t(matchLen - 2), 4);
            replace = matchLen;
        }
        // Stops as soon as packing cannot win; FlushBlock then stores the block plain.
        if (out.BytePosition() >= cap)
            return -1;
        for (int i = 0; i < replace; ++i) {
            const int ahead = (current + MaxMatch) & kRingMask;
            // The slot ahead is about to get a new byte. The string that starts there must leave
            // the tree before that, or it would stay sorted under bytes it no longer has.
            DeleteString(ahead);
            if (next < n)
                m_ring[ahead] = input[next++];
            else
                --lookAhead;
            current = (current + 1) & kRingMask;
            // Positions inside a match are inserted too, so later input can match from them. Only
            // the result for the last one counts, as the match for the next round.
            if (lookAhead > 0)
                matchLen = AddString(current, matchPos);
        }
    }
    // Only the flag bit of the end mark is written. The zero padding and the zeros GetBit gives
    // past the end supply its nine position bits.
    out.PutBit(false);
    out.Flush();
    return out.BytePosition() >= cap ? -1 : out.BytePosition();
}

// Undoes Compress by rebuilding the same ring, and returns the bytes produced, or -1 when they
// would exceed cap. The ring is not cleared between blocks, while the write position starts again
// at 1.
int COXCompressor::Expand(const uint8_t* input, int n, uint8_t* output, int cap)
{
    std::memset(output, 0, size_t(cap));
    COXBitBuffer in(input, n, true);
    int ring = 1;
    int produced = 0;
    for (;;) {
        if (in.GetBit()) {
            const uint8_t byte = uint8_t(in.GetBits(8));
            if (produced >= cap)
                return -1;
            output[produced++] = byte;
            m_ring[ring] = byte;
            ring = (ring + 1) & kRingMask;
            continue;
        }
        const int pos = int(in.GetBits(9));
        // Position 0 is never a match: it is the end mark (also another writer's explicit one).
        if (pos == 0)
            return produced;
        // Four bits hold 0 to 15, which stand for lengths 2 to 17.
        const int length = int(in.GetBits(4)) + 2;
        for (int i = 0; i < length; ++i) {
            // Copied byte by byte through the ring because a match may overlap its own output: one
            // that starts a single byte back with length 3 repeats that byte three times. A block
            // copy would read bytes not yet written.
            const uint8_t byte = m_ring[(pos + i) & kRingMask];
            if (produced >= cap)
                return -1;
            output[produced++] = byte;
            m_ring[ring] = byte;
            ring = (ring + 1) & kRingMask;
        }
    }
}

// --- the block file -------------------------------------------------------------------------------

COXCompressedFile::COXCompressedFile(int headerSize) : m_nHeaderSize(qBound(0, headerSize, int(BlockSize))) {}

COXCompressedFile::COXCompressedFile(const QString& path, unsigned flags, int headerSize, const QString& shown)
    : COXCompressedFile(headerSize)
{
    CFileException::Cause cause = CFileException::none;
    // A refusal brings its complete message; for other causes only the reason is passed, since
    // Message() adds the path itself.
    if (!Open(path, flags, &cause, shown))
        throw CFileException(cause, m_sPath, cause == CFileException::refused ? m_sOpenError : m_sOpenReason);
}

COXCompressedFile::~COXCompressedFile()
{
    // Close can throw, and an exception leaving a destructor ends the program, so this only warns.
    // Writers must call Close themselves.
    if (m_bOpen && m_bWrite && (m_nBlockCount > 0 || m_header.size() > 0))
        qWarning("A compressed file was not closed; its last block is lost: %s", qUtf8Printable(m_sPath));
}

void COXCompressedFile::ResetState()
{
    m_nPosition = 0;
    // -1 marks the length as not yet counted; GetUncompressedLength fills it in.
    m_nLength = -1;
    m_nBlockPos = m_nBlockCount = 0;
    m_header.clear();
}

bool COXCompressedFile::Open(const QString& path, unsigned flags, CFileException::Cause* cause, const QString& shown)
{
    // Opening again drops whatever the previous file still had buffered; it does not finish that
    // file.
    if (m_bOpen)
        Abort();
    m_sOpenError.clear();
    m_sOpenReason.clear();
    // One block buffer and one position serve either reading or writing, so both at once is turned
    // down.
    if (flags & modeReadWrite) {
        if (cause)
            *cause = CFileException::accessDenied;
        return false;
    }
    ResetState();
    m_bWrite = (flags & modeWrite) != 0;
    // Messages name the shown path while the file opened is path. PackContainer uses this to write
    // a temporary file but report the container.
    m_sPath = shown.isEmpty() ? path : shown;
    if (!m_bWrite) {
        if (!OpenRegularFile(m_file, path, &m_sOpenError, kMaxFileBytes)) {
            if (cause)
                *cause = CFileException::refused;
            return false;
        }
        m_bOpen = true;
        return true;
    }
    if (!CSafeFile::OpenInPlace(m_file, path, QIODevice::WriteOnly | QIODevice::Truncate, m_sOpenReason)) {
        m_sOpenError = FormatStr(61018, QDir::toNativeSeparators(m_sPath), m_sOpenReason);
        if (cause)
            *cause = CFileException::accessDenied;
        m_bWrite = false;
        return false;
    }
    m_bOpen = true;
    return true;
}

void COXCompressedFile::Damaged(qint64 offset, const QString& what) const
{
    throw CFileException(CFileException::damaged, m_sPath, what, offset);
}

void COXCompressedFile::WriteRaw(const void* data, qint64 n)
{
    if (m_file.write(static_cast<const char*>(data), n) != n)
        throw CFileException(CFileException::generic, m_sPath, m_file.errorString());
}

void COXCompressedFile::Write(const void* buffer, qint64 count)
{
    if (!m_bOpen || !m_bWrite)
        throw CFileException(CFileException::accessDenied, m_sPath, QString());
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // The first m_nHeaderSize bytes are gathered and written as they are, outside the blocks, once
    // they are complete. The buffer stays full afterwards, and its size is what lets later calls
    // skip this loop.
    while (count > 0 && m_header.size() < m_nHeaderSize) {
        m_header.append(char(*p++));
        --count;
        ++m_nPosition;
        if (m_header.size() == m_nHeaderSize)
            WriteRaw(m_header.constData(), m_header.size());
    }
    while (count > 0) {
        const int n = int(qMin<qint64>(count, BlockSize - m_nBlockCount));
        std::memcpy(m_block + m_nBlockCount, p, size_t(n));
        m_nBlockCount += n;
        p += n;
        count -= n;
        m_nPosition += quint64(n);
        // A full block goes out at once, so what Close finds left over is always shorter than
        // BlockSize.
        if (m_nBlockCount == BlockSize) {
            FlushBlock(BlockSize, false);
            m_nBlockCount = 0;
        }
    }
}

void COXCompressedFile::FlushBlock(int count, bool last)
{
    const int packed = m_compressor.Compress(m_block, count, m_packed, BlockSize);
    uint8_t head[4];
    // A block that does not get smaller is stored plain behind its bare byte count. The clear top
    // bit tells the reader so, and the count needs no separate length word.
    if (packed <= 0 || packed >= count) {
        head[0] = uint8_t(count & 0xFF);
        head[1] = uint8_t(count >> 8);
        WriteRaw(head, 2);
        WriteRaw(m_block, count);
        return;
    }
    const bool withLength = last && count < BlockSize;
    // The low 14 bits hold the stored size, 0x8000 marks a packed block and 0x4000 a length word
    // after it. A last block of 4 bytes packed into 3 gives 0xC003 and is written as 03 C0 04 00,
    // low byte first, then the 3 bytes.
    const uint16_t word = uint16_t(packed | 0x8000 | (withLength ? 0x4000 : 0));
    head[0] = uint8_t(word & 0xFF);
    head[1] = uint8_t(word >> 8);
    head[2] = uint8_t(count & 0xFF);
    head[3] = uint8_t(count >> 8);
    WriteRaw(head, withLength ? 4 : 2);
    WriteRaw(m_packed, packed);
}

void COXCompressedFile::Close()
{
    if (!m_bOpen)
        return;
    if (m_bWrite) {
        try {
            // Data that ended inside the header area is still only in m_header, and no block can
            // have been started.
            if (m_header.size() < m_nHeaderSize && !m_header.isEmpty())
                WriteRaw(m_header.constData(), m_header.size());
            else if (m_nBlockCount > 0)
                FlushBlock(m_nBlockCount, true);
            m_nBlockCount = 0;
            m_header.clear();
            // QFile::close does not report a failed write, so buffered data is forced out here
            // where the error can still be thrown.
            if (!m_file.flush())
                throw CFileException(CFileException::generic, m_sPath, m_file.errorString());
        } catch (...) {
            m_file.close();
            // Cleared before the exception goes on, so the destructor does not warn as well and
            // the object can be opened again.
            m_bOpen = m_bWrite = false;
            throw;
        }
    }
    m_file.close();
    m_bOpen = m_bWrite = false;
}

void COXCompressedFile::Abort()
{
    // Drops only what is buffered; blocks already written stay in the file.
    m_nBlockCount = 0;
    m_header.clear();
    m_file.close();
    m_bOpen = m_bWrite = false;
}

// Reads the header of the block at the file's position: false at the clean end of the file;
// else the header word, the bytes the block stores and, with a length word, the length it
// holds (else -1). A header that is cut short or stores more than a block is damage.
bool COXCompressedFile::ReadBlockHeader(qint64 offset, uint16_t& word, int& stored, int& length)
{
    uint8_t head[2];
    const qint64 got = m_file.read(reinterpret_cast<char*>(head), 2);
    // Nothing at all at a block boundary is the regular end of the file; a single byte is a header
    // cut short.
    if (got == 0)
        return false;
    if (got < 0)
        throw CFileException(CFileException::generic, m_sPath, m_file.errorString());
    if (got < 2)
        Damaged(offset, QStringLiteral("the file ends inside a block header"));
    word = uint16_t(head[0] | (head[1] << 8));
    // The two top bits are flags, so 0xC003 stores 3 bytes.
    stored = word & 0x3FFF;
    if (stored > BlockSize)
        Damaged(offset, QStringLiteral("a block holds %1 bytes").arg(stored));
    // Every block holds at least one byte: zero bytes where a block begins are no container
    // (a file of zeros would otherwise read as millions of empty blocks before it is named).
    if (stored == 0)
        Damaged(offset, _str(61057));
    length = -1;
    if (word & 0x4000) {
        uint8_t len[2];
        if (m_file.read(reinterpret_cast<char*>(len), 2) != 2)
            Damaged(offset, QStringLiteral("the file ends inside a block header"));
        length = len[0] | (len[1] << 8);
    }
    return true;
}

bool COXCompressedFile::ReadBlock()
{
    // Each block of a long file (a sparse one of millions of empty blocks too) looks whether
    // the program is to end.
    if (ProgramEndRequested())
        throw CFileException(CFileException::stopped, m_sPath, QString());
    const qint64 offset = m_file.pos();
    uint16_t word = 0;
    int stored = 0, length = -1;
    if (!ReadBlockHeader(offset, word, stored, length))
        return false;
    // Plain bytes go straight to their final place; packed ones wait in m_packed for Expand.
    // ReadBlockHeader has already limited stored to BlockSize.
    uint8_t* body = (word & 0x8000) ? m_packed : m_block;
    if (m_file.read(reinterpret_cast<char*>(body), stored) != stored)
        Damaged(offset, QStringLiteral("the file ends inside a block"));
    int count = stored;
    if (word & 0x8000) {
        count = m_compressor.Expand(m_packed, stored, m_block, BlockSize);
        if (count < 0)
            Damaged(offset, QStringLiteral("a block expands to more than %1 bytes").arg(int(BlockSize)));
    }
    // The length word is a cross-check only: the count comes from the data, and a difference means
    // damage.
    if (length >= 0 && length != count)
        Damaged(offset, QStringLiteral("a block holds %1 bytes instead of %2").arg(count).arg(length));
    m_nBlockCount = count;
    m_nBlockPos = 0;
    return true;
}

// Returns fewer bytes than asked only when the file ends. The header area is served first, then
// the blocks, each expanded when the one before is used up.
qint64 COXCompressedFile::Read(void* buffer, qint64 count)
{
    if (!m_bOpen || m_bWrite)
        throw CFileException(CFileException::accessDenied, m_sPath, QString());
    uint8_t* out = static_cast<uint8_t*>(buffer);
    qint64 done = 0;
    if (m_nPosition < quint64(m_nHeaderSize)) {
        if (m_header.isEmpty() && m_nHeaderSize > 0) {
            m_file.seek(0);
            m_header = m_file.read(m_nHeaderSize);
        }
        while (done < count && m_nPosition < quint64(m_header.size()))
            out[done++] = uint8_t(m_header[int(m_nPosition++)]);
        if (m_nPosition < quint64(m_nHeaderSize))
            return done;   // a header area shorter than its size: the file ends there
    }
    while (done < count) {
        // A block may expand to nothing; then n is 0 and the loop goes on to the next one.
        if (m_nBlockPos >= m_nBlockCount && !ReadBlock())
            break;
        const int n = int(qMin<qint64>(count - done, m_nBlockCount - m_nBlockPos));
        std::memcpy(out + done, m_block + m_nBlockPos, size_t(n));
        m_nBlockPos += n;
        done += n;
        m_nPosition += quint64(n);
    }
    return done;
}

// Adds up the lengths from the block headers without expanding anything, and remembers the sum for
// later calls.
quint64 COXCompressedFile::GetUncompressedLength()
{
    if (!m_bOpen || m_bWrite)
        throw CFileException(CFileException::invalidFile, m_sPath, QString());
    if (m_nLength >= 0)
        return quint64(m_nLength);
    // The walk moves the file position, which must be put back at the end so that Read finds its
    // next block. The block already in memory is not touched.
    const qint64 keep = m_file.pos();
    quint64 total = quint64(m_nHeaderSize);
    m_file.seek(m_nHeaderSize);
    for (;;) {
        const qint64 offset = m_file.pos();
        uint16_t word = 0;
        int stored = 0, length = -1;
        if (!ReadBlockHeader(offset, word, stored, length))
            break;
        // A plain block counts what it stores, a block with a length word that word, any other
        // compressed block a full block.
        const int count = length >= 0 ? length : (word & 0x8000) ? BlockSize : stored;
        // QFile can seek past the end without an error, so the position is also compared with the
        // size.
        if (!m_file.seek(m_file.pos() + stored) || m_file.pos() > m_file.size())
            Damaged(offset, QStringLiteral("the file ends inside a block"));
        total += quint64(count);
    }
    m_file.seek(keep);
    m_nLength = qint64(total);
    return total;
}

// Origin 1 counts from the current position, 2 from the end, anything else from the start. With
// length 100 and position 60, an offset of -10 means 50 from origin 1 and 90 from origin 2. Moving
// forward means reading, and moving back means reading again from the start, so both cost time in
// a long file.
quint64 COXCompressedFile::Seek(qint64 offset, int origin)
{
    if (!m_bOpen || m_bWrite)
        throw CFileException(CFileException::invalidFile, m_sPath, QString());
    qint64 target = offset;
    if (origin == 1)
        target = qint64(m_nPosition) + offset;
    else if (origin == 2) {
        if (offset > 0)
            throw CFileException(CFileException::endOfFile, m_sPath, QString());
        target = qint64(GetUncompressedLength()) + offset;
    }
    if (target < 0)
        throw CFileException(CFileException::badSeek, m_sPath, QString());
    if (quint64(target) < m_nPosition) {
        // Back to the start, then forward by reading.
        const qint64 length = m_nLength;
        // ResetState forgets the length, but the file is the same, so the counted value is kept.
        ResetState();
        m_nLength = length;
        // Without a header area this puts the file at its first block. With one, the next Read
        // goes to offset 0 itself to load it again.
        m_file.seek(m_nHeaderSize);
    }
    uint8_t scratch[BlockSize];
    while (m_nPosition < quint64(target)) {
        const qint64 n = Read(scratch, qMin<qint64>(BlockSize, target - qint64(m_nPosition)));
        // A target past the end is noticed only here, after everything before it was read; the
        // position then stays at the end.
        if (n <= 0)
            throw CFileException(CFileException::endOfFile, m_sPath, QString());
    }
    return m_nPosition;
}

// --- the line file --------------------------------------------------------------------------------

void CCompressedFile::SetKey(const QByteArray& key)
{
    m_key = key;
    // Each key starts from its first byte, so writer and reader must set it before the same line.
    m_nKeyPos = 0;
}

void CCompressedFile::SetKey(const QString& key)
{
    SetKey(CCodec1252::Encode(key));
}

// Exclusive or with the key byte; a result of 0 (the byte equals the key byte) leaves the byte
// as it is, so the step stays its own inverse. It hides nothing from a determined reader.
void CCompressedFile::Scramble(uint8_t* byte)
{
    if (m_key.isEmpty() || !byte)
        return;
    // With key byte 0x41, 0x61 becomes 0x20 and 0x20 becomes 0x61 again, while 0x41 would give 0
    // and stays 0x41.
    const uint8_t mixed = uint8_t(*byte ^ uint8_t(m_key[m_nKeyPos]));
    if (mixed != 0)
        *byte = mixed;
    // The key moves on for an unchanged byte too; otherwise everything after it would be mixed
    // with the wrong key bytes.
    if (++m_nKeyPos >= m_key.size())
        m_nKeyPos = 0;
}

void CCompressedFile::ScrambleBuffer(uint8_t* bytes, qint64 count)
{
    for (qint64 i = 0; i < count; ++i)
        Scramble(bytes + i);
}

void CCompressedFile::WriteString(const QByteArray& bytes)
{
    // Scrambling works in place, and data() detaches the copy, so the caller's bytes stay as they
    // were. No line end is added; it must be part of the text passed in.
    QByteArray copy = bytes;
    ScrambleBuffer(reinterpret_cast<uint8_t*>(copy.data()), copy.size());
    Write(copy.constData(), copy.size());
}

void CCompressedFile::WriteString(const QString& text)
{
    WriteString(CCodec1252::Encode(text));
}

bool CCompressedFile::ReadString(QByteArray& line)
{
    // Zero bytes are let through here, unlike in the QString overload.
    return ReadLine(line, false);
}

bool CCompressedFile::ReadLine(QByteArray& line, bool refuseZeros)
{
    ++m_nLines;
    line.clear();
    // The first line tells wide text by its first bytes (all WideTextBits looks at): it is judged
    // as soon as they are there, so that a zero byte of any other text is refused where it is
    // met, not after a line of gigabytes.
    const auto examine = [&](qsizetype from, bool whole) {
        // Remembered first, because FirstLine clears the flag and the check below must still know
        // that this call judged the line.
        const bool judging = m_bFirstLine;
        if (judging && (whole || line.size() >= CCodec1252::kWideTextProbe))
            FirstLine(line);
        // Until the first line is judged its zeros may belong to wide text, and in wide text they
        // are normal.
        if (!refuseZeros || m_bFirstLine || m_nWideBits)
            return;
        // On judging, the whole line so far is searched, as its earlier pieces were passed over;
        // after that only the newly added piece is.
        const QByteArrayView fresh = judging ? QByteArrayView(line) : QByteArrayView(line).sliced(from);
        if (fresh.contains('\0'))
            throw CFileException(CFileException::refused, GetFilePath(),
                                 CCodec1252::ZeroByteRefusal(GetFilePath(), line, m_nLines));
    };
    bool any = false;
    for (;;) {
        if (m_nLinePos >= m_nLineCount) {
            m_nLineCount = int(Read(m_line, BlockSize));
            m_nLinePos = 0;
            if (m_nLineCount <= 0) {
                m_nLineCount = 0;
                // A last line without a line end still counts as a line, and a first line shorter
                // than the probe is judged here at the latest.
                if (any)
                    examine(line.size(), true);
                return any;
            }
        }
        // Raw bytes are unscrambled only as they are examined: a key set between two lines
        // applies from the next line on.
        const int start = m_nLinePos;
        bool ended = false;
        while (m_nLinePos < m_nLineCount && !ended) {
            uint8_t* byte = m_line + m_nLinePos++;
            Scramble(byte);
            // Tested after unscrambling, because line ends are scrambled with the rest.
            ended = *byte == '\n';
        }
        const qsizetype from = line.size();
        // The line end is left out; a carriage return before it stays in the line.
        line.append(reinterpret_cast<const char*>(m_line + start), m_nLinePos - start - (ended ? 1 : 0));
        any = true;
        examine(from, ended);
        if (ended)
            return true;
    }
}

void CCompressedFile::FirstLine(const QByteArray& line)
{
    if (!m_bFirstLine)
        return;
    m_bFirstLine = false;
    m_nWideBits = CCodec1252::WideTextBits(line);
}

bool CCompressedFile::ReadString(QString& line)
{
    QByteArray bytes;
    const bool ok = ReadLine(bytes, true);
    // Also done when no line was left, so line is then empty rather than holding the previous
    // text.
    line = CCodec1252::Decode(bytes);
    m_nDropped += DropControlCharacters(line);
    return ok;
}

// --- packing and unpacking text files -------------------------------------------------------------

bool PackContainer(const QString& textPath, const QString& containerPath, const QByteArray& key, int plainLines, QString* error)
{
    QFile in(textPath);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = textPath + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QByteArray text = in.readAll();
    CSafeFile staged(containerPath);
    try {
        QString why;
        if (!staged.Open(why))
            throw CFileException(CFileException::accessDenied, containerPath, why);
        CCompressedFile out(staged.TempPath(), COXCompressedFile::modeCreate | COXCompressedFile::modeWrite, 0, containerPath);
        int line = 0;
        int start = 0;
        while (start < text.size()) {
            // Lines count from 0, so the first plainLines lines stay readable; with 0 the key
            // applies from the first line.
            if (line == plainLines)
                out.SetKey(key);
            int end = text.indexOf('\n', start);
            // The line keeps its end: "ab\ncd" is written as "ab\n" and "cd".
            end = end < 0 ? text.size() : end + 1;
            out.WriteString(text.mid(start, end - start));
            start = end;
            ++line;
        }
        // Writes the last block and closes the file, so it must come before Commit. If it throws,
        // Commit is not reached.
        out.Close();
        if (!staged.Commit(why))
            throw CFileException(CFileException::accessDenied, containerPath, why);
    } catch (const CFileException& e) {
        if (error)
            *error = e.Message();
        return false;
    }
    return true;
}

bool UnpackContainer(const QString& containerPath, const QString& textPath, const QByteArray& key, int plainLines, QString* error)
{
    QByteArray text;
    try {
        CCompressedFile in(containerPath, COXCompressedFile::modeRead);
        QByteArray line;
        for (int n = 0;; ++n) {
            // Must use the same plainLines as the packing. Setting the key here works although the
            // next lines may already be buffered, since ReadLine unscrambles them only when it
            // reaches them.
            if (n == plainLines)
                in.SetKey(key);
            if (!in.ReadString(line))
                break;
            // Each line gets a line end, so "ab\ncd" comes back as "ab\ncd\n".
            text += line + '\n';
        }
    } catch (const CFileException& e) {
        if (error)
            *error = e.Message();
        return false;
    }
    QString why;
    // Reached only when the whole container was read, so a damaged one leaves the text file as it
    // was.
    if (!CSafeFile::WriteWhole(textPath, text, why)) {
        if (error)
            *error = textPath + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}
