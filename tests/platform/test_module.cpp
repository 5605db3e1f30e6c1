// Modules by name: the name rule, the case-blind fallback, calls back into the host, and a
// module that exports only its entry points.
#include "common/TestEnv.h"
#include "host/Globals.h"
#include "host/SiteModule.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <dlfcn.h>
#include <link.h>
#include <memory>

namespace {

class ModuleTest : public CTestEnv {
protected:
    static QString ProbeFile() { return QDir(BinDir()).filePath("Hostprobe.so"); }
    // Whether the dynamic linker still holds the module.
    static bool InProcess(const QString& file)
    {
        void* h = dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (h)
            dlclose(h);
        return h != nullptr;
    }
    // The number of files the dynamic linker holds.
    static int LoadedFiles()
    {
        int n = 0;
        dl_iterate_phdr([](dl_phdr_info*, size_t, void* count) { return ++*static_cast<int*>(count), 0; }, &n);
        return n;
    }
};

TEST_F(ModuleTest, NamesFromDataLoadTheModuleWhichSeesTheHost)
{
    ASSERT_TRUE(QFile::exists(ProbeFile()));
    ASSERT_TRUE(WriteMachineString("Probe", "Value", "42"));
    ASSERT_FALSE(_str(1012).isEmpty());
    for (const char* name : { "Hostprobe", "Hostprobe.dll", "Hostprobe.so", "HOSTPROBE.DLL", "hostprobe", " Hostprobe.DLL " }) {
        CModule module;
        ASSERT_TRUE(module.Load(name)) << name << " " << qPrintable(module.ErrorText());
        EXPECT_EQ(module.Path(), ProbeFile()) << name;
        auto probe = module.ResolveAs<KHookProc>("Probe");
        ASSERT_NE(probe, nullptr) << name;
        char text[128];
        KTextBuffer record{ sizeof text, text };
        EXPECT_EQ(probe(5, &record), 105);
        EXPECT_EQ(QString::fromUtf8(text), "42|" + _str(1012) + "|5") << name;
        EXPECT_EQ(module.Resolve("Nosuch"), nullptr);
        EXPECT_FALSE(module.ErrorText().isEmpty());
    }
    // Let go of six times, loaded once; it stays until the program ends.
    EXPECT_TRUE(InProcess(ProbeFile()));
}

// What a module leaves with the toolkit may outlive its calls: the file stays loaded when every
// holder has let go, and a later load finds it as it was.
TEST_F(ModuleTest, AFileStaysLoadedWhenItsHoldersLetGo)
{
    auto first = std::make_unique<CModule>();
    auto second = std::make_unique<CModule>();
    ASSERT_TRUE(first->Load("Hostprobe"));
    ASSERT_TRUE(second->Load("hostprobe.dll"));
    const void* probe = first->Resolve("Probe");
    EXPECT_TRUE(first->SoleHolder() == false && second->SoleHolder() == false);
    first.reset();
    EXPECT_TRUE(second->IsLoaded());
    EXPECT_TRUE(second->SoleHolder());
    EXPECT_EQ(second->Resolve("Probe"), probe);
    second->Unload();
    EXPECT_FALSE(second->IsLoaded());
    EXPECT_FALSE(second->SoleHolder());
    EXPECT_EQ(second->Resolve("Probe"), nullptr);
    EXPECT_TRUE(InProcess(ProbeFile()));
    ASSERT_TRUE(second->Load("Hostprobe"));
    EXPECT_EQ(second->Resolve("Probe"), probe);
    second.reset();
    EXPECT_TRUE(InProcess(ProbeFile()));
}

TEST_F(ModuleTest, RefusedNamesLoadNothing)
{
    const char* names[] = { "../Hostprobe", "sub/Hostprobe", "..\\Hostprobe", "/tmp/Hostprobe", "Host probe",
                            "Hostprobe.v2.dll", "", ".dll", "Hostprobe;rm", "Hostpröbe", ".." };
    const int before = LoadedFiles();
    for (const char* name : names) {
        CModule module;
        EXPECT_FALSE(module.Load(QString::fromUtf8(name))) << name;
        EXPECT_FALSE(module.IsLoaded()) << name;
        EXPECT_FALSE(module.ErrorText().isEmpty()) << name;
        EXPECT_EQ(CModule::BaseName(QString::fromUtf8(name)), "") << name;
    }
    EXPECT_EQ(LoadedFiles(), before);

    CModule missing;
    EXPECT_FALSE(missing.Load("Nosuch"));
    EXPECT_FALSE(missing.ErrorText().isEmpty());
    EXPECT_EQ(missing.Path(), QDir(BinDir()).filePath("Nosuch.so"));
}

TEST_F(ModuleTest, OnlyASingleCaseBlindMatchIsTaken)
{
    QDir dir(Dir());
    ASSERT_TRUE(QFile::copy(ProbeFile(), dir.filePath("rapportor.so")));
    {
        CModule module;
        ASSERT_TRUE(module.Load("Rapportor.dll", Dir())) << qPrintable(module.ErrorText());
        EXPECT_EQ(module.Path(), dir.filePath("rapportor.so"));
    }
    // Two files that differ only in case: which one was meant is unknown.
    ASSERT_TRUE(QFile::copy(ProbeFile(), dir.filePath("RAPPORTOR.so")));
    CModule module;
    EXPECT_FALSE(module.Load("Rapportor", Dir()));
    EXPECT_TRUE(module.Load("rapportor", Dir()));   // the exact file still loads
}

TEST_F(ModuleTest, ModuleExportsOnlyItsEntryPoints)
{
    QProcess nm;
    nm.start("nm", { "-D", "--defined-only", "-C", ProbeFile() });
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    const QString out = QString::fromUtf8(nm.readAllStandardOutput());
    EXPECT_TRUE(out.contains(" T Probe\n")) << qPrintable(out);
    EXPECT_TRUE(out.contains(" T GetErrString\n")) << qPrintable(out);
    EXPECT_FALSE(out.contains("hostprobe::")) << qPrintable(out);
    EXPECT_FALSE(out.contains("KCopyText")) << qPrintable(out);
}

} // namespace
