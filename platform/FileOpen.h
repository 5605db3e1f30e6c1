// Files a user names (on the command line, in a file chooser, in the settings), opened to be read.
//
// Only a regular file is read: a named pipe would wait for a writer for ever, a device such as
// /dev/zero never end, a folder hold nothing. Such a name is refused at once, without waiting,
// and so is a file larger than its format can hold; each refusal names the file.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

// The most a file read whole into memory may hold (2^31 − 1 bytes): settings, language files,
// import sources and the like. Longer ones are refused before a byte is read.
constexpr qint64 kMaxWholeFileBytes = 0x7FFFFFFF;

// Opens `path` read-only into `file` (which then has no file name of its own: keep the path).
// False, with the refusal naming the file in *why: it cannot be opened (60500 with the system's
// reason; 61164 for a link loop), it is no regular file (61008, also a socket), or it is longer
// than maxBytes (61009; -1 no limit).
bool OpenRegularFile(QFile& file, const QString& path, QString* why, qint64 maxBytes = kMaxWholeFileBytes);

// The rest of an open file read whole, in pieces: after each, poll(bytes read, the file's size)
// is asked, and true from it stops the reading (false; the bytes are dropped). Without a poll the
// file is read at once.
bool ReadWhole(QFile& file, QByteArray& bytes, const std::function<bool(qint64 done, qint64 size)>& poll);

// The same judgement for a file that another reader opens by its name (the database engine),
// without opening it: false, with the refusal in *why, when `path` (a link followed) is missing
// (60500), no regular file (61008) or longer than maxBytes (61009; -1 no limit).
bool CheckRegularFile(const QString& path, QString* why, qint64 maxBytes = kMaxWholeFileBytes);

// True when something stands under the name, a link not followed: a link to nothing or a link
// loop stands there as much as a file does. A reader that takes a missing file for an empty one
// names what stands there but cannot be read.
bool NamePresent(const QString& path);

// A name as the system handed it over (a command-line argument): UTF-8, as file names are here.
// Bytes that are no UTF-8 would name another file once decoded; they are shown as \xNN, and
// *valid tells that the name cannot be used.
QString DecodeFileName(const QByteArray& bytes, bool* valid);
