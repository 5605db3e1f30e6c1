// Connections: opening and creating files, error codes, typed values, bound parameters,
// identifiers, transactions and one session per thread.
#include "DbTestEnv.h"
#include "DbPageLimit.h"
#include "common/SpecialFiles.h"
#include "platform/Language.h"
#include "platform/db/DbEngineOpen.h"
#include "platform/db/DbSqlText.h"
#include "support/KernelLocks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

class DbConnectionTest : public CDbTestEnv {};          // files: opening, creating, attaching
class DbConnectionEngineTest : public CDbEngineTestEnv {};   // both engines

TEST_F(DbConnectionTest, OpenRefusesWhatIsNotAnExistingDatabase)
{
    QFile text(Path("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are plain notes, long enough to fill a header of a database file.\n"
               "These are plain notes, long enough to fill a header of a database file.\n");
    text.close();
    QDir(Dir()).mkdir("folder.mdb");

    const struct {
        const char* name;
        QString path;
        int code;
        UINT text;   // the refusal's words, naming the file
    } cases[] = {
        {"missing file", Path("Missing.mdb"), CDbException::FileNotFound, 61250},
        {"missing folder", Path("nosuch/Jobs.mdb"), CDbException::FileNotFound, 61250},
        {"text file", Path("notes.txt"), CDbException::NotADatabase, 61251},
        {"empty name", QString(), CDbException::InvalidPath, 61252},
        {"blank name", QStringLiteral("  "), CDbException::InvalidPath, 61252},
        {"folder", Path("folder.mdb"), CDbException::NotADatabase, 61251},
    };
    const QStringList before = QDir(Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The codes callers test stay; the words are the interface's language, the engine's ("file is
    // not a database") included.
    for (const char* language : {"Kestrin_DEU.lng", "Kestrin_ENU.lng"}) {
        ASSERT_TRUE(LoadLanguage(QDir(BinDir()).filePath(language)));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + language);
            CDbConnection db;
            QString text;
            EXPECT_EQ(ErrorCode([&] { db.Open(c.path); }, &text), c.code);
            EXPECT_EQ(text.toStdString(), FormatStr(c.text, QDir::toNativeSeparators(c.path)).toStdString());
            EXPECT_FALSE(db.IsOpen());
        }
    }
    // Nothing was created, not even next to the missing files.
    EXPECT_EQ(QDir(Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(Path("nosuch")));
}

// The engine opens a file by its name after the layer has judged the name: whatever stands there
// by then is judged on the descriptor the engine opened, which it never waits on. A named pipe
// (opened for reading or for both), a socket and a link to /dev/zero that the engine itself opens
// are refused at once and the refusal names them; a named pipe in place of a database's journal
// makes the database's opening through the layer fail at once, naming the journal, where the
// engine waited for a writer of the pipe for ever. A regular database opens as before.
TEST_F(DbConnectionTest, TheEnginesOwnOpenNeverWaitsAndKeepsOnlyRegularFiles)
{
    CDbConnection::CreateFromSql(Path("Hot.mdb"), "CREATE TABLE T (A INTEGER);");
    {
        CDbConnection db;   // the layer's engine open is in place from its first use on
        db.Open(Path("Hot.mdb"));
        db.Execute("INSERT INTO T (A) VALUES (1)");
    }
    ASSERT_TRUE(MakeNamedPipe(Path("pipe.mdb")));
    ASSERT_TRUE(QFile::link("/dev/zero", Path("zero.mdb")));
    ASSERT_TRUE(MakeSocketFile(Path("socket.mdb")));
    // Should anything wait after all, the pipes get a partner after five seconds.
    std::atomic<bool> done{false};
    std::thread partner([&] {
        for (int i = 0; i < 50 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const char* name : {"pipe.mdb", "Hot.mdb-journal"})
            if (!done) {
                const int fd = ::open(QFile::encodeName(Path(name)).constData(), O_RDWR | O_NONBLOCK);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, "x", 1);
                    ::close(fd);
                }
            }
    });
    const struct {
        const char* what;
        const char* file;
        int flags;
        bool opens;
        QString refused;   // as the engine names it (a link by its target)
    } cases[] = {
        {"a named pipe read", "pipe.mdb", SQLITE_OPEN_READONLY, false, Path("pipe.mdb")},
        {"a named pipe read and written", "pipe.mdb", SQLITE_OPEN_READWRITE, false, Path("pipe.mdb")},
        {"a socket", "socket.mdb", SQLITE_OPEN_READWRITE, false, Path("socket.mdb")},
        {"a link to /dev/zero", "zero.mdb", SQLITE_OPEN_READWRITE, false, "/dev/zero"},
        {"a database", "Hot.mdb", SQLITE_OPEN_READWRITE, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        sqlite3* h = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(Path(c.file)).constData(), &h, c.flags, nullptr);
        int rows = -1;
        if (rc == SQLITE_OK)
            sqlite3_exec(h, "SELECT count(*) FROM T", [](void* n, int, char** v, char**) { *static_cast<int*>(n) = atoi(v[0]); return 0; }, &rows, nullptr);
        sqlite3_close_v2(h);
        EXPECT_LT(clock.elapsed(), TestTimeLimit(3000));
        EXPECT_EQ(rc, c.opens ? SQLITE_OK : SQLITE_CANTOPEN);
        EXPECT_EQ(rows, c.opens ? 1 : -1);
        EXPECT_EQ(DbTakeEngineRefusal(), c.refused);
    }
    // A pipe as the journal of a regular database: the layer's opening names it.
    ASSERT_TRUE(MakeNamedPipe(Path("Hot.mdb-journal")));
    QElapsedTimer clock;
    clock.start();
    QString text;
    CDbConnection db;
    EXPECT_EQ(ErrorCode([&] { db.Open(Path("Hot.mdb")); }, &text), CDbException::NotADatabase);
    EXPECT_EQ(text, FormatStr(61008, Path("Hot.mdb-journal")));
    EXPECT_LT(clock.elapsed(), TestTimeLimit(3000));
    done = true;
    partner.join();
    EXPECT_EQ(FileKind(Path("Hot.mdb-journal")), S_IFIFO);   // left as it stands
}

// The engine keeps a file's descriptor while any of its connections holds a lock on the file, but
// a connection of another thread may lock the file between that look and the close, and the close
// would drop its lock (record locks belong to the process). One thread opens and closes the file
// again and again while another writes it in transactions: the writer holds its lock throughout
// each (the lock check of the tests fails the process at once should a close drop it).
TEST_F(DbConnectionTest, AConnectionClosingInOneThreadNeverDropsAnotherThreadsLock)
{
    CDbConnection::CreateFromSql(Path("Two.mdb"), "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (0);");
    const CKernelLockWitness kernel(Path("Two.mdb"));   // before any lock, gone after the last
    ASSERT_TRUE(kernel.Ok());
    std::atomic<bool> done{false};
    std::atomic<int> dropped{0}, written{0};
    std::thread writer([&] {
        try {
            CDbConnection db;
            db.Open(Path("Two.mdb"));
            for (int i = 0; i < 400; ++i) {
                CDbTransaction t(db);
                db.Execute("UPDATE T SET A = A + 1");
                std::this_thread::yield();
                if (kernel.OwnLocks() == 0)
                    ++dropped;
                t.Commit();
                ++written;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const CDbException&) {
        }
        done = true;
    });
    int opened = 0;
    while (!done) {
        CDbConnection db;
        db.Open(Path("Two.mdb"), true);
        db.SelectValue("SELECT A FROM T");
        ++opened;
    }
    writer.join();
    EXPECT_GT(opened, 10);
    EXPECT_EQ(written, 400);
    EXPECT_EQ(dropped, 0);
    CDbConnection db;
    db.Open(Path("Two.mdb"));
    EXPECT_EQ(db.SelectValue("SELECT A FROM T").toInt(), 400);
}

TEST_F(DbConnectionTest, CreateNeverReplacesAndFailedSchemaLeavesNoFile)
{
    const QString path = MakeDb("Cat.kdb", "material.sql");
    const QByteArray bytes = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QString text;
    EXPECT_EQ(ErrorCode([&] { CDbConnection::Create(path); }, &text), CDbException::DatabaseExists);
    EXPECT_EQ(text.toStdString(), FormatStr(61254, QDir::toNativeSeparators(path)).toStdString());
    EXPECT_EQ(ErrorCode([&] { CDbConnection::Create(Path("nosuch/New.mdb")); }, &text), CDbException::InvalidPath);
    EXPECT_EQ(text.toStdString(),
              FormatStr(61255, QDir::toNativeSeparators(Path("nosuch/New.mdb")), QDir::toNativeSeparators(Path("nosuch"))).toStdString());
    EXPECT_FALSE(QFileInfo::exists(Path("nosuch")));
    EXPECT_EQ(ErrorCode([&] { CDbConnection::CreateFromSql(path, "CREATE TABLE X (a INTEGER);"); }),
              CDbException::DatabaseExists);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);

    // A faulty statement in the middle: all or nothing.
    const QString broken = Path("Broken.mdb");
    EXPECT_NE(ErrorCode([&] {
                  CDbConnection::CreateFromSql(broken, "CREATE TABLE A (x INTEGER);\nCREATE TABLE (oops;\n");
              }),
              0);
    EXPECT_FALSE(QFileInfo::exists(broken));

    // Create gives an empty database that opens, whatever characters its name holds.
    const QString odd = Path("Aufträge #1 ?50% ünd.mdb");
    CDbConnection::Create(odd);
    CDbConnection db;
    db.Open(odd);
    EXPECT_TRUE(db.GetTableNames().isEmpty());
    db.Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, A TEXT)");
    db.Execute("INSERT INTO T (A) VALUES (?)", {"x"});
    EXPECT_EQ(db.GetLastInsertId(), 1);
    EXPECT_EQ(db.GetRecordsAffected(), 1);
    db.Execute("UPDATE T SET A = ? WHERE ID = 5", {"y"});
    EXPECT_EQ(db.GetRecordsAffected(), 0);
    EXPECT_EQ(db.GetLastInsertId(), 1);
    db.Close();
    EXPECT_EQ(QDir(Dir()).entryList({"Auftr*"}), QStringList({"Aufträge #1 ?50% ünd.mdb"}));
}

TEST_P(DbConnectionEngineTest, ValuesAreTypedByDeclaredTypes)
{
    CDbConnection db;
    db.Open(MakeDb("Cat.kdb", "material.sql"), false, ";PWD=whatever");
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 15));
    db.Execute("INSERT INTO Typen (ID, Flag, Klein, Kurz, Lang, Preis, Einfach, Doppelt, Datum, Code, Notiz, Daten) "
               "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {true, 200, -7, 3000017, 12.5, 1.1f, 0.1, when, "007", "1.50", QByteArray("\x00\x01\xFF", 3)});
    db.Execute("INSERT INTO Typen (ID, Flag) VALUES (2, 5)");   // any non-zero is true

    const CDbRows rows = db.Select("SELECT * FROM Typen ORDER BY ID");
    ASSERT_EQ(rows.Count(), 2);
    const struct {
        const char* column;
        QVariant expected;
        int type;
    } cases[] = {
        {"Flag", true, QMetaType::Bool},
        {"Klein", QVariant::fromValue<uchar>(200), QMetaType::UChar},
        {"Kurz", QVariant::fromValue<short>(-7), QMetaType::Short},
        {"Lang", 3000017, QMetaType::Int},
        {"Preis", 12.5, QMetaType::Double},
        {"Einfach", 1.1f, QMetaType::Float},
        {"Doppelt", 0.1, QMetaType::Double},
        {"Datum", when, QMetaType::QDateTime},
        {"Code", QString("007"), QMetaType::QString},
        {"Notiz", QString("1.50"), QMetaType::QString},
        {"Daten", QByteArray("\x00\x01\xFF", 3), QMetaType::QByteArray},
    };
    for (const auto& c : cases) {
        const QVariant v = rows.Value(0, c.column);
        EXPECT_EQ(v.typeId(), c.type) << c.column;
        EXPECT_EQ(v, c.expected) << c.column;
    }
    EXPECT_EQ(rows.Value(1, "Flag"), QVariant(true));
    EXPECT_TRUE(rows.Value(1, "Code").isNull());

    if (OnServer())
        return;   // typeof() is the file engine's; the server's column types hold these forms
    // Stored forms: 0/1, ISO text, and text kept as written.
    const CDbRows raw = db.Select("SELECT typeof(Code), Code || '', typeof(Flag), Flag + 0, Datum || '' FROM Typen WHERE ID = 1");
    EXPECT_EQ(raw.Value(0, 0), QVariant("text"));
    EXPECT_EQ(raw.Value(0, 1), QVariant("007"));
    EXPECT_EQ(raw.Value(0, 2), QVariant("integer"));
    EXPECT_EQ(raw.Value(0, 3).toLongLong(), 1);
    EXPECT_EQ(raw.Value(0, 4), QVariant("2024-03-05 14:30:15"));
}

TEST_P(DbConnectionEngineTest, BoundValuesAreStoredVerbatim)
{
    CDbConnection db;
    db.Open(MakeDb("Cat.kdb", "material.sql"));
    const QString hostile = "O'Brien'); DROP TABLE Material; --";
    db.Execute("INSERT INTO Material (MaterialID, Mat, Weight) VALUES (?, ?, ?)", {4, hostile, 1.0});
    EXPECT_EQ(db.SelectValue("SELECT Mat FROM Material WHERE MaterialID = ?", {4}), QVariant(hostile));
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 4);
    EXPECT_EQ(db.SelectValue("SELECT MaterialID FROM Material WHERE Mat = ?", {hostile}).toInt(), 4);

    // One statement per Execute: a second one is refused, not silently dropped.
    EXPECT_EQ(ErrorCode([&] { db.Execute("DELETE FROM Material WHERE MaterialID = 4; DROP TABLE Material"); }),
              CDbException::InvalidOperation);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 4);
    // Values and placeholders must match.
    EXPECT_EQ(ErrorCode([&] { db.Execute("UPDATE Material SET Weight = ? WHERE MaterialID = ?", {1.0}); }),
              CDbException::ParameterCount);
    // Bracket quoting of the old dialect is translated.
    EXPECT_EQ(db.SelectValue("SELECT [Mat] FROM [Material] WHERE [MaterialID] = ?", {2}), QVariant("Zink"));
}

TEST_P(DbConnectionEngineTest, EngineErrorsCarryTheirCodes)
{
    CDbConnection db;
    db.Open(MakeDb("Prod.mdb", "prod.sql"));
    const struct {
        const char* name;
        const char* sql;
        QVariantList values;
        int code;
    } cases[] = {
        {"duplicate key", "INSERT INTO Prod (ProdID, JobID) VALUES (1, 5)", {}, CDbException::DuplicateKey},
        {"missing table", "SELECT * FROM Nosuch", {}, CDbException::TableNotFound},
        {"missing column", "SELECT Nosuch FROM Prod", {}, CDbException::ItemNotFound},
        {"required column", "INSERT INTO Prod (ProdID) VALUES (9)", {}, CDbException::FieldRequired},
    };
    for (const auto& c : cases) {
        QString text;
        EXPECT_EQ(ErrorCode([&] { db.Execute(c.sql, c.values); }, &text), c.code) << c.name;
        EXPECT_FALSE(text.contains("kdb")) << c.name << ": " << text.toStdString();   // no schema names of ours
        EXPECT_FALSE(text.contains("\"prod\".")) << c.name << ": " << text.toStdString();
    }
}

TEST_P(DbConnectionEngineTest, ReadOnlyOpenRefusesWrites)
{
    const QString path = MakeDb("Cat.kdb", "material.sql");
    CDbConnection ro;
    ro.Open(path, true);
    EXPECT_EQ(ErrorCode([&] { ro.Execute("UPDATE Material SET Weight = 0"); }), CDbException::ReadOnly);
    // A writing handle on the same file in the same thread may write; the read-only one still may not.
    CDbConnection rw;
    rw.Open(path);
    rw.Execute("UPDATE Material SET Weight = 1 WHERE MaterialID = 1");
    EXPECT_EQ(ro.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 1").toDouble(), 1.0);
    EXPECT_EQ(ErrorCode([&] { ro.Execute("DELETE FROM Material"); }), CDbException::ReadOnly);
    CTestMaterialSet rs(&ro);
    rs.Open();
    EXPECT_FALSE(rs.CanUpdate());
    EXPECT_EQ(ErrorCode([&] { rs.Edit(); }), CDbException::ReadOnly);
}

TEST_P(DbConnectionEngineTest, CheckColumnTakesOnlyRealColumns)
{
    CDbConnection db;
    db.Open(MakeDb("Cat.kdb", "material.sql"));
    const struct {
        const char* table;
        const char* name;
        bool ok;
        const char* real;
    } cases[] = {
        {"Material", "Mat", true, "Mat"},
        {"Material", "weight", true, "Weight"},
        {"material", "MATERIALID", true, "MaterialID"},
        {"Material", "Mat; DROP", false, ""},
        {"Material", "Mat ", false, ""},
        {"Material", "\"Mat\"", false, ""},
        {"Material", "", false, ""},
        {"Material", "rowid", false, ""},
        {"Nosuch", "Mat", false, ""},
        {"Material; --", "Mat", false, ""},
    };
    for (const auto& c : cases) {
        QString real;
        EXPECT_EQ(db.CheckColumn(c.table, c.name, &real), c.ok) << c.table << "/" << c.name;
        if (c.ok) {
            EXPECT_EQ(real, QString(c.real)) << c.name;
        }
    }
    EXPECT_EQ(QuoteIdentifier("a\"b"), QString("\"a\"\"b\""));
    const QVector<CDbFieldInfo> cols = db.GetColumns("Material");
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[1].name, QString("Mat"));
    EXPECT_EQ(cols[1].kind, EDbFieldKind::Text);
    EXPECT_EQ(cols[1].size, 50);
    EXPECT_EQ(cols[2].kind, EDbFieldKind::Double);
    EXPECT_EQ(ErrorCode([&] { db.GetColumns("Nosuch"); }), CDbException::TableNotFound);

    // Only a key the engine counts itself is marked; a plain INTEGER PRIMARY KEY is not.
    db.Execute("CREATE TABLE Zaehler (ID INTEGER PRIMARY KEY AUTOINCREMENT, A TEXT)");
    db.Execute("CREATE TABLE Schluessel (ID INTEGER PRIMARY KEY, A TEXT)");
    EXPECT_TRUE(db.GetColumns("Zaehler")[0].autoIncrement);
    EXPECT_FALSE(db.GetColumns("Zaehler")[1].autoIncrement);
    EXPECT_FALSE(db.GetColumns("Schluessel")[0].autoIncrement);
}

TEST_P(DbConnectionEngineTest, TransactionsNestAndTheGuardRollsBack)
{
    CDbConnection db;
    db.Open(MakeDb("Cat.kdb", "material.sql"));
    {
        CDbTransaction t(db);
        db.Execute("DELETE FROM Material");
        db.Execute("INSERT INTO Material (MaterialID, Mat) VALUES (9, 'Blei')");
    }   // left without Commit
    EXPECT_EQ(db.GetTransDepth(), 0);
    EXPECT_EQ(Joined(db, "SELECT Mat FROM Material ORDER BY MaterialID"), QString("Stahl,Zink,Kupfer"));

    // An inner rollback undoes only the inner work.
    db.BeginTrans();
    db.Execute("UPDATE Material SET Weight = 1 WHERE MaterialID = 1");
    db.BeginTrans();
    db.Execute("UPDATE Material SET Weight = 2 WHERE MaterialID = 2");
    EXPECT_EQ(db.GetTransDepth(), 2);
    db.Rollback();
    db.CommitTrans();
    EXPECT_EQ(db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 1").toDouble(), 1.0);
    EXPECT_EQ(db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 2").toDouble(), 7.14);
    EXPECT_EQ(ErrorCode([&] { db.CommitTrans(); }), CDbException::NoTransaction);

    // Closing the last handle with a transaction open rolls it back and frees the file.
    {
        CDbConnection other;
        other.Open(Db("Cat.kdb"));
        db.Close();
        other.BeginTrans();
        other.Execute("DELETE FROM Material");
    }
    int code = -1;
    std::thread([&] {
        code = ErrorCode([&] {
            CDbConnection fresh;
            fresh.Open(Db("Cat.kdb"));
            fresh.Execute("UPDATE Material SET Weight = 3 WHERE MaterialID = 3");   // not locked
        });
    }).join();
    EXPECT_EQ(code, 0);
    db.Open(Db("Cat.kdb"));
    EXPECT_EQ(db.GetTransDepth(), 0);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 3);
    EXPECT_EQ(db.SelectValue("SELECT Weight FROM Material WHERE MaterialID = 3").toDouble(), 3.0);

    // A committed guard keeps its work.
    {
        CDbTransaction t(db);
        db.Execute("DELETE FROM Material WHERE MaterialID = 3");
        t.Commit();
    }
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 2);
}

TEST_P(DbConnectionEngineTest, TwoThreadsIncrementingInTransactionsLoseNothing)
{
    MakeDbFromSql("Count.mdb", "CREATE TABLE Counter (ID INTEGER PRIMARY KEY, N INTEGER);"
                                                    "INSERT INTO Counter VALUES (1, 0);");
    std::atomic<int> failures{0};
    QString firstError;
    auto worker = [&] {
        try {
            CDbConnection db;   // this thread's own session
            db.Open(Db("Count.mdb"));
            for (int i = 0; i < 100; ++i) {
                CDbTransaction t(db);
                const int n = db.SelectValue("SELECT N FROM Counter WHERE ID = 1").toInt();
                db.Execute("UPDATE Counter SET N = ? WHERE ID = 1", {n + 1});
                t.Commit();
            }
        } catch (const CDbException& e) {
            if (failures++ == 0)
                firstError = e.Text();
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0) << firstError.toStdString();
    CDbConnection db;
    db.Open(Db("Count.mdb"));
    EXPECT_EQ(db.SelectValue("SELECT N FROM Counter").toInt(), 200);
}

TEST_P(DbConnectionEngineTest, AConnectionBelongsToItsThread)
{
    CDbConnection db;
    db.Open(MakeDb("Cat.kdb", "material.sql"));
    int code = 0;
    std::thread t([&] { code = ErrorCode([&] { db.SelectValue("SELECT count(*) FROM Material"); }); });
    t.join();
    EXPECT_EQ(code, CDbException::InvalidOperation);
    EXPECT_EQ(db.SelectValue("SELECT count(*) FROM Material").toInt(), 3);
}

TEST_F(DbConnectionTest, ClosingDetachesOnceNoRecordSetUsesTheFile)
{
    const QString cat = MakeDb("Cat.kdb", "material.sql");
    const QString jobs = MakeDb("Jobs.mdb", "jobs.sql");
    CDbConnection a;
    a.Open(cat);
    const auto attached = [&] {
        return a.Select("SELECT file FROM pragma_database_list WHERE name NOT IN ('main', 'temp')").Count();
    };
    {
        CDbConnection b;
        b.Open(jobs);
        CDbConnection again;   // the same file shares its attachment
        again.Open(jobs);
        EXPECT_EQ(attached(), 2);
        CDbRecordset rs(&b);
        rs.Open(CDbRecordset::dbOpenDynaset, "Jobs");
        b.Close();
        again.Close();
        EXPECT_EQ(attached(), 2);   // the record set still uses it
        EXPECT_EQ(rs.GetFieldValue("Title"), QVariant("Halle 3"));
        rs.Close();
        EXPECT_EQ(attached(), 1);
        EXPECT_FALSE(b.IsOpen());
        EXPECT_EQ(ErrorCode([&] { b.Execute("SELECT 1"); }), CDbException::ObjectInvalid);
    }
    // Inside a transaction the detach waits for its end.
    {
        CDbConnection b;
        b.Open(jobs);
        a.BeginTrans();
        b.Close();
        EXPECT_EQ(attached(), 2);
        a.CommitTrans();
        EXPECT_EQ(attached(), 1);
    }
}

// A disk that fills inside a transaction (the file's page limit): SQLite ends the whole
// transaction. Nothing meant for it runs on its own afterwards: every statement, a nested Begin
// and the commit throw the engine's error until it is rolled back, and nothing of it is stored.
TEST_F(DbConnectionTest, ATransactionTheDiskEndedRunsNothingMoreUntilRolledBack)
{
    const QString path = Path("Full.mdb");
    CDbConnection::CreateFromSql(path, "CREATE TABLE T (ID INTEGER PRIMARY KEY, K INTEGER UNIQUE, Text TEXT);"
                                       "INSERT INTO T (K, Text) VALUES (0, 'before');");
    CDbConnection db;
    db.Open(path);
    LimitFilePages(db, path, 2);
    db.BeginTrans();
    db.BeginTrans();   // a level of its own, as a save gives each row
    QString full;
    for (int k = 1; k < 100 && full.isEmpty(); ++k)
        ErrorCode([&] { db.Execute("INSERT INTO T (K, Text) VALUES (?, ?)", {k, QString(900, QLatin1Char('x'))}); }, &full);
    ASSERT_TRUE(full.contains("database or disk is full")) << full.toStdString();
    EXPECT_TRUE(db.IsTransactionLost());
    EXPECT_EQ(db.GetTransDepth(), 2);
    const struct {
        const char* what;
        std::function<void()> action;
    } refused[] = {
        {"a small row", [&] { db.Execute("INSERT INTO T (K, Text) VALUES (500, 'small')"); }},
        {"an update", [&] { db.Execute("UPDATE T SET Text = 'changed' WHERE K = 0"); }},
        {"a read", [&] { db.Select("SELECT count(*) FROM T"); }},
        {"a nested level", [&] { db.BeginTrans(); }},
        {"the commit of its level", [&] { db.CommitTrans(); }},
    };
    for (const auto& c : refused) {
        QString text;
        EXPECT_NE(ErrorCode(c.action, &text), 0) << c.what;
        EXPECT_EQ(text.toStdString(), full.toStdString()) << c.what;
        EXPECT_EQ(db.GetTransDepth(), 2) << c.what;
    }
    db.Rollback();
    EXPECT_EQ(db.GetTransDepth(), 1);
    EXPECT_TRUE(db.IsTransactionLost());
    EXPECT_NE(ErrorCode([&] { db.CommitTrans(); }), 0);
    db.Rollback();
    EXPECT_EQ(db.GetTransDepth(), 0);
    EXPECT_FALSE(db.IsTransactionLost());
    EXPECT_EQ(Joined(db, "SELECT Text FROM T ORDER BY K"), QString("before"));

    // Rolled back, the file takes what fits again.
    db.Execute("INSERT INTO T (K, Text) VALUES (1, 'after')");
    EXPECT_EQ(Joined(db, "SELECT Text FROM T ORDER BY K"), QString("before,after"));
}

KESTRIN_DB_ENGINES(DbConnectionEngineTest);

// The translation of caller SQL: every table a statement uses is addressed in its schema.
TEST(DbSqlText, TablesAreQualifiedWhereTheyAreUsed)
{
    const DbTableResolver resolver = [](const QString& name, QString* schema, QString* real) {
        *schema = name.compare("Jobs", Qt::CaseInsensitive) == 0 ? "src" : "own";
        *real = name;
        return true;
    };
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"SELECT a FROM t WHERE b = 'FROM x'", "SELECT a FROM \"own\".\"t\" WHERE b = 'FROM x'"},
        {"SELECT * FROM t1 a, [t 2] AS b", "SELECT * FROM \"own\".\"t1\" a, \"own\".\"t 2\" AS b"},
        {"SELECT * FROM Prod p JOIN Jobs j ON p.JobID = j.JobID",
         "SELECT * FROM \"own\".\"Prod\" p JOIN \"src\".\"Jobs\" j ON p.JobID = j.JobID"},
        {"INSERT INTO t(a, b) SELECT x, y FROM u", "INSERT INTO \"own\".\"t\"(a, b) SELECT x, y FROM \"own\".\"u\""},
        {"UPDATE OR REPLACE t SET a = (SELECT max(x) FROM u)",
         "UPDATE OR REPLACE \"own\".\"t\" SET a = (SELECT max(x) FROM \"own\".\"u\")"},
        {"DELETE FROM Jobs WHERE JobID IN (SELECT JobID FROM Prod)",
         "DELETE FROM \"src\".\"Jobs\" WHERE JobID IN (SELECT JobID FROM \"own\".\"Prod\")"},
        {"WITH c(n) AS (SELECT 1) SELECT n FROM c, t", "WITH c(n) AS (SELECT 1) SELECT n FROM c, \"own\".\"t\""},
        {"SELECT a IS NOT DISTINCT FROM b FROM t", "SELECT a IS NOT DISTINCT FROM b FROM \"own\".\"t\""},
        {"SELECT * FROM pragma_table_info('t')", "SELECT * FROM pragma_table_info('t')"},
        {"SELECT * FROM x.t", "SELECT * FROM x.t"},
        {"CREATE TABLE IF NOT EXISTS Jobs (a INTEGER REFERENCES p ON UPDATE CASCADE)",
         "CREATE TABLE IF NOT EXISTS \"own\".\"Jobs\" (a INTEGER REFERENCES p ON UPDATE CASCADE)"},
        {"CREATE UNIQUE INDEX ix ON t(a)", "CREATE UNIQUE INDEX \"own\".\"ix\" ON t(a)"},
        {"CREATE TEMP TABLE scratch (a)", "CREATE TEMP TABLE scratch (a)"},
        {"DROP TABLE IF EXISTS t", "DROP TABLE IF EXISTS \"own\".\"t\""},
        {"SELECT `a` FROM t -- FROM u", "SELECT \"a\" FROM \"own\".\"t\" -- FROM u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateSql(c.in, resolver, "own").sql, QString(c.out)) << c.in;
    EXPECT_EQ(TranslateSql("SELECT 1; SELECT 2;").statements, 2);
    EXPECT_EQ(TranslateSql("SELECT ';' ;  ").statements, 1);
}

} // namespace
