// Shared pieces of the evaluator and engine tests: every test runs once in the C locale and once
// under de_DE.UTF-8 with the German QLocale as default (numbers must not change with the locale),
// an in-memory library source, a counting globals source and a recording trace hook.
#pragma once
#include "common/QtPrinters.h"
#include "common/TestEnv.h"
#include "platform/db/DbException.h"
#include "script/Eval.h"
#include "script/ScriptEngine.h"

#include <QLocale>
#include <QMap>
#include <QStringList>
#include <clocale>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

class CLocaleScriptTest : public CTestEnv, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        CTestEnv::SetUp();
        const char* name = GetParam();
        // The German pass must really run: a missing locale is a failure, not a skip.
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << "locale " << name << " cannot be set";
        QLocale::setDefault(std::strcmp(name, "C") == 0 ? QLocale::c() : QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
        CTestEnv::TearDown();
    }
};

inline std::string LocaleTestName(const ::testing::TestParamInfo<const char*>& info)
{
    return std::strcmp(info.param, "C") == 0 ? "C" : "de_DE";
}

#define KESTRIN_LOCALE_SUITE(fixture)                                                                \
    INSTANTIATE_TEST_SUITE_P(Locales, fixture, ::testing::Values("C", "de_DE.UTF-8"), LocaleTestName)

// Lines joined with line feeds.
inline QString ScriptText(std::initializer_list<const char*> lines)
{
    QStringList list;
    for (const char* l : lines)
        list << QString::fromUtf8(l);
    return list.join(u'\n');
}

// «a / b / c» as three lines.
inline QString Slashed(const char* text)
{
    return QString::fromUtf8(text).split(QStringLiteral(" / ")).join(u'\n');
}

class CMemoryLibraries : public CScriptLibrarySource {
public:
    bool FindLibrary(const QString& name, QString& body) override
    {
        ++m_nCalls;
        if (m_bThrow)
            throw CDbException(CDbException::Locked, QStringLiteral("database is locked"));
        if (!m_Bodies.contains(name))
            return false;
        body = m_Bodies.value(name);
        return true;
    }
    QMap<QString, QString> m_Bodies;
    bool m_bThrow = false;
    int m_nCalls = 0;
};

class CCountingGlobals : public CScriptGlobalsSource {
public:
    bool SetGlobalVars(CEval& eval) override
    {
        ++m_nCalls;
        eval.SetVar(QStringLiteral("GLOBALVAR"), 42);
        return true;
    }
    int m_nCalls = 0;
};

class CRecordingTrace : public CScriptTraceHook {
public:
    struct Entry { int line; QString macro; bool executed; };
    bool IsTraceWindowOpen() const override { return m_bOpen; }
    bool TraceStatement(CScriptEngine& engine, bool executed) override
    {
        m_Entries.push_back({engine.GetLineNumber(), engine.GetMacroName(), executed});
        return m_bLineBefore ? !executed : executed;
    }
    void RefreshVarsWindow(CScriptEngine&) override { ++m_nRefreshes; }
    void ClearTrace(CScriptEngine&) override { ++m_nClears; }

    bool m_bOpen = false;
    bool m_bLineBefore = false;   // answer as for a control statement (written before it runs)
    std::vector<Entry> m_Entries;
    int m_nRefreshes = 0;
    int m_nClears = 0;
};

// A host whose callback runs a function of the test.
struct CTestHost {
    std::function<int(CScriptEngine&)> onStatement;
    static int Callback(void* user, CScriptEngine* engine)
    {
        auto* host = static_cast<CTestHost*>(user);
        return host->onStatement ? host->onStatement(*engine) : 0;
    }
};
