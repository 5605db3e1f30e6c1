// Windows-1252, the encoding of every text file the system shares with Windows installations.
// Decoding maps all 256 bytes (the five unassigned ones to the control code points of the
// same number), so any byte sequence survives Decode followed by Encode.
#pragma once
#include <QByteArray>
#include <QString>

class QIODevice;

class CCodec1252 {
public:
    static QString Decode(const QByteArray& bytes);
    // Characters outside the set become '?'; their number is added to *replaced so callers can warn.
    static QByteArray Encode(const QString& text, int* replaced = nullptr);
    // One character; '?' and *ok = false when it has no byte.
    static char EncodeChar(QChar c, bool* ok = nullptr);

    // A text file from either world: one with a UTF-8 byte order mark, or valid UTF-8 that holds
    // more than ASCII, reads as UTF-8 (without the mark); anything else as Windows-1252.
    // *utf8 tells which.
    static QString DecodeText(const QByteArray& bytes, bool* utf8 = nullptr);
    // Bytes of wide text, which no text file of this program is: 32 for UTF-32 with its byte order
    // mark (FF FE 00 00 or 00 00 FE FF), 16 for UTF-16 (a mark, FF FE or FE FF, or zero bytes in
    // every other position, as Latin text in UTF-16 without a mark has them: of the first 4,096
    // bytes, at least half of the odd or of the even positions hold 0 and hardly any of the
    // others), 0 otherwise. Windows-1252 and UTF-8 text never hold a zero byte, so the readers
    // refuse such a file with its name, in the words of WideTextWords, instead of reading its
    // zeros as characters; UTF-32 without a mark is refused at its first zero byte
    // (ZeroByteRefusal), whose words name both encodings.
    static int WideTextBits(const QByteArray& bytes);
    // "The text is stored as UTF-16 (UTF-32), which this program does not read."
    static QString WideTextWords(int bits);
    // How many of the first bytes WideTextBits looks at.
    static constexpr qsizetype kWideTextProbe = 4096;
    // Every reader of a text file takes its bytes through here first. Windows-1252 and UTF-8 text
    // never hold a zero byte; UTF-16 and UTF-32 text do (a Latin letter is its byte and one to
    // three zeros), and text of one encoding with lines of another does too. Decoded as this
    // program's text, such bytes would be stored with their zeros dropped and the rest garbled:
    // the file is refused instead. The refusal (61010) names the file and the line of the first
    // zero byte, counted by line feeds from firstLine; "" when the bytes hold none.
    static QString ZeroByteRefusal(const QString& path, const QByteArray& bytes, int firstLine = 1);
    // A whole text file decoded so, CR LF read as LF. False when it cannot be read (a folder too),
    // with the reason naming the file in *why (OpenRegularFile's, or the read's).
    static bool ReadText(const QString& path, QString& text, QString* why = nullptr);
};

// Reads a Windows-1252 text line by line; a line ends at LF or CR LF (the end is not returned).
class CTextLineReader {
public:
    explicit CTextLineReader(QIODevice* dev);
    // False at the end of the device, when no further line exists.
    bool ReadLine(QString& line);

private:
    QIODevice* m_pDev;
};
