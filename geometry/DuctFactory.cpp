// The production run: start, finish, cancel and clean, checkpoints, registered files, plates
// and stock bookings, the summary.
#include "geometry/DuctFactory.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "jobs/UniqueIDs.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"
#include "geometry/ShapeList.h"
#include "jobs/JobsDatabase.h"
#include "jobs/JobsSets.h"
#include "jobs/OrderInfo.h"
#include "jobs/ProductionSets.h"
#include "platform/Language.h"
#include "platform/RunProgram.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/db/DbConnection.h"
#include "platform/db/DbLockWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char* const kRunTables[] = {"Parts_Data", "Frames_Data", "Plates_Data", "Cutout_Data", "Accessory_Data"};

// The first row of an order, the one stored first: the row that carries its Info and Completed.
const QString kFirstOrderRow = QStringLiteral("rowid = (SELECT MIN(rowid) FROM Orders WHERE OrderNumber = ?)");

// The runs this workstation started and has not finished yet, section "Unfinished Runs" of the
// user's settings, which the user can always write (the machine settings are often read-only for
// ordinary users): key the shop number, value "<process id>,<1 when the run drew the number>,
// <host>". Where the user's settings cannot be written, the run keeps the same value in a file
// of the data folder it writes its cutting files into, ".unfinished-<shop number>"; where that
// fails too, in the machine settings, which held the section before. The clean reads all three.
const QString kUnfinishedRuns = QStringLiteral("Unfinished Runs");
const QString kRunRecordPrefix = QStringLiteral(".unfinished-");

QString ThisHost()
{
    return QSysInfo::machineHostName();
}


// The data folder with '/' separators and no trailing one; "" when the setting is empty.
QString DataFolder()
{
    QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path")).trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// The record file of a run in the data folder.
QString RunRecordPath(const QString& folder, const QString& key)
{
    return folder + QLatin1Char('/') + kRunRecordPrefix + key;
}

// A record of an unfinished run as MarkUnfinished writes it, under the key of its shop number.
struct KRunRecord {
    int shopNo = 0;
    qint64 pid = 0;
    bool drew = false;
    QString host;
};

// 1 to 9999999999 in digits, without a leading zero or anything else.
bool IsDecimal(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,9}$"));
    return number.match(text).hasMatch();
}

bool ParseShopKey(const QString& key, int& shopNo)
{
    const qint64 n = IsDecimal(key) ? key.toLongLong() : 0;
    if (n <= 0 || n > std::numeric_limits<int>::max())
        return false;
    shopNo = int(n);
    return true;
}

// Only what the program writes is a record: the key a shop number in digits without a leading
// zero (1 to 2^31 - 1), the value "<process id>,<1 when the run drew its number, else 0>,<host>".
// Earlier versions wrote the first two alone into the machine settings (`hostless`: the
// machine's own). Anything else (a user's file ".unfinished-notes", a copy ".unfinished-17.Ab12Cd",
// an empty file) is no record and is never acted on.
bool ParseRunRecord(const QString& key, const QString& value, bool hostless, KRunRecord& record)
{
    int shopNo = 0;
    if (!ParseShopKey(key, shopNo))
        return false;
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 3 && !(hostless && parts.size() == 2))
        return false;
    if (!IsDecimal(parts[0]) || (parts[1] != QLatin1String("0") && parts[1] != QLatin1String("1")))
        return false;
    record.shopNo = shopNo;
    record.pid = parts[0].toLongLong();
    record.drew = parts[1] == QLatin1String("1");
    record.host = parts.size() == 3 ? parts[2] : ThisHost();
    return true;
}

// The text of a record file of the data folder and its identity, read without waiting: only a
// regular file, not a link, of at most a record's length. False for anything else.
bool ReadRunRecordFile(const QString& path, QString& text, struct stat& identity)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    QByteArray bytes;
    const qint64 kMostBytes = 1024;
    if (::fstat(fd, &identity) == 0 && S_ISREG(identity.st_mode) && identity.st_size <= kMostBytes) {
        bytes.resize(kMostBytes + 1);
        qint64 got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    } else {
        bytes.clear();
        identity.st_mode = 0;
    }
    ::close(fd);
    if (!S_ISREG(identity.st_mode) || bytes.size() > kMostBytes)
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

// Removes the record file judged, and only that file: one put under its name since is left.
bool RemoveRunRecordFile(const QString& path, const struct stat& judged)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat now;
    if (::lstat(name.constData(), &now) != 0 || now.st_dev != judged.st_dev || now.st_ino != judged.st_ino)
        return false;
    return ::unlink(name.constData()) == 0;
}

bool WriteRunRecord(const QString& folder, const QString& key, const QString& value)
{
    if (folder.isEmpty())
        return false;
    QString error;
    return CSafeFile::WriteWhole(RunRecordPath(folder, key), value.toUtf8(), error);
}

// Records an unfinished run where it can: the user's settings, the data folder, the machine
// settings; false when none takes it. The record is on the disk before the run makes a file.
bool RecordUnfinished(const QString& key, const QString& value)
{
    return (WriteProfileString(kUnfinishedRuns, key, value) && FlushSettings()) || WriteRunRecord(DataFolder(), key, value)
           || WriteMachineString(kUnfinishedRuns, key, value);
}

void BookStock(CPlatesSet& stock, int materialId, double thickness, int delta, const QSize& size)
{
    stock.SelectPlates(materialId, thickness, delta > 0);
    stock.AddToStock(size.width(), size.height(), delta);
}

} // namespace

std::function<int(const QString&, intptr_t, void*)>& FactoryHookFn()
{
    static std::function<int(const QString&, intptr_t, void*)> fn = CallHook;
    return fn;
}

CDuctFactory* GetFactory()
{
    static CDuctFactory factory;
    return &factory;
}

namespace {

// The engine's text ("database or disk is full") with the files it was writing: the run's
// transaction covers the jobs and the production database.
QString NotStoredText(const QString& engineText)
{
    return FormatStr(61269, QDir::toNativeSeparators(GetProdDatabaseName()), QDir::toNativeSeparators(GetJobsDatabaseName()),
                     engineText);
}

} // namespace

QString RunCancelledText(const QString& reason, const QString& remedy)
{
    QString text = reason + QStringLiteral("\n\n") + _str(60856);
    if (!remedy.isEmpty())
        text += QLatin1Char('\n') + remedy;
    return text;
}

CDuctFactory::CDuctFactory() = default;

CDuctFactory::~CDuctFactory()
{
    CloseAll();
}

int CDuctFactory::FireHook(const QString& event, int shopNo)
{
    const auto& hook = FactoryHookFn();
    return hook ? hook(event, intptr_t(shopNo), nullptr) : 0;
}

int CDuctFactory::KeptRecordCount() const
{
    return int(m_Kept.frames.size() + m_Kept.accessories.size() + m_Kept.cutouts.size() + m_Kept.parts.size());
}

// ---------------------------------------------------------------------------------------
// Start

int CDuctFactory::StartProduction(int productionType, int shopNo)
{
    // A run is finished or cancelled by its caller before the next one starts.
    if (IsRunning())
        return -1;
    // Kept by the run once it is open (CloseAll lets go of it).
    auto wait = std::make_unique<CDbLockWaitFull>();
    // What a killed run of this workstation left goes first, so that its number can be drawn
    // again while it is still the last.
    CleanUnfinishedRuns();
    m_sSummary.clear();
    const bool reproduce = shopNo > 0;

    // The type is known before a shop number is drawn, and before an old run of the number is
    // touched.
    auto type = std::make_unique<CFertigungsartenSet>(GetCatalog().GetDatabase());
    bool found = false;
    try {
        found = GetCatalog().IsOpen() && type->OpenType(productionType);
    } catch (const CDbException&) {
        found = false;
    }
    if (!found) {
        Ask(_str(60821), 1085, MB_ICONWARNING);
        return -1;
    }
    int number = shopNo;
    if (!reproduce) {
        QString reason;
        number = GetUniqueID(UID_SHOPNO, true, reason);
        if (number <= 0) {
            // The database's reason, a lost connection's among them, is the user's to know.
            Ask(reason.isEmpty() ? _str(1341)
                                : FormatStr(61222, QDir::toNativeSeparators(GetJobsDatabaseName()), reason),
                1085, MB_ICONWARNING);
            return -1;
        }
    }
    const QString folder = DataFolder();
    const QString partPath = folder + QLatin1Char('/') + QString::number(number) + QStringLiteral(".BRN");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Ask(FormatStr(1084, partPath), 1085, MB_ICONWARNING);
        if (!reproduce)
            UnGetUniqueID(UID_SHOPNO, number);
        return -1;
    }
    // From here until the run is finished or cancelled, a kill leaves it marked unfinished (a
    // kill during a re-production finishes its clean later; the number stays). A run that can
    // record itself nowhere goes on only when the user accepts that a stop would leave its files.
    if (!MarkUnfinished(number, !reproduce)
        && Ask(FormatStr(60903, number, QDir::toNativeSeparators(folder)), 1085, MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
        if (!reproduce)
            UnGetUniqueID(UID_SHOPNO, number);
        return -1;
    }
    if (reproduce && !Clean(number, true, false)) {
        ClearUnfinished(number);
        return -1;
    }

    m_pType = std::move(type);
    m_nShopNo = number;
    m_bDrewNumber = !reproduce;
    m_sPartPath.clear();
    m_sPlatePath.clear();
    AddSummationText(FormatStr(1391, number), false);
    AddSummationText(FormatStr(10453, m_pType->m_Beschr, 1), false);
    g_nDefaultMachineID = int(GetCatalog().GetDefaultID(QStringLiteral("Default_Machine")));

    m_pRunWait = std::move(wait);
    if (!OpenRun(number, partPath))
        return -1;
    m_nRowNumber = 0;
    m_nSheetRead = 0;
    m_Frames.clear();
    m_Nesting.clear();
    m_Formulas.clear();
    m_bFormulasRead = false;
    m_Kept.Clear();
    m_nWrittenRows = 0;
    m_Checkpoint = MarkRow();
    FireHook(QStringLiteral("OnStartProduction"), number);
    return number;
}

bool CDuctFactory::OpenRun(int shopNo, const QString& partPath)
{
    try {
        m_pDb = std::make_unique<CDbConnection>();
        OpenProdDatabase(*m_pDb);
        // The run only appends: its sets start empty and read nothing back.
        auto openSet = [&](CJobsRecordset& set) {
            set.m_strFilter = QStringLiteral("ShopNo = ?");
            set.m_params = {shopNo};
            set.Open(CDbRecordset::dbOpenDynaset, QString(), CDbRecordset::dbAppendOnly);
        };
        m_pPartsSet = std::make_unique<CProductionSet>(m_pDb.get());
        openSet(*m_pPartsSet);
        m_pFramesSet = std::make_unique<CUsedFramesSet>(m_pDb.get());
        openSet(*m_pFramesSet);
        m_pPlatesSet = std::make_unique<CUsedPlatesSet>(m_pDb.get());
        openSet(*m_pPlatesSet);
        m_pCutoutsSet = std::make_unique<CCutoutsSet>(m_pDb.get());
        openSet(*m_pCutoutsSet);
        m_pAccessorySet = std::make_unique<CAccessoryDataSet>(m_pDb.get());
        openSet(*m_pAccessorySet);
        m_pExtFiles = std::make_unique<CExtFilesSet>(m_pDb.get());
        m_pStock = std::make_unique<CPlatesSet>(m_pDb.get());
        m_pFormulas = std::make_unique<CAccessorySet>(GetCatalog().GetDatabase());
    } catch (const CDbException& e) {
        CancelProduction();
        Ask(e.Text(), 10105, MB_ICONWARNING);
        return false;
    }

    // The files are registered by the finish, in the transaction that stores the run: a file
    // that is still being written is never listed.
    // Refused with the system's reason, or because the name holds no regular file.
    auto notCreated = [](const QString& path, const QString& why) {
        return why.isEmpty() ? FormatStr(1084, path) : FormatStr(1084, path) + QLatin1Char('\n') + why;
    };
    if (!m_PartFile.Open(partPath)) {
        CancelProduction();
        Ask(notCreated(partPath, m_PartFile.CreateError()), 1085, MB_ICONWARNING);
        return false;
    }
    m_sPartPath = partPath;
    m_Plates.Reset();
    if (!m_Plates.Open(partPath)) {
        CancelProduction();
        Ask(notCreated(CPlateFile::PlateFileName(partPath), m_Plates.PlateFile().CreateError()), 1085, MB_ICONWARNING);
        return false;
    }
    m_sPlatePath = m_Plates.PlateFile().GetFilePath();

    // Rows an earlier run of the number may have left.
    try {
        CDbTransaction trans(*m_pDb);
        for (const char* table : kRunTables)
            m_pDb->Execute(QStringLiteral("DELETE FROM %1 WHERE ShopNo = ?").arg(QLatin1String(table)), {shopNo});
        trans.Commit();
    } catch (const CDbException& e) {
        CancelProduction();
        Ask(e.Text(), 10105, MB_ICONWARNING);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Finish, cancel, clean

bool CDuctFactory::FinishProduction(bool quiet, const COrderRecorder& recordOrder)
{
    if (!IsRunning())
        return false;
    const int shopNo = m_nShopNo;
    m_bOrderRefused = false;

    // The run is stored in one transaction over the jobs and the production database, or not
    // at all: the records kept since the last checkpoint, the plates, the parts placed on them,
    // the stock bookings, the order with its sheets' status and reference, the summary, the
    // registration of the complete cutting files and, when no post-processing step follows,
    // the order's completion.
    const QString steps = m_pType ? m_pType->m_PostProcessor.trimmed() : QString();
    bool hasOrder = false;
    // A plate is booked only while the stock still holds it. When another workstation took
    // plates the nesting counted on, nothing is stored and the run nests again on the stock as
    // it is then, a few times at most.
    const QString summary = m_sSummary;
    for (int nesting = 1;; ++nesting) {
        const int nested = m_Plates.Nest(nesting > 1);
        if (nested == CPlateProduction::NEST_STOPPED) {
            CancelProduction();
            Ask(FormatStr(60122, shopNo), 1085, MB_ICONINFORMATION);
            return false;
        }
        if (nested < 0) {
            CancelProduction();
            return false;
        }
        if (m_nWrittenRows + m_Kept.parts.size() + m_Kept.frames.size() == 0) {
            CancelProduction();
            Ask(1087, 1085, MB_ICONWARNING);
            return false;
        }
        try {
            m_FreeParts.clear();
            m_bFreePartsRead = false;
            // Opened before the transaction: a database is never opened inside one.
            CDbConnection jobs;
            OpenJobsDatabase(jobs);
            CDbTransaction trans(*m_pDb);
            WriteKept();
            m_Plates.WritePlates(*this);
            if (recordOrder && !recordOrder()) {
                m_bOrderRefused = true;
                throw CDbException(0, g_sLastError);
            }
            hasOrder = !jobs.Select(QStringLiteral("SELECT OrderNumber FROM Orders WHERE ") + kFirstOrderRow, {shopNo}).IsEmpty();
            if (hasOrder) {
                jobs.Execute(QStringLiteral("UPDATE Orders SET Info = ? WHERE ") + kFirstOrderRow, {m_sSummary, shopNo});
                if (steps.isEmpty())
                    jobs.Execute(QStringLiteral("UPDATE Orders SET Completed = 1 WHERE ") + kFirstOrderRow, {shopNo});
            }
            // Complete on disk under their names before they are registered; a failed last write
            // stores nothing. The part file first: a plate file names parts of it.
            m_PartFile.Close();
            m_Plates.Close();
            for (const QString& path : {m_sPartPath, m_sPlatePath})
                if (!path.isEmpty())
                    m_pDb->Execute(QStringLiteral("INSERT INTO ExtFiles (ShopNo, FilePath, FileType) VALUES (?, ?, ?)"),
                                   {shopNo, path, int(FILE_BINARY)});
            trans.Commit();
            break;
        } catch (const CStockShort& e) {
            // Rolled back; the summary loses the figures of the nesting given up.
            m_sSummary = summary;
            if (nesting < kStockNestings && m_PartFile.IsOpen())
                continue;
            CancelProduction();
            Ask(RunCancelledText(e.GivenUpText(nesting), e.Remedy()), 1085, MB_ICONWARNING);
            return false;
        } catch (const CDbException& e) {
            CancelProduction();
            if (!m_bOrderRefused)
                Ask(RunCancelledText(NotStoredText(e.Text())), 10105, MB_ICONWARNING);
            return false;
        } catch (const CCuttingFileError& e) {
            CancelProduction();
            Ask(RunCancelledText(e.Text()), 1085, MB_ICONWARNING);
            return false;
        }
    }
    m_nWrittenRows += int(m_Kept.parts.size() + m_Kept.frames.size());
    m_Kept.Clear();
    m_FreeParts.clear();

    if (!steps.isEmpty()) {
        if (!DoPostProcessing(steps)) {
            CancelProduction();
            return false;
        }
        // The steps may have rewritten the summary; the run counts as finished once the order
        // says so. Until then it is unfinished, and a start after a kill cleans it.
        try {
            CDbConnection jobs;
            OpenJobsDatabase(jobs);
            if (hasOrder) {
                CDbTransaction trans(jobs);
                const CDbRows info = jobs.Select(QStringLiteral("SELECT Info FROM Orders WHERE ") + kFirstOrderRow, {shopNo});
                if (!info.IsEmpty())
                    m_sSummary = info.Value(0, 0).toString();
                jobs.Execute(QStringLiteral("UPDATE Orders SET Completed = 1 WHERE ") + kFirstOrderRow, {shopNo});
                trans.Commit();
            }
        } catch (const CDbException& e) {
            CancelProduction();
            Ask(RunCancelledText(NotStoredText(e.Text())), 10105, MB_ICONWARNING);
            return false;
        }
    }
    ClearUnfinished(shopNo);

    if (g_bShowNestingResult && m_pExtFiles) {
        QString list;
        m_pExtFiles->GetFileList(shopNo, list);
        const QStringList paths = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!paths.isEmpty()) {
            AddSummationText(_str(10456), true);
            for (int i = 0; i < paths.size() && i < 4; ++i)
                AddSummationText(paths[i], false);
            if (paths.size() > 4)
                AddSummationText(QStringLiteral("..."), false);
        }
    }
    AddSummationText(_str(10454), true);
    if (!quiet)
        ShowSummationText();
    CloseAll();
    FireHook(QStringLiteral("OnFinishProduction"), shopNo);
    m_nShopNo = -1;
    return true;
}

void CDuctFactory::DropRun()
{
    m_Kept.Clear();
    m_FreeParts.clear();
    m_pRequest = nullptr;
    CloseAll();
}

void CDuctFactory::CancelProduction()
{
    if (!IsRunning())
        return;
    const int shopNo = m_nShopNo;
    // Files are closed before they are deleted: a writer closing later could bring one back.
    DropRun();
    // A clean the database refused stays marked: the next start tries again.
    if (Clean(shopNo, true, m_bDrewNumber))
        ClearUnfinished(shopNo);
    FireHook(QStringLiteral("OnCancelProduction"), shopNo);
    m_nShopNo = -1;
}

bool CDuctFactory::MarkUnfinished(int shopNo, bool drewNumber)
{
    const QString key = QString::number(shopNo);
    const QString value =
        QStringLiteral("%1,%2,%3").arg(QCoreApplication::applicationPid()).arg(drewNumber ? 1 : 0).arg(ThisHost());
    return RecordUnfinished(key, value);
}

void CDuctFactory::ClearUnfinished(int shopNo)
{
    const QString key = QString::number(shopNo);
    // Gone from the disk at once: a record left by a kill would clean this finished run's files.
    RemoveProfileValue(kUnfinishedRuns, key);
    FlushSettings();
    const QString folder = DataFolder();
    if (!folder.isEmpty())
        QFile::remove(RunRecordPath(folder, key));
    RemoveMachineValue(kUnfinishedRuns, key);
}

int CDuctFactory::CleanUnfinishedRuns()
{
    // Every record is judged before anything of it is removed: only one of the exact form the
    // program writes (ParseRunRecord), of a run on this host that is not this program's open run
    // and whose program no longer runs, is acted on. Every other entry and file stays as it is.
    const auto writerGone = [this](const KRunRecord& r) {
        return r.host == ThisHost() && r.shopNo != m_nShopNo
               && (r.pid == QCoreApplication::applicationPid() || !ProcessAlive(r.pid));
    };
    enum EPlace { InProfile, InFolder, FromMachine };
    struct KEntry {
        KRunRecord record;
        QString key, value;
        EPlace place;
    };
    std::vector<KEntry> entries;
    for (const QString& key : GetProfileValueNames(kUnfinishedRuns)) {
        const QString value = GetProfileString(kUnfinishedRuns, key, QString());
        KRunRecord r;
        if (ParseRunRecord(key, value, false, r) && writerGone(r))
            entries.push_back({r, key, value, InProfile});
    }
    // Records in the data folder (of runs that could not write the user's settings), after what
    // writers killed there left is gone. One judged gone is taken out of the folder before its run
    // is cleaned, as the machine settings' entries below; one that cannot be removed stays there
    // uncleaned (it would come back at every start and clean a later run of its number).
    const QString folder = DataFolder();
    if (!folder.isEmpty()) {
        CSafeFile::RemoveStale(folder);
        const QStringList files = QDir(folder).entryList({kRunRecordPrefix + QLatin1Char('*')},
                                                         QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& file : files) {
            const QString path = QDir(folder).filePath(file);
            const QString key = file.mid(kRunRecordPrefix.size());
            int shopNo = 0;
            QString value;
            struct stat identity;
            KRunRecord r;
            if (ParseShopKey(key, shopNo) && ReadRunRecordFile(path, value, identity) && ParseRunRecord(key, value, false, r)
                && writerGone(r) && RemoveRunRecordFile(path, identity))
                entries.push_back({r, key, value, InFolder});
        }
    }
    // Records of the machine settings, where earlier versions kept them, are taken over: each is
    // taken out of the machine settings first, and one of a run not cleaned now is kept in the
    // user's. One the machine settings will not let go of stays there uncleaned.
    for (const QString& key : GetMachineValueNames(kUnfinishedRuns)) {
        const QString value = GetMachineString(kUnfinishedRuns, key, QString());
        KRunRecord r;
        if (!ParseRunRecord(key, value, true, r) || !RemoveMachineValue(kUnfinishedRuns, key))
            continue;
        const QString full = QStringLiteral("%1,%2,%3").arg(r.pid).arg(r.drew ? 1 : 0).arg(r.host);
        if (!GetProfileString(kUnfinishedRuns, key, QString()).isEmpty())
            continue;
        if (writerGone(r))
            entries.push_back({r, key, full, FromMachine});
        else
            RecordUnfinished(key, full);
    }
    // A run that is not cleaned now stays listed.
    auto keep = [](const KEntry& e) {
        if (e.place != InProfile)
            RecordUnfinished(e.key, e.value);
    };
    auto drop = [](const KEntry& e) {
        if (e.place == InProfile)
            RemoveProfileValue(kUnfinishedRuns, e.key);
    };

    int cleaned = 0;
    for (const KEntry& e : entries) {
        const int shopNo = e.record.shopNo;
        try {
            // Killed after its order was completed: the run is whole.
            CDbConnection jobs;
            OpenJobsDatabase(jobs);
            if (jobs.SelectValue(QStringLiteral("SELECT count(*) FROM Orders WHERE OrderNumber = ? AND Completed = 1"),
                                 {shopNo})
                    .toInt()
                > 0) {
                drop(e);
                continue;
            }
        } catch (const CDbException& err) {
            ReportError(err.Text());
            keep(e);
            continue;
        }
        if (Clean(shopNo, true, e.record.drew)) {
            drop(e);
            ++cleaned;
        } else {
            keep(e);
        }
    }
    return cleaned;
}

bool CDuctFactory::CleanProduction(int shopNo, bool full)
{
    return Clean(shopNo, full, full);
}

bool CDuctFactory::Clean(int shopNo, bool full, bool giveBack)
{
    if (shopNo <= 0)
        return true;
    FireHook(QStringLiteral("OnCleanProduction"), shopNo);
    const CDbLockWaitFull wait;   // a clean is not dropped at a short wait
    std::unique_ptr<CDbConnection> own;
    CDbConnection* db = m_pDb.get();
    try {
        if (!db) {
            own = std::make_unique<CDbConnection>();
            OpenProdDatabase(*own);
            db = own.get();
        }
        // The jobs database is opened before the transaction: nothing can be opened inside one.
        CDbConnection jobs;
        if (full)
            OpenJobsDatabase(jobs);
        CDbTransaction trans(*db);
        if (full && !g_bInfinitePlates) {
            CPlatesSet stock(db);
            const CDbRows used = db->Select(
                QStringLiteral("SELECT MaterialID, Thickness, Amount, Length, Width FROM Plates_Data WHERE ShopNo = ?"),
                {shopNo});
            for (int i = 0; i < used.Count(); ++i)
                BookStock(stock, used.Value(i, 0).toInt(), used.Value(i, 1).toDouble(), used.Value(i, 2).toInt(),
                          QSize(used.Value(i, 3).toInt(), used.Value(i, 4).toInt()));
        }
        for (const char* table : {"Parts_Data", "Frames_Data", "Plates_Data", "Cutout_Data", "Aux_Data", "Accessory_Data"})
            db->Execute(QStringLiteral("DELETE FROM %1 WHERE ShopNo = ?").arg(QLatin1String(table)), {shopNo});
        if (full) {
            COrderInfo orders(&jobs);
            if (!orders.DeleteOrder(shopNo, false))
                throw CDbException(0, g_sLastError);
        }
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    // The files go once their rows are gone; a repeated clean completes a partial one.
    CExtFilesSet(db).DeleteFiles(shopNo);
    QString folder = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), QString()).trimmed();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        DeleteFiles(folder, QString::number(shopNo) + QStringLiteral(".*"));
    if (full && giveBack)
        UnGetUniqueID(UID_SHOPNO, shopNo);
    return true;
}

void CDuctFactory::CloseAll()
{
    m_pAccessorySet.reset();
    m_pCutoutsSet.reset();
    m_pFramesSet.reset();
    m_pPlatesSet.reset();
    m_pPartsSet.reset();
    m_pExtFiles.reset();
    m_pStock.reset();
    m_pFormulas.reset();
    m_pType.reset();
    m_pDb.reset();
    m_pRunWait.reset();
    // Files still open belong to a run that did not finish: what was written goes, and a file of
    // the same name stays as it was.
    m_Plates.Discard();
    m_PartFile.Discard();
}

// ---------------------------------------------------------------------------------------
// Checkpoints

CDuctFactory::KRowMark CDuctFactory::MarkRow() const
{
    KRowMark mark;
    mark.frames = m_Kept.frames.size();
    mark.accessories = m_Kept.accessories.size();
    mark.cutouts = m_Kept.cutouts.size();
    mark.parts = m_Kept.parts.size();
    mark.partFile = std::max(0, m_PartFile.GetPartCount());
    mark.plates = m_Plates.Mark();
    return mark;
}

void CDuctFactory::TakeBack(const KRowMark& mark)
{
    m_Kept.frames.resize(std::min(m_Kept.frames.size(), mark.frames));
    m_Kept.accessories.resize(std::min(m_Kept.accessories.size(), mark.accessories));
    m_Kept.cutouts.resize(std::min(m_Kept.cutouts.size(), mark.cutouts));
    m_Kept.parts.resize(std::min(m_Kept.parts.size(), mark.parts));
    try {
        if (m_PartFile.IsOpen())
            m_PartFile.RewindTo(mark.partFile);
    } catch (const CCuttingFileError&) {
        // A part file that cannot be written any more keeps its count; its parts are unused.
    }
    m_Plates.RewindTo(mark.plates);
}

bool CDuctFactory::SetBookmarks(const COrderRecorder& recordOrder)
{
    if (!IsRunning())
        return false;
    try {
        CDbTransaction trans(*m_pDb);
        WriteKept();
        if (recordOrder && !recordOrder())
            return false;   // rolled back; the recorder reported why
        trans.Commit();
    } catch (const CDbException& e) {
        ReportError(e.Text());
        return false;
    }
    m_nWrittenRows += int(m_Kept.parts.size() + m_Kept.frames.size());
    m_Kept.Clear();
    m_Checkpoint = MarkRow();
    return true;
}

bool CDuctFactory::RewindRecords()
{
    if (!IsRunning())
        return true;
    // Everything kept is younger than the checkpoint; the checkpoint itself stays.
    m_Kept.Clear();
    TakeBack(m_Checkpoint);
    return true;
}

namespace {

// One new row of a record set with the columns given (every other column stays NULL).
void InsertRow(CDbRecordset& set, std::initializer_list<std::pair<const char*, QVariant>> columns)
{
    set.AddNew();
    for (const auto& [name, value] : columns)
        set.SetFieldValue(QLatin1String(name), value);
    set.Update();
}

} // namespace

void CDuctFactory::WriteKept()
{
    const int shopNo = m_nShopNo;
    for (const KFrameRecord& f : m_Kept.frames)
        InsertRow(*m_pFramesSet, {{"Amount", f.amount}, {"Length", f.length}, {"CutLength", f.cutLength},
                                  {"Width", f.width}, {"CutWidth", f.cutWidth}, {"FrameID", f.frameId},
                                  {"PartType", f.partType}, {"Special", f.special ? 1 : 0},
                                  {"Corners", f.hasCorners ? QVariant(f.corners ? 1 : 0) : QVariant()},
                                  {"ShopNo", shopNo}, {"RowID", f.rowId}, {"ConnectionNo", f.connectionNo}});
    for (const KAccessoryRecord& a : m_Kept.accessories)
        InsertRow(*m_pAccessorySet, {{"ShopNo", shopNo}, {"RowID", a.rowId}, {"AccessID", a.accessId}, {"Quantity", a.quantity}});
    for (const KCutoutRecord& c : m_Kept.cutouts)
        InsertRow(*m_pCutoutsSet, {{"RowID", c.rowId}, {"CutoutType", c.type}, {"Size1", c.size1}, {"Size2", c.size2},
                                   {"MaterialID", c.material}, {"ShopNo", shopNo}, {"ShapeName", c.shapeName}});
    // PlateID, NestSeq and Flipped stay NULL until a plate takes the piece.
    for (const KPartRecord& p : m_Kept.parts) {
        if (!p.produced) {
            InsertRow(*m_pPartsSet, {{"LfdNr", p.lfdNr}, {"ShopNo", shopNo}, {"RowID", p.rowId}, {"Pieces", p.pieces},
                                     {"PartType", p.partType}, {"MachineID", p.machine}});
            continue;
        }
        InsertRow(*m_pPartsSet,
                  {{"LfdNr", p.lfdNr}, {"ShopNo", shopNo}, {"RowID", p.rowId}, {"Pieces", p.pieces},
                   {"PartType", p.partType}, {"MachineID", p.machine}, {"IdxBRN", p.idxBrn}, {"Length", p.length},
                   {"Width", p.width}, {"MaterialID", p.material}, {"Orientation", p.orientation},
                   {"NestParam", p.nestParam}, {"Tag1", p.tags[0]}, {"Tag2", p.tags[1]}, {"Tag3", p.tags[2]},
                   {"Tag4", p.tags[3]}, {"Tag5", p.tags[4]}, {"Tag6", p.tags[5]}, {"Tag7", p.tags[6]},
                   {"Tag8", p.tags[7]}, {"Tag9", p.tags[8]}, {"Tag10", p.tags[9]}, {"Tag11", p.tags[10]},
                   {"Tag12", p.tags[11]}, {"Assembly", p.assembly}, {"Assembly2", p.assembly2},
                   {"Barcode", p.barcode.isEmpty() ? QVariant() : QVariant(p.barcode)}});
    }
}

// ---------------------------------------------------------------------------------------
// Files, plates, stock, summary

void CDuctFactory::RegisterFile(const QString& path, FILE_TYPE type, bool remove)
{
    if (!IsRunning() || !m_pExtFiles)
        return;
    QString p = path;
    p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    if (remove)
        m_pExtFiles->RemoveFile(m_nShopNo, p);
    else
        m_pExtFiles->AddFile(m_nShopNo, p, int(type));
}

void CDuctFactory::SavePlate(CPlateNfo& plate, int plateNo, int& nestSeq)
{
    if (!IsRunning() || !m_pPlatesSet)
        return;
    CUsedPlatesSet& s = *m_pPlatesSet;
    InsertRow(s, {{"MaterialID", plate.m_nMaterial}, {"Thickness", float(plate.m_dThickness)}, {"Length", plate.m_nLength},
                  {"CutLength", plate.m_nUsedLength}, {"Width", plate.m_nWidth}, {"CutWidth", plate.m_nUsedWidth},
                  {"Amount", 1}, {"NumNested", int(plate.m_Placements.size())}, {"ShopNo", m_nShopNo},
                  {"PlateNo", plateNo}, {"Utilization", plate.m_fUtilization}});
    // The inserted row itself (its PlateID is the table's own key), never "the last row".
    const qint64 plateId = s.GetLastModifiedBookmark();
    UpdatePlateStock(plate.m_nMaterial, plate.m_dThickness, -1, QSize(plate.m_nLength, plate.m_nWidth));

    // The run's pieces without a plate yet, by part number, in the order they were written.
    // (Parts_Data has a column RowID, which hides SQLite's rowid: its own key is _rowid_.)
    if (!m_bFreePartsRead) {
        const CDbRows rows = m_pDb->Select(
            QStringLiteral("SELECT _rowid_, IdxBRN FROM Parts_Data WHERE ShopNo = ? AND PlateID IS NULL ORDER BY _rowid_"),
            {m_nShopNo});
        m_FreeParts.assign(size_t(CPartFile::MaxParts) + 1, {});
        for (int i = 0; i < rows.Count(); ++i) {
            const int idx = rows.Value(i, 1).toInt();
            if (idx >= 0 && idx <= CPartFile::MaxParts)
                m_FreeParts[size_t(idx)].push_back(rows.Value(i, 0).toLongLong());
        }
        for (auto& list : m_FreeParts)
            std::reverse(list.begin(), list.end());   // taken from the back
        m_bFreePartsRead = true;
    }
    for (const PLACEMENT& p : plate.m_Placements) {
        if (p.nPart < 0 || p.nPart > CPartFile::MaxParts || m_FreeParts[size_t(p.nPart)].empty())
            continue;
        const qint64 row = m_FreeParts[size_t(p.nPart)].back();
        m_FreeParts[size_t(p.nPart)].pop_back();
        m_pDb->Execute(QStringLiteral("UPDATE Parts_Data SET PlateID = ?, NestSeq = ?, Flipped = ? WHERE _rowid_ = ?"),
                       {plateId, nestSeq++, p.bRotated ? 1 : 0, row});
    }
}

void CDuctFactory::UpdatePlateStock(int materialId, double thickness, int delta, const QSize& size)
{
    if (g_bInfinitePlates)
        return;
    if (m_pStock) {
        BookStock(*m_pStock, materialId, thickness, delta, size);
    } else {
        CPlatesSet stock;
        BookStock(stock, materialId, thickness, delta, size);
    }
}

void CDuctFactory::AddSummationText(const QString& text, bool newParagraph)
{
    if (newParagraph) {
        if (m_sSummary.isEmpty())
            m_sSummary = QStringLiteral("\n\n");
        while (!m_sSummary.endsWith(QLatin1String("\n\n")))
            m_sSummary += QLatin1Char('\n');
    }
    m_sSummary += text;
    if (!m_sSummary.endsWith(QLatin1Char('\n')))
        m_sSummary += QLatin1Char('\n');
}

void CDuctFactory::ShowSummationText()
{
    if (!m_sSummary.isEmpty())
        Ask(m_sSummary, 10117, MB_ICONINFORMATION);
}
