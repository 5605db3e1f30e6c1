// The expression evaluator: every line of the input evaluated, run as a statement and formatted,
// with a few variables of a part set. Only script errors may come out.
#include "FuzzTarget.h"
#include "script/Eval.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEval eval;
    eval.SetVars(QStringLiteral("A,B,L,D1,dicke,mat,pid"), QStringLiteral("500,300,1000,315,0.8,1,1"));
    for (const QString& line : FuzzText(data, size).split(u'\n')) {
        double value = 0;
        int whole = 0;
        try {
            eval.Evaluate(line, value);
        } catch (const CScriptError&) {
        }
        try {
            eval.EvaluateInt(line, whole);
        } catch (const CScriptError&) {
        }
        try {
            eval.Execute(line);
        } catch (const CScriptError&) {
        }
        try {
            eval.ToPostfix(line);
        } catch (const CScriptError&) {
        }
        eval.FormatValues(line);
    }
    return 0;
}
