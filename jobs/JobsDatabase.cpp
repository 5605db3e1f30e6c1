// Creating and opening the jobs and production databases, and the base of their record sets.
#include "jobs/JobsDatabase.h"
#include "platform/SafeFile.h"
#include "host/DatabaseNames.h"
#include "platform/Language.h"
#include "platform/UserInterface.h"
#include "platform/db/DbLinks.h"
#include "platform/db/DbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char* const kJobsTables[] = {"Sheet_Data", "Sheets", "Jobs", "Orders"};

QString CanonicalPath(const QString& path)
{
    const QFileInfo fi(path);
    const QString c = fi.canonicalFilePath();
    return c.isEmpty() ? fi.absoluteFilePath() : c;
}

// A file that holds no table: empty, or made but never filled. Judged through the engine: the
// file may be open in this process (a production run opens the jobs database inside its
// transaction), and a descriptor of our own would drop the engine's locks on it when closed.
bool HoldsNoTable(const QString& path)
{
    return DbJudgeFile(path) == EDbFileContent::NoTable;
}

// The database file `path` could not be made, and why.
CDbException NotMade(const QString& path, const QString& why, int code = CDbException::InvalidPath)
{
    return CDbException(code, FormatStr(61256, QDir::toNativeSeparators(path), why));
}

// The same for the engine's refusal, its codes kept.
CDbException NotMade(const QString& path, const CDbException& e)
{
    CDbException named = NotMade(path, e.Text(), e.Code());
    named.SetEngineCode(e.EngineCode());
    return named;
}

} // namespace

// A role schema on the server is made by the layer in one transaction under the shop's write
// lock, so that a second workstation starting at the same moment finds it complete.
static void EnsureServerRole(const QString& name, const QString& schemaFileName)
{
    if (DbServerRole(name).isEmpty())
        throw DbNoServerDatabase(name);
    if (!DbServerSchemaExists(name))
        CreateServerRole(name, schemaFileName);
}

bool CreateServerRole(const QString& name, const QString& schemaFileName)
{
    const QString schema = GetSchemaText(schemaFileName);
    if (schema.isEmpty())
        throw CDbException(CDbException::FileNotFound,
                           QStringLiteral("The database structure '%1' is missing.").arg(schemaFileName));
    return DbEnsureServerSchema(name, schema);
}

QString GetSchemaText(const QString& fileName)
{
    QFile f(QStringLiteral(":/schema/") + fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

static std::function<void(const QString&)>& MakingHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void SetDatabaseMakingHook(std::function<void(const QString& path)> hook)
{
    MakingHook() = std::move(hook);
}

static QString SchemaOrThrow(const QString& schemaFileName)
{
    const QString schema = GetSchemaText(schemaFileName);
    if (schema.isEmpty())
        throw CDbException(CDbException::FileNotFound,
                           QStringLiteral("The database structure '%1' is missing.").arg(schemaFileName));
    return schema;
}

void EnsureDatabase(const QString& path, const QString& schemaFileName, EDbWhenMissing missing)
{
    if (path.trimmed().isEmpty())
        return;   // opening reports the missing name
    if (IsServerDatabaseName(path)) {
        if (missing == EDbWhenMissing::Make)
            EnsureServerRole(path, schemaFileName);
        return;
    }
    const QFileInfo fi(path);
    if (fi.exists()) {
        if (!fi.isFile() || !HoldsNoTable(path))
            return;
        // Another program may have opened the empty file already and be about to store into it:
        // its tables are made inside it, never in a file put over it, under the engine's lock
        // and only while no program has made them meanwhile.
        const QString schema = SchemaOrThrow(schemaFileName);
        if (MakingHook())
            MakingHook()(path);
        try {
            CDbConnection::CreateInEmptyFile(path, schema);
        } catch (const CDbException& e) {
            throw NotMade(path, e);
        }
        return;
    }
    if (missing != EDbWhenMissing::Make)
        return;
    const QString schema = SchemaOrThrow(schemaFileName);

    // Built under a name of its own and moved into place in one step, so that no workstation
    // ever opens a half-made file; the name is the one a later start clears when a kill left it.
    CSafeFile staged(fi.absoluteFilePath());
    QString why;
    if (!staged.Open(why))
        throw NotMade(path, why);
    const QString tmp = staged.NewFilePath();   // the database engine makes the file by its name
    try {
        CDbConnection::CreateFromSql(tmp, schema);
    } catch (const CDbException& e) {
        throw NotMade(path, e);
    }
    if (MakingHook())
        MakingHook()(path);
    // A file another workstation made meanwhile stays (it may be in use already). Once renamed
    // the file is there, though its folder may not have been flushed.
    if (staged.CommitNew(why) || staged.TempPath().isEmpty() || QFileInfo::exists(path))
        return;
    throw NotMade(path, why);
}

void OpenJobsDatabase(CDbConnection& db, const QString& path)
{
    const QString name = path.isEmpty() ? GetJobsDatabaseName() : path;
    EnsureDatabase(name, QStringLiteral("jobs.sql"));
    db.Open(name);
}

void LinkJobsTables(const QString& prodPath, const QString& jobsPath)
{
    const QString source = IsServerDatabaseName(jobsPath) ? jobsPath : CanonicalPath(jobsPath);
    const QStringList links = GetLinks(prodPath);
    for (const char* table : kJobsTables) {
        const QString wanted = QString::fromLatin1(table) + QStringLiteral(" -> ") + source;
        if (!links.contains(wanted, Qt::CaseInsensitive))
            SetLink(prodPath, jobsPath, QString::fromLatin1(table));
    }
}

void OpenProdDatabase(CDbConnection& db)
{
    const QString jobs = GetJobsDatabaseName();
    const QString prod = GetProdDatabaseName();
    EnsureDatabase(jobs, QStringLiteral("jobs.sql"));
    EnsureDatabase(prod, QStringLiteral("prod.sql"));
    db.Open(prod);
    if (!jobs.trimmed().isEmpty())
        LinkJobsTables(prod, jobs);
}

// SQLite numbers a column itself when it is the table's only key and declared INTEGER.
static bool IsSoleIntegerKey(const QVector<CDbFieldInfo>& fields, const QString& column)
{
    int keys = 0;
    bool match = false;
    for (const CDbFieldInfo& f : fields) {
        if (!f.primaryKey)
            continue;
        ++keys;
        match = match
                || (f.name.compare(column, Qt::CaseInsensitive) == 0
                    && f.declaredType.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0);
    }
    return match && keys == 1;
}

bool IsAutoIncrementColumn(const CDbConnection& db, const QString& table, const QString& column)
{
    return IsSoleIntegerKey(db.GetColumns(table), column);
}

QDateTime DbNow()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

// ---------------------------------------------------------------------------------------------

CJobsRecordset::CJobsRecordset(CDbConnection* db, int defaultType)
    : CDbRecordset(db ? db : &m_ownDb), m_bOwnDb(db == nullptr), m_nDefaultType(defaultType)
{
}

QString CJobsRecordset::GetDefaultDBName() const
{
    return GetJobsDatabaseName();
}

void CJobsRecordset::OpenDefaultDatabase(CDbConnection& db) const
{
    OpenJobsDatabase(db, GetDefaultDBName());
}

CDbConnection* CJobsRecordset::Database()
{
    if (m_bOwnDb && !m_ownDb.IsOpen())
        OpenDefaultDatabase(m_ownDb);
    return GetDatabase();
}

void CJobsRecordset::Open(int type, const QString& source, int options)
{
    Database();
    m_autoIncrement.clear();
    CDbRecordset::Open(type == dbDefaultType ? m_nDefaultType : type, source, options);
}

void CJobsRecordset::EnsureOpen()
{
    if (!IsOpen())
        Open();
}

bool CJobsRecordset::IsAutoIncrementField(const QString& column) const
{
    // Asked for every row added, of one or two columns: a short list, not a hash.
    for (const auto& known : m_autoIncrement)
        if (known.first == column)
            return known.second;
    QVector<CDbFieldInfo> fields;
    for (int i = 0; i < GetFieldCount(); ++i)
        fields.append(GetFieldInfo(i));
    const bool autoIncrement = IsSoleIntegerKey(fields, column);
    m_autoIncrement.append(qMakePair(column, autoIncrement));
    return autoIncrement;
}

void CJobsRecordset::RefreshCurrent()
{
    if (!IsOpen() || GetAbsolutePosition() < 0 || IsDeleted())
        return;
    CDbRecordset::SetBookmark(GetBookmark());
}

QString CProdRecordset::GetDefaultDBName() const
{
    return GetProdDatabaseName();
}

void CProdRecordset::OpenDefaultDatabase(CDbConnection& db) const
{
    OpenProdDatabase(db);
}

CJobsWaitCursor::CJobsWaitCursor()
{
    GetUI()->BeginWaitCursor();
}

CJobsWaitCursor::~CJobsWaitCursor()
{
    GetUI()->EndWaitCursor();
}
