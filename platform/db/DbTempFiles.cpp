// The engine's temporary files through a VFS of ours: SQLite's own for every named file, our
// unlinked files for its temporary ones, closed on a thread of their own when they are large.
#include "platform/db/DbTempFiles.h"
#include "platform/db/DbEngineOpen.h"
#include "platform/db/DbStatementWatch.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file above this size is closed on a thread of its own (freeing it takes the kernel time).
constexpr sqlite3_int64 kCloseAsideBytes = 4 * 1024 * 1024;

// Registers a default SQLite VFS that serves unnamed delete-on-close temporary files itself and
// forwards other opens and the remaining VFS calls to the previous default. Open decides for each
// file: a temporary one gets an unlinked descriptor and kTempMethods, so its later reads, writes
// and close reach the Temp functions, while any other keeps the parent's methods. The struct is
// laid over memory that SQLite allocates, so base must stay the first member and szOsFile must
// cover the whole struct. g_pParent and g_vfs are filled once, before registration, and the
// functions here rely on that.
struct CTempFile {
    sqlite3_file base;
    int fd;
    bool watched;   // a sort's or a temporary journal's file: a stopped statement stops writing it
};

sqlite3_vfs* g_pParent = nullptr;
sqlite3_vfs g_vfs;

CTempFile* Of(sqlite3_file* f)
{
    return reinterpret_cast<CTempFile*>(f);
}

// The folder SQLite would choose: its temp directory, SQLITE_TMPDIR, TMPDIR, then the usual ones.
const char* TempFolder()
{
    const char* candidates[] = {sqlite3_temp_directory, std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"),
                                "/var/tmp", "/usr/tmp", "/tmp", "."};
    for (const char* dir : candidates) {
        struct stat st;
        // Unset and empty candidates are skipped. Creating a file needs both write and search
        // permission on the folder, so both are asked for.
        if (dir && *dir && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0)
            return dir;
    }
    return ".";
}

int OpenUnlinked()
{
    const char* dir = TempFolder();
#ifdef O_TMPFILE
    // O_TMPFILE makes a file that never has a name, so nothing stays behind if the process dies.
    // Where the kernel or the file system refuses it, the named attempt below takes over.
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // mkostemp writes the chosen name over the six X's, so the template must be a writable buffer.
    // The name is unlinked at once; the open descriptor keeps the file alive until it is closed.
    std::string name = std::string(dir) + "/etilqs_XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

int TempClose(sqlite3_file* f)
{
    const int fd = Of(f)->fd;
    // Cleared before the close, so a second call finds -1 and cannot close a descriptor number
    // that the process has since given to another file.
    Of(f)->fd = -1;
    if (fd < 0)
        return SQLITE_OK;
    struct stat st;
    // Strictly above the limit: a file of 4194304 bytes is closed right here, one byte more goes
    // to a thread. The lambda copies the number alone, because SQLite may free the memory behind
    // `f` as soon as this returns.
    if (::fstat(fd, &st) == 0 && st.st_size > kCloseAsideBytes) {
        try {
            std::thread([fd] { ::close(fd); }).detach();
            return SQLITE_OK;
        } catch (const std::system_error&) {
            // No thread to be had: closed here.
        }
    }
    ::close(fd);
    return SQLITE_OK;
}

int TempRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    auto* out = static_cast<char*>(buffer);
    int got = 0;
    // pread may deliver less than was asked, so each round goes on from `got`; a call broken by a
    // signal is repeated, and 0 means the end of the file.
    while (got < amount) {
        const ssize_t n = ::pread(Of(f)->fd, out + got, size_t(amount - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SQLITE_IOERR_READ;
        if (n == 0)
            break;
        got += int(n);
    }
    if (got < amount) {
        // SQLite expects the missing tail of a short read to be zeroed: with 4096 bytes asked and
        // 1000 present, bytes 1000 to 4095 become 0.
        std::memset(out + got, 0, size_t(amount - got));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int TempWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Asked before a byte is written, so a stopped statement gets SQLITE_INTERRUPT as the result
    // of this write and the file stays as it was.
    if (Of(f)->watched)
        if (CDbStatementWatch* watch = DbCurrentStatementWatch(); watch && watch->Stop())
            return SQLITE_INTERRUPT;
    const auto* in = static_cast<const char*>(buffer);
    int put = 0;
    while (put < amount) {
        const ssize_t n = ::pwrite(Of(f)->fd, in + put, size_t(amount - put), off_t(offset + put));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A pwrite that returns 0 sets no errno, so it counts as a full disk. An exhausted
            // quota is reported to SQLite as full too; the file has no name to note, so its folder
            // is noted instead.
            const int error = n < 0 ? errno : ENOSPC;
            DbNoteRefusedWrite(QFile::decodeName(TempFolder()), error, true);
            return error == ENOSPC || error == EDQUOT ? SQLITE_FULL : SQLITE_IOERR_WRITE;
        }
        put += int(n);
    }
    return SQLITE_OK;
}

int TempTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return ::ftruncate(Of(f)->fd, off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int TempSync(sqlite3_file*, int)
{
    return SQLITE_OK;   // a temporary file need not outlive the process
}

int TempFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    struct stat st;
    if (::fstat(Of(f)->fd, &st) != 0)
        return SQLITE_IOERR_FSTAT;
    *size = st.st_size;
    return SQLITE_OK;
}

// Nobody else sees the file: no locks.
int TempLock(sqlite3_file*, int)
{
    return SQLITE_OK;
}

int TempCheckReservedLock(sqlite3_file*, int* reserved)
{
    *reserved = 0;
    return SQLITE_OK;
}

int TempFileControl(sqlite3_file*, int, void*)
{
    // Tells SQLite that no control request is handled here, so it falls back to its default for
    // each.
    return SQLITE_NOTFOUND;
}

int TempSectorSize(sqlite3_file*)
{
    return 4096;
}

int TempDeviceCharacteristics(sqlite3_file*)
{
    return 0;
}

// Version 1 keeps SQLite away from the shared-memory and mapping slots, which is why they may be
// null. TempLock fills both the lock and the unlock slot.
const sqlite3_io_methods kTempMethods = {
    1, TempClose, TempRead, TempWrite, TempTruncate, TempSync, TempFileSize, TempLock, TempLock,
    TempCheckReservedLock, TempFileControl, TempSectorSize, TempDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    const int temporary = SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_TEMP_DB;
    // All three conditions must hold for a file to be served here. The parent is handed its own
    // pointer, not ours, since it may read its private data through it.
    if (name || !(flags & SQLITE_OPEN_DELETEONCLOSE) || !(flags & temporary))
        return g_pParent->xOpen(g_pParent, name, file, flags, outFlags);
    // SQLite calls xClose even after a failed open if the methods are set, so they stay null until
    // the descriptor is in place.
    file->pMethods = nullptr;
    const int fd = OpenUnlinked();
    if (fd < 0)
        return SQLITE_CANTOPEN;
    CTempFile* t = Of(file);
    t->fd = fd;
    // SQLite opens the spill files of its sorter with the temporary journal flag as well, so this
    // one flag covers both uses.
    t->watched = (flags & SQLITE_OPEN_TEMP_JOURNAL) != 0;
    t->base.pMethods = &kTempMethods;
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

// Everything else is SQLite's own VFS, called as itself.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_pParent->xDelete(g_pParent, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_pParent->xAccess(g_pParent, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return g_pParent->xFullPathname(g_pParent, name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return g_pParent->xDlOpen(g_pParent, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_pParent->xDlError(g_pParent, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return g_pParent->xDlSym(g_pParent, h, sym); }
void DlClose(sqlite3_vfs*, void* h) { g_pParent->xDlClose(g_pParent, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_pParent->xRandomness(g_pParent, n, out); }
int Sleep(sqlite3_vfs*, int us) { return g_pParent->xSleep(g_pParent, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return g_pParent->xCurrentTime(g_pParent, t); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_pParent->xGetLastError(g_pParent, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return g_pParent->xCurrentTimeInt64(g_pParent, t); }
int SetSystemCall(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr p) { return g_pParent->xSetSystemCall(g_pParent, name, p); }
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* name) { return g_pParent->xGetSystemCall(g_pParent, name); }
const char* NextSystemCall(sqlite3_vfs*, const char* name) { return g_pParent->xNextSystemCall(g_pParent, name); }

} // namespace

void DbInstallTempFiles()
{
    DbInstallEngineOpen();
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* parent = sqlite3_vfs_find(nullptr);
        if (!parent || parent->iVersion < 3)
            return;   // an engine without the calls of version 3 keeps its own files
        // Set before registration: from then on another thread may open a file through this VFS,
        // and every forwarded call follows this pointer.
        g_pParent = parent;
        g_vfs = sqlite3_vfs{};
        g_vfs.iVersion = 3;
        // SQLite allocates this much for a file before Open decides who serves it, so the larger
        // need wins: a parent's 120 bytes against 16 for CTempFile give 120.
        g_vfs.szOsFile = parent->szOsFile > int(sizeof(CTempFile)) ? parent->szOsFile : int(sizeof(CTempFile));
        g_vfs.mxPathname = parent->mxPathname;
        g_vfs.zName = "kestrin";
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        g_vfs.xSetSystemCall = SetSystemCall;
        g_vfs.xGetSystemCall = GetSystemCall;
        g_vfs.xNextSystemCall = NextSystemCall;
        // Comes last, when all pointers are filled. The 1 makes it the default for connections
        // that name no VFS; SQLite keeps the pointer, so g_vfs must live as long as the process.
        sqlite3_vfs_register(&g_vfs, 1);
    });
}
