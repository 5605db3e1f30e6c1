// Runs one macro of a part's formula or price script and collects the four texts the script
// hands back with "tag". The caller loads the script and sets the variables through m_Engine.
#pragma once
#include "script/ScriptEngine.h"

class CFormulaRunner {
public:
    CFormulaRunner();
    virtual ~CFormulaRunner();
    CFormulaRunner(const CFormulaRunner&) = delete;
    CFormulaRunner& operator=(const CFormulaRunner&) = delete;

    // The top part (its result ignored), then the named macro; its result. Script errors pass.
    bool Run(const QString& macro, bool mustExist);
    static int OnCommand(void* runner, CScriptEngine* engine);

    // Empties the tags and puts the engine back as new (CScriptEngine::Reset), so that a runner
    // kept with its script loaded gives what a fresh one gives.
    void ResetRun();

    CScriptEngine m_Engine;
    QString m_sTag[4];
};
