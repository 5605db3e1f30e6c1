// The compressed block container of update and job data files, and the line file on top of it.
//
// A container is a header area (0 bytes in every file of the system) followed by blocks of at
// most 1024 uncompressed bytes, each stored LZSS-compressed or plain, whichever is shorter:
//   header word (LE): bits 0-13 stored size S (<= 1024), bit 14 a length word follows,
//                     bit 15 the body is compressed
//   length word (LE): only with bit 14: the block's uncompressed size
//   body: S bytes
// The writer fills every block to 1024 bytes except the last; only a compressed last block
// shorter than 1024 bytes carries bit 14 and a length word. docs/exchange.md has the bit
// stream. No library reads this format, so it is written out here.
//
// Damage is an error, never a quiet end: a file that ends inside a block, a stored size above
// 1024, a body that expands past 1024 bytes or to another size than its length word all throw
// CFileException (cause damaged, 60550 with the offset of the block). Only a file that ends
// exactly at a block boundary has ended.
//
// Only a regular file is read, of at most kMaxFileBytes: the format counts its positions in 32
// bits with a sign (a seek's offset), so a larger file is none of its files and is refused at once
// instead of read to its end. Reading stops when the program is asked to end (cause stopped).
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include "platform/SafeFile.h"
#include <cstdint>
#include <exception>
#include <memory>

// A file error of the container with its cause; Message() is the text a caller shows.
class CFileException : public std::exception {
public:
    // refused: the file is not read, and the detail is the whole refusal naming it; stopped: the
    // program was asked to end while the file was read (ProgramEndRequested).
    enum Cause { none, generic, fileNotFound, accessDenied, badSeek, endOfFile, invalidFile, damaged, refused, stopped };
    CFileException(Cause cause, const QString& path, const QString& detail, qint64 offset = -1);
    const char* what() const noexcept override { return m_utf8.constData(); }
    Cause m_cause;
    QString m_strFileName;
    qint64 m_offset;   // damaged: the offset of the block that is damaged
    QString m_detail;
    QString Message() const;

private:
    QByteArray m_utf8;
};

// Bits into a byte buffer and back, most significant bit first.
class COXBitBuffer {
public:
    // A writer over `capacity` bytes at `buffer`; bits past the capacity are dropped.
    COXBitBuffer(uint8_t* buffer, int capacity);
    // A reader over `size` bytes; bits past the end read as 0.
    COXBitBuffer(const uint8_t* buffer, int size, bool reader);

    // Inline: the compressor writes every bit of a 10 MB text through them.
    void PutBit(bool bit)
    {
        if (bit)
            m_byte |= m_mask;
        m_mask >>= 1;
        if (m_mask == 0) {
            if (m_nPos < m_nSize)
                m_pOut[m_nPos] = m_byte;
            ++m_nPos;
            m_byte = 0;
            m_mask = 0x80;
        }
    }
    void PutBits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            PutBit(((value >> i) & 1u) != 0);
    }
    void Flush();   // completes a partly filled byte with 0 bits
    bool GetBit();
    uint32_t GetBits(int n);
    int BytePosition() const { return m_nPos; }   // bytes written / bytes fully consumed

private:
    uint8_t* m_pOut = nullptr;
    const uint8_t* m_pIn = nullptr;
    int m_nSize = 0;
    int m_nPos = 0;
    uint8_t m_mask = 0x80;
    uint8_t m_byte = 0;
};

// LZSS of one block: a 512-byte ring, matches of 2 to 17 bytes found through a binary tree.
class COXCompressor {
public:
    enum : int { RingSize = 512, MaxMatch = 17, Root = RingSize };
    COXCompressor();
    // Compresses n bytes; the compressed length, 0 for n = 0, -1 when it reaches cap bytes.
    // `output` has room for cap + 8 bytes.
    int Compress(const uint8_t* input, int n, uint8_t* output, int cap);
    // Expands a body into output (zeroed over cap bytes first); the bytes produced, -1 when they
    // would pass cap. A match whose position is 0 ends the body.
    int Expand(const uint8_t* input, int n, uint8_t* output, int cap);

private:
    void InitTree();
    int AddString(int pos, int& matchPos);
    void DeleteString(int pos);
    void ContractNode(int oldNode, int newNode);
    void ReplaceNode(int oldNode, int newNode);
    int FindNextNode(int node) const;
    void SetChildOf(int parent, int oldChild, int newChild);

    uint8_t m_ring[RingSize];
    int m_parent[RingSize + 1];
    int m_smaller[RingSize + 1];
    int m_larger[RingSize + 1];
};

// The block file: compresses what is written and expands what is read.
class COXCompressedFile {
public:
    enum OpenFlags : unsigned { modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002, modeCreate = 0x1000,
                                typeBinary = 0x8000 };
    enum : int { BlockSize = 1024 };
    static constexpr qint64 kMaxFileBytes = 0x7FFFFFFF;

    explicit COXCompressedFile(int headerSize = 0);
    // Also opens; throws CFileException when the open fails. shown: the name errors give, when
    // it is not path (the target a temporary file of CSafeFile is written for).
    COXCompressedFile(const QString& path, unsigned flags, int headerSize = 0, const QString& shown = QString());
    virtual ~COXCompressedFile();
    COXCompressedFile(const COXCompressedFile&) = delete;
    COXCompressedFile& operator=(const COXCompressedFile&) = delete;

    // Read or write (create); modeReadWrite is refused (cause accessDenied). A file to read that
    // cannot be opened, is no regular file or is too long is refused (cause refused); a file to
    // write is written only where it is a regular file or nothing is yet (cause accessDenied).
    // shown: as for the constructor.
    bool Open(const QString& path, unsigned flags, CFileException::Cause* cause = nullptr, const QString& shown = QString());
    // Why the last Open failed, naming the file.
    QString OpenError() const { return m_sOpenError; }
    bool IsOpen() const { return m_bOpen; }
    // The uncompressed bytes that follow; fewer than count only at the end of the file.
    qint64 Read(void* buffer, qint64 count);
    void Write(const void* buffer, qint64 count);
    // Writes the pending block (marked last) and closes.
    void Close();
    // Closes without writing the pending block.
    void Abort();
    quint64 GetPosition() const { return m_nPosition; }
    // Reading only: moves to an uncompressed position (origin 0 start, 1 current, 2 end).
    quint64 Seek(qint64 offset, int origin);
    // Reading only: the total uncompressed length, from the block headers.
    quint64 GetUncompressedLength();
    QString GetFilePath() const { return m_sPath; }
    void SetFilePath(const QString& path)
    {
        m_sPath = path;
        m_file.setFileName(path);
    }

private:
    void WriteRaw(const void* data, qint64 n);
    void FlushBlock(int count, bool last);
    bool ReadBlock();   // false at the clean end of the file
    bool ReadBlockHeader(qint64 offset, uint16_t& word, int& stored, int& length);
    void ResetState();
    [[noreturn]] void Damaged(qint64 offset, const QString& what) const;

    CWriteThroughFile m_file;     // a write the disk takes in part ends with the system's reason
    QString m_sPath;              // the file's name (a file opened to read has none in m_file)
    QString m_sOpenError;
    QString m_sOpenReason;        // the system's reason alone (a file to write)
    bool m_bOpen = false;
    bool m_bWrite = false;
    int m_nHeaderSize = 0;
    QByteArray m_header;          // header area (written or read)
    COXCompressor m_compressor;
    quint64 m_nPosition = 0;      // uncompressed position, header included
    qint64 m_nLength = -1;        // total uncompressed length once known
    uint8_t m_block[BlockSize];
    uint8_t m_packed[BlockSize + 16];
    int m_nBlockPos = 0;          // position inside the current block
    int m_nBlockCount = 0;        // bytes the current block holds
};

// The line file: lines ended by a line feed, optionally scrambled with a key.
class CCompressedFile : public COXCompressedFile {
public:
    explicit CCompressedFile(int headerSize = 0) : COXCompressedFile(headerSize) {}
    CCompressedFile(const QString& path, unsigned flags, int headerSize = 0, const QString& shown = QString())
        : COXCompressedFile(path, flags, headerSize, shown) {}

    // Writes the bytes (scrambled with the key); adds no line end.
    void WriteString(const QByteArray& bytes);
    // The same for a text in Windows-1252 (characters outside it become '?': callers check first).
    void WriteString(const QString& text);
    // The next line without its line feed; a last line without one is delivered too. False
    // when no byte is left.
    bool ReadString(QByteArray& line);
    // The same decoded from Windows-1252, without the control characters a line of text may not
    // hold (C1 and the like, see DropControlCharacters); they are counted. A line that holds a
    // zero byte throws (cause refused, 61010 with the file and the line) as soon as the zero is
    // read: the file is text of another encoding. A file whose first line is wide text is left
    // to the caller (WideTextBits).
    bool ReadString(QString& line);
    int DroppedControls() const { return m_nDropped; }
    // The first line read is UTF-16 or UTF-32 text (16 or 32, CCodec1252::WideTextBits; 0 for
    // neither): the file is none of the files this line file holds, whose text is Windows-1252,
    // and its zeros must not be read away.
    int WideTextBits() const { return m_nWideBits; }
    // Sets the key (Windows-1252 bytes) and restarts at its first byte; empty switches it off.
    void SetKey(const QByteArray& key);
    void SetKey(const QString& key);
    void Scramble(uint8_t* byte);
    void ScrambleBuffer(uint8_t* bytes, qint64 count);

private:
    // One line; with refuseZeros a zero byte throws where it is met (61010), unless the first
    // line is wide text.
    bool ReadLine(QByteArray& line, bool refuseZeros);
    void FirstLine(const QByteArray& line);   // looks at the file's first line once
    QByteArray m_key;
    int m_nKeyPos = 0;
    uint8_t m_line[BlockSize];
    int m_nLineCount = 0;   // raw bytes held
    int m_nLinePos = 0;     // next raw byte to examine
    int m_nDropped = 0;     // control characters left out of the lines read
    int m_nLines = 0;       // lines read
    bool m_bFirstLine = true;
    int m_nWideBits = 0;
};

// The administrator's look into a container (kdbtool container pack/unpack): a text file packed
// into a container, scrambled with key from line plainLines + 1 on (the first lines of a
// scrambled job data file stay plain), and back. False with the reason in *error.
bool PackContainer(const QString& textPath, const QString& containerPath, const QByteArray& key, int plainLines, QString* error);
bool UnpackContainer(const QString& containerPath, const QString& textPath, const QByteArray& key, int plainLines, QString* error);
