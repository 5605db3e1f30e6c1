// The script engine: the input loaded as a part's formula script (with a library to include)
// and its top part and every macro run through a formula runner, under a small statement limit.
// Only script errors may come out.
#include "FuzzTarget.h"
#include "script/FormulaRunner.h"
#include "script/ScriptError.h"

namespace {

class CLibraries : public CScriptLibrarySource {
public:
    bool FindLibrary(const QString& name, QString& body) override
    {
        if (name.compare(QLatin1String("Kanal"), Qt::CaseInsensitive) != 0)
            return false;
        body = QStringLiteral("; shared duct macros\nmacro Umfang\n  return 2*(A+B)/1000\nendm\n"
                              "macro Rohrumfang\n  return PI*D1/1000\nendm");
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CLibraries libraries;
    CFormulaRunner runner;
    runner.m_Engine.SetLibrarySource(&libraries);
    runner.m_Engine.SetStatementLimit(20000);
    try {
        runner.m_Engine.Load(FuzzText(data, size));
    } catch (const CScriptError&) {
        return 0;
    }
    QStringList macros{QString()};
    for (const CScriptLine* statement : runner.m_Engine.GetStatements())
        if (statement->m_nCode == CMD_MACRO && macros.size() < 8)
            macros << statement->m_Params.value(0);
    for (const QString& macro : macros) {
        runner.ResetRun();
        runner.m_Engine.SetVars(QStringLiteral("A,B,L,D1,dicke,mat,pid"), QStringLiteral("500,300,1000,315,0.8,1,1"));
        try {
            runner.Run(macro, false);
        } catch (const CScriptError&) {
        }
        double value = 0;
        QString text;
        runner.m_Engine.GetReturnValue(value, text);
    }
    return 0;
}
