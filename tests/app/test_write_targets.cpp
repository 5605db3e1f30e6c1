// Every writer of the program writes only where its file, its links followed, is a regular file
// or nothing is yet: in place of the file it writes stands a symbolic link to a device node, a
// named pipe or symbolic links in a loop, and the writer (a process of its own: write_probe, kdbtool, or
// the program's start) refuses by the file's name, saying what stands there, and leaves it as it
// was (the same node, link and pipe; nothing of the writer's beside them). Each writer is tried
// by the test's user (the superuser, as CI runs) and by a user without its rights (nobody, from a
// folder of its own, common/HelperUser.h). The device node is made by the test in its own folder
// with a device number no driver of the machine answers, so that nothing could reach a device
// even if a writer tried; /dev is never touched.
#include "ProgramRun.h"
#include "common/FileKinds.h"
#include "common/HelperUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files of ours (temporary files, lists, locks) a folder holds.
QStringList OursIn(const QString& folder)
{
    return QDir(folder).entryList({".*.kestrin-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

class WriteTargets : public CTestEnv {
protected:
    enum EKind { kDeviceLink, kPipe, kLoop };
    struct KWriter {
        const char* name;
        QString file;         // the file it writes, below the sandbox
        bool start;           // the program started (and ended by SIGTERM) on it, else the probe
        std::function<QStringList(const QString& sandbox)> probe;
        const char* program = "write_probe";   // what runs the probe
    };

    void SetUp() override
    {
        CTestEnv::SetUp();
        m_device = ::geteuid() == 0 ? UnansweredDevice() : 0;
    }

    // The writers and how each is run in a sandbox (its folder holds the settings, the desktop's
    // folders, a catalogue with an export filter and a jobs database).
    std::vector<KWriter> Writers() const
    {
        auto exportTo = [](const QString& file) {
            return [file](const QString& sandbox) {
                return QStringList{"export", sandbox + "/RiduVez.kdb", "9001", sandbox + "/" + file, "POS\t2\tBEZ\tRohr\tL\t2500"};
            };
        };
        return {
            {"the machine settings", "Kestrin.machine.ini", false,
             [](const QString&) { return QStringList{"settings", "Config", "Key", "new"}; }},
            {"the user settings", "Orvik/Kestrin.ini", true, {}},
            {"mimeapps.list", "mimeapps.list", false, [](const QString&) { return QStringList{"desktop"}; }},
            {"update.inf", "update.inf", false,
             [](const QString& sandbox) { return QStringList{"verify", sandbox + "/Jobs.mdb", "Jobs"}; }},
            {"a text export", "out/liste.txt", false, exportTo("out/liste.txt")},
            {"the schema.ini of a text export", "out/schema.ini", false, exportTo("out/neu.txt")},
            {"a dBASE export", "out/liste.dbf", false, exportTo("out/liste.dbf")},
            {"a workbook export", "out/liste.xlsx", false, exportTo("out/liste.xlsx")},
            {"an XML job export", "out/jobs.xml", false,
             [](const QString& sandbox) { return QStringList{"xml", sandbox + "/out/jobs.xml", "Jobs"}; }},
            {"a catalogue update file", "out/teil.kuf", false,
             [](const QString& sandbox) { return QStringList{"update", sandbox + "/RiduVez.kdb", sandbox + "/out/teil.kuf", "0", "1"}; }},
            {"a PDF file", "out/liste.pdf", false,
             [](const QString& sandbox) { return QStringList{"pdf", sandbox + "/out/liste.pdf", "PAGE"}; }},
            {"kdbtool's reference description", "out/Jobs.img", false,
             [](const QString& sandbox) { return QStringList{"image", sandbox + "/data/jobs.sql", sandbox + "/out/Jobs.img"}; },
             "kdbtool"},
            {"kdbtool's database", "out/Jobs.mdb", false,
             [](const QString& sandbox) { return QStringList{"create", sandbox + "/out/Jobs.mdb", sandbox + "/data/jobs.sql"}; },
             "kdbtool"},
            {"kdbtool's catalogue", "out/RiduVez.kdb", false,
             [](const QString& sandbox) {
                 return QStringList{"catalog", sandbox + "/data", sandbox + "/data/catalog.sql", sandbox + "/out/RiduVez.kdb"};
             },
             "kdbtool"},
        };
    }

    // A folder (and the folders to it below base) the helper user owns when helper.
    void MakeFolder(const QString& base, const QString& relative, bool helper) const
    {
        QString path = base;
        for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
            path += "/" + part;
            QDir().mkpath(path);
            if (helper) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), CHelperUser::kUid, CHelperUser::kUid), 0) << path.toStdString();
            }
        }
    }
    void CopyFor(const QString& from, const QString& to, bool helper) const
    {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (helper) {
            ASSERT_EQ(::chown(QFile::encodeName(to).constData(), CHelperUser::kUid, CHelperUser::kUid), 0);
        }
    }

    // Puts kind under path: a link to a device node in nodes/ beside the sandbox's files, a named
    // pipe, or two links that point at each other. Everyone may write the node and the pipe: only
    // what they are keeps a writer off.
    void PutKind(EKind kind, const QString& path, const QString& nodes) const
    {
        const QByteArray name = QFile::encodeName(path);
        switch (kind) {
        case kDeviceLink: {
            const QString node = nodes + "/" + QFileInfo(path).fileName() + ".node";
            ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, m_device), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(QFile::encodeName(node).constData(), 0666), 0);
            ASSERT_TRUE(QFile::link(node, path));
            break;
        }
        case kPipe:
            ASSERT_EQ(::mkfifo(name.constData(), 0666), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(name.constData(), 0666), 0);
            break;
        case kLoop:
            ASSERT_TRUE(QFile::link(path + ".other", path));
            ASSERT_TRUE(QFile::link(path, path + ".other"));
            break;
        }
    }

    // Each writer on each kind, by the helper user or the test's user.
    void TryAll(bool helper)
    {
        const QString base = helper ? m_helper.Home() : Dir();
        int n = 0;
        for (const KWriter& w : Writers())
            for (const EKind kind : {kDeviceLink, kPipe, kLoop}) {
                const char* kindName = kind == kDeviceLink ? "a link to a device" : kind == kPipe ? "a named pipe" : "a link loop";
                SCOPED_TRACE(std::string(w.name) + " as " + kindName);
                if (kind == kDeviceLink && m_device == 0)
                    continue;   // said by the caller
                Try(w, kind, base + QString("/s%1").arg(++n), helper);
                if (HasFatalFailure())
                    return;
            }
    }

    void Try(const KWriter& w, EKind kind, const QString& sandbox, bool helper)
    {
        MakeFolder(sandbox, ".", helper);
        for (const char* folder : {"out", "Orvik", "data", "nodes"})
            MakeFolder(sandbox, folder, helper);
        for (const char* name : {"Jobs.mdb", "Prod.mdb", "Invoices.mdb"})
            CopyFor(DemoDir() + "/" + name, sandbox + "/" + name, helper);
        CopyFor(m_catalogue, sandbox + "/RiduVez.kdb", helper);
        for (const char* schema : {"jobs.sql", "catalog.sql"})
            CopyFor(QStringLiteral(KESTRIN_SOURCE_DIR) + "/data/schema/" + schema, sandbox + "/data/" + schema, helper);
        const QString file = sandbox + "/" + w.file, nodes = sandbox + "/nodes";
        // The catalogue is found in the sandbox (unless the machine settings are what is tried).
        if (w.file != "Kestrin.machine.ini") {
            QFile settings(Path("settings.ini"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
            settings.write("[Config]\nCatalog Database Path = " + QFile::encodeName(sandbox) + "\n");
            settings.close();
            CopyFor(settings.fileName(), sandbox + "/Kestrin.machine.ini", helper);
        }
        PutKind(kind, file, nodes);
        if (HasFatalFailure())
            return;
        const std::string before = Identity(file);
        const QStringList nodesBefore = QDir(nodes).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        CProgramEnv env(sandbox);
        env.Env().insert("HOME", sandbox);
        if (helper)
            env.Env() = m_helper.Environment(env.Env());
        QString err;
        if (w.start) {
            const auto [program, args] = As(helper, "Kestrin", {});
            const CProgramRun run = env.Run(program, args);
            EXPECT_TRUE(run.shown) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            err = run.err;
        } else {
            const auto [program, args] = As(helper, w.program, w.probe(sandbox));
            QProcess probe;
            probe.setProcessEnvironment(env.Env());
            probe.start(program, args);
            ASSERT_TRUE(probe.waitForFinished(60000));
            err = QString::fromUtf8(probe.readAllStandardError());
        }
        // Named, with what stands there.
        const QString said = kind == kPipe ? "named pipe" : kind == kDeviceLink ? "device" : "loop";
        EXPECT_TRUE(err.contains(QDir::toNativeSeparators(file))) << file.toStdString() << "\n---\n" << err.toStdString();
        EXPECT_TRUE(err.contains(said) || (kind == kLoop && err.contains(std::strerror(ELOOP))))
            << said.toStdString() << "\n---\n" << err.toStdString();
        EXPECT_FALSE(err.contains("ld.so")) << err.toStdString();
        // Left as it was.
        EXPECT_EQ(Identity(file), before);
        if (kind == kLoop) {
            EXPECT_EQ(QFileInfo(file + ".other").symLinkTarget(), file);
        }
        EXPECT_EQ(QDir(nodes).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), nodesBefore);
        EXPECT_EQ(OursIn(QFileInfo(file).absolutePath()), QStringList());
        EXPECT_EQ(OursIn(nodes), QStringList());
    }

    // The demo catalogue with export filter 9001 (three columns, "POS", "BEZ" and "L").
    bool MakeCatalogue(QString* why)
    {
        m_catalogue = Path("RiduVez.kdb");
        QFile::remove(m_catalogue);
        if (!QFile::copy(DemoDir() + "/RiduVez.kdb", m_catalogue)) {
            *why = "no demo catalogue";
            return false;
        }
        QProcess sql;
        sql.start("sqlite3", {m_catalogue, "INSERT INTO Filters (FilterID, Filter_DEU, Filter_ENU, ImportFilter, DLL) VALUES "
                                           "(9001, 'E', 'E', 0, '');"
                                           "INSERT INTO ImportFields (FilterID, \"Key\", InternalField, Assignment) VALUES "
                                           "(9001, 'field', 'POS:1', 'long'), (9001, 'field', 'BEZ', 'text40'), "
                                           "(9001, 'field', 'L', 'double'), (9001, '*', 'POS', 'POS'), "
                                           "(9001, '*', 'BEZ', 'BEZ'), (9001, '*', 'L', 'L');"});
        if (!sql.waitForFinished(30000) || sql.exitCode() != 0) {
            *why = "sqlite3 (the package sqlite3): " + QString::fromUtf8(sql.readAllStandardError());
            return false;
        }
        return true;
    }

    QPair<QString, QStringList> As(bool helper, const QString& program, const QStringList& args) const
    {
        return helper ? m_helper.Command(program, args) : QPair<QString, QStringList>{QDir(BinDir()).filePath(program), args};
    }

    dev_t m_device = 0;
    QString m_catalogue;
    CHelperUser m_helper;
};

TEST_F(WriteTargets, OnlyRegularFilesAreWrittenByTheTestsUser)
{
    QString why;
    ASSERT_TRUE(MakeCatalogue(&why)) << why.toStdString();
    TryAll(false);
    if (m_device == 0)
        std::cout << "[   NOTE   ] the cases of a device node need the superuser (mknod) and a free device number\n";
}

TEST_F(WriteTargets, OnlyRegularFilesAreWrittenByAnotherUser)
{
    const QString unavailable = CHelperUser::Unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    QString why;
    ASSERT_TRUE(MakeCatalogue(&why)) << why.toStdString();
    ASSERT_TRUE(m_helper.Prepare({"Kestrin", "write_probe", "kdbtool"}, &why)) << why.toStdString();
    TryAll(true);
}
