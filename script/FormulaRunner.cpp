/*
 * Runs a script's top part and then a named macro on one engine, while the registered callback
 * stores the text of command code 0 under its tag number.
 */
#include "script/FormulaRunner.h"

CFormulaRunner::CFormulaRunner()
{
    m_Engine.AddCommand(0, QStringLiteral("tag"));
    m_Engine.SetCallback(&CFormulaRunner::OnCommand, this);
}

CFormulaRunner::~CFormulaRunner() = default;

bool CFormulaRunner::Run(const QString& macro, bool mustExist)
{
    m_Engine.RunMacro(QString(), mustExist);
    return m_Engine.RunMacro(macro, mustExist);
}

int CFormulaRunner::OnCommand(void* runner, CScriptEngine* engine)
{
    if (engine->GetCommand() != 0)
        return 0;
    auto* self = static_cast<CFormulaRunner*>(runner);
    const int n = engine->GetParamInt(0);
    // Tag 1 goes to m_sTag[0], tag 4 to m_sTag[3]; another number stores nothing but still counts
    // as handled.
    if (n >= 1 && n <= 4)
        self->m_sTag[n - 1] = engine->ExpandParam(1, nullptr);
    return 1;
}

void CFormulaRunner::ResetRun()
{
    for (QString& t : m_sTag)
        t.clear();
    m_Engine.Reset();
}
