// The script engine: keywords, loading a text into statements (with included libraries), and
// running them.
#include "script/ScriptEngine.h"
#include "platform/FormatSafe.h"
#include "platform/UserInterface.h"
#include "platform/db/DbException.h"
#include "platform/Tokenizer.h"

#include <QVariantList>
#include <memory>
#include <vector>

namespace {

// Both names are written by the engine itself, LINE before a statement runs and RETVAL by
// DoReturn, so a script's own value under either name gets overwritten.
const QString kLineVar = QStringLiteral("LINE");
const QString kRetvalVar = QStringLiteral("RETVAL");

// Built once and copied into an engine when it is constructed. The names must be lower case,
// because LookupCommand compares them with the lower-cased word.
const QVector<CScriptEngine::KEYWORD>& BuiltInKeywords()
{
    static const QVector<CScriptEngine::KEYWORD> keywords = {
        {CMD_IF, QStringLiteral("if")},         {CMD_ELSE, QStringLiteral("else")},
        {CMD_ENDIF, QStringLiteral("endif")},   {CMD_IFDEF, QStringLiteral("ifdef")},
        {CMD_IFNDEF, QStringLiteral("ifndef")}, {CMD_UNDEF, QStringLiteral("undef")},
        {CMD_REPEAT, QStringLiteral("repeat")}, {CMD_LOOP, QStringLiteral("loop")},
        {CMD_EXIT, QStringLiteral("exit")},     {CMD_LET, QStringLiteral("let")},
        {CMD_RETURN, QStringLiteral("return")}, {CMD_MACRO, QStringLiteral("macro")},
        {CMD_ENDM, QStringLiteral("endm")},     {CMD_RUN, QStringLiteral("run")},
        {CMD_RETVAL, QStringLiteral("retval")}, {CMD_PARAMETERS, QStringLiteral("parameters")},
        {CMD_THROW, QStringLiteral("throw")},   {CMD_SWAP, QStringLiteral("swap")},
        {CMD_ON, QStringLiteral("on")},         {CMD_STOP, QStringLiteral("stop")},
        {CMD_TRACE, QStringLiteral("trace")},   {CMD_GENPART, QStringLiteral("genpart")},
        {CMD_INCLUDE, QStringLiteral("include")}, {CMD_GETISO, QStringLiteral("getiso")},
        {CMD_GETSEAM, QStringLiteral("getseam")}, {CMD_GETFRAME, QStringLiteral("getframe")},
        {CMD_GETHOLES, QStringLiteral("getholes")}, {CMD_GETHOLE, QStringLiteral("gethole")},
        {CMD_GETWEIGHT, QStringLiteral("getweight")}, {CMD_GETPLATE, QStringLiteral("getplate")},
        {CMD_GETDEFAULT, QStringLiteral("getdefault")}, {CMD_GETCONNECT, QStringLiteral("getconnect")},
    };
    return keywords;
}

// The statements of a script or library text, one per line, continued lines joined as the
// tokenizer joins them (JoinContinuedLines). Each statement keeps the physical line (from 0)
// where it starts.
class CScriptLines {
public:
    // The text is joined in place and the positions of the joins are kept, because Next needs them
    // to turn statements back into physical line numbers.
    void SetText(const QString& text)
    {
        m_Text = text;
        m_Joins.clear();
        m_nPos = 0;
        m_nLine = 0;
        JoinContinuedLines(m_Text, &m_Joins);
    }

    // The next statement, trimmed, with the line where it starts; false at the end.
    bool Next(QString& line, int& startLine)
    {
        const int n = int(m_Text.size());
        if (m_nPos >= n)
            return false;
        int end = int(m_Text.indexOf(u'\n', m_nPos));
        if (end < 0)
            end = n;
        startLine = m_nLine;
        int joined = 0;
        for (int j : m_Joins)
            if (j >= m_nPos && j < end)
                ++joined;
        line = m_Text.mid(m_nPos, end - m_nPos).trimmed();
        m_nLine += 1 + joined;
        // Steps over the line feed. After a last line without one the position is n + 1, which the
        // test at the top also takes as the end.
        m_nPos = end + 1;
        return true;
    }

private:
    QString m_Text;
    std::vector<int> m_Joins;   // line feeds turned into blanks by a continuation
    int m_nPos = 0;
    int m_nLine = 0;
};

// Counts a nested engine against the nesting limit for as long as it runs.
class CNestingGuard {
public:
    CNestingGuard(CScriptRunState& state, const QString& name) : m_State(state)
    {
        // Tested before the count is raised: a constructor that throws gets no destructor call, so
        // a raised count would stay up for the rest of the run.
        if (m_State.nDepth >= SCRIPT_MAX_NESTING)
            throw CScriptError(QStringLiteral("Macros nested too deeply: ") + name);
        ++m_State.nDepth;
    }
    ~CNestingGuard() { --m_State.nDepth; }

private:
    CScriptRunState& m_State;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction, keywords

CScriptEngine::CScriptEngine()
    : m_pEval(new CEval), m_Keywords(BuiltInKeywords())
{
}

// Creates no evaluator. Attach has to hand over the parent's before a word is looked up or a
// statement is run.
CScriptEngine::CScriptEngine(AttachedTag)
    : m_Keywords(BuiltInKeywords())
{
}

// An attached engine borrows its evaluator from the engine it was attached to, which still needs
// it, so just the unattached one deletes it.
CScriptEngine::~CScriptEngine()
{
    Clear();
    if (!m_bAttached)
        delete m_pEval;
}

// Has to come before Load, which turns words into codes and rejects unknown ones. The entry goes
// to the end of the list, so a built-in keyword of the same name is found first. Codes must not be
// negative, since Load takes those as unknown.
void CScriptEngine::AddCommand(int code, const QString& name)
{
    m_Keywords.append({code, name.toLower()});
}

// Functions of the evaluator are asked first and so hide a keyword with the same name. Code 0 is a
// valid answer; -1 means unknown.
int CScriptEngine::LookupCommand(const QString& word) const
{
    if (m_pEval->IsFunction(word))
        return CMD_FUNCTION;
    const QString lower = word.toLower();
    for (const KEYWORD& k : m_Keywords)
        if (k.sName == lower)
            return k.nCode;
    return -1;
}

QString CScriptEngine::GetCommandName(int code) const
{
    for (const KEYWORD& k : m_Keywords)
        if (k.nCode == code)
            return k.sName;
    return QStringLiteral("UNKNOWN");
}

bool CScriptEngine::IsFunction(const QString& name) const
{
    return m_pEval->IsFunction(name);
}

// Drops the loaded script and its event macros but keeps keywords, variables and the callback.
// pCurrent is set to null first because it points into the statements about to be deleted.
void CScriptEngine::Clear()
{
    m_Run.pCurrent = nullptr;
    m_Run.posNextStatement = -1;
    if (m_bOwnsStatements) {
        for (int i = m_Statements.size() - 1; i >= 0; --i)
            delete m_Statements[i];
    }
    m_Statements.clear();
    // Back to owning, so that statements appended by a following Load are freed by this engine.
    // Attach switches it off again after its own call of Clear.
    m_bOwnsStatements = true;
    m_Macros.clear();
    m_Run.onBefore.clear();
    m_Run.onAfter.clear();
}

// Makes this engine a second runner over the other's script. Evaluator and statements are shared
// by pointer, so variables set here are seen there, and the other engine must keep its script
// loaded for as long as this one is in use. Position, loops and arguments stay separate.
void CScriptEngine::Attach(CScriptEngine& other, bool withEvents)
{
    Clear();
    // Has to be tested before m_bAttached is set below: an evaluator borrowed by an earlier Attach
    // belongs to someone else.
    if (!m_bAttached)
        delete m_pEval;
    m_pEval = other.m_pEval;
    m_Statements = other.m_Statements;
    m_bOwnsStatements = false;
    // The other's list starts with the same built-in keywords, so lookups answer alike.
    m_Keywords = other.m_Keywords;
    // The event lists are copied, so an ON executed here does not change the other engine's lists.
    // RunEventMacro leaves them out, which keeps an event macro from setting off events with its
    // own statements.
    if (withEvents) {
        m_Run.onBefore = other.m_Run.onBefore;
        m_Run.onAfter = other.m_Run.onAfter;
    }
    m_Macros = other.m_Macros;
    m_pfnCallback = other.m_pfnCallback;
    m_pUserData = other.m_pUserData;
    m_bAttached = true;
    m_bTrace = other.m_bTrace;
    m_pTraceHook = other.m_pTraceHook;
    m_pLibrarySource = other.m_pLibrarySource;
    m_pGlobalsSource = other.m_pGlobalsSource;
    // One run state for the whole chain of engines, so nesting depth and statement count add up
    // over called macros.
    m_pRunState = other.m_pRunState;
    m_nStatementLimit = other.m_nStatementLimit;
}

// ---------------------------------------------------------------------------------------------
// Loading

void CScriptEngine::Load(const QString& text)
{
    // The old script is gone even if the new one fails. Statements read before an error stay in
    // the list until the next Clear frees them.
    Clear();
    CTokenizer params;
    params.SetSeparators(QStringLiteral(","));
    params.SetBlanks(QStringLiteral(" \t"));
    params.m_sComment = QStringLiteral(";");
    params.m_bMatchQuotes = true;
    // Quotes stay on the tokens: ReadParamText and ExpandParam take them off later, and
    // IsParamExpression recognizes a text by them.
    params.m_bStripQuotes = false;
    params.m_bMatchBrackets = true;

    CScriptLines script, library;
    script.SetText(text);
    bool inLibrary = false;
    QString libraryName;
    int libraryLine = -1;
    m_nLoadLine = -1;

    try {
        for (;;) {
            QString line;
            // An open library is read to its end before the script goes on behind the include.
            // m_nLoadLine stands still meanwhile, so an error in a library is reported at the line
            // of the include.
            if (inLibrary) {
                if (!library.Next(line, libraryLine)) {
                    inLibrary = false;
                    libraryName.clear();
                    libraryLine = -1;
                    continue;
                }
            } else if (!script.Next(line, m_nLoadLine)) {
                break;
            }

            // Command word and rest: the first blank after the word divides them; a ';' outside
            // double quotes ends the line.
            QString word, rest;
            bool inQuotes = false, inRest = false;
            // Quotes are copied along, and of the blanks just the dividing one is dropped. The
            // line let a = 1 ; note gives the word "let" and the rest "a = 1 ", with its last
            // blank.
            for (QChar c : line) {
                if (c == u'"')
                    inQuotes = !inQuotes;
                else if (c == u';' && !inQuotes)
                    break;
                else if (c == u' ' && !inRest && !word.isEmpty()) {
                    inRest = true;
                    continue;
                }
                (inRest ? rest : word) += c;
            }
            // Blank lines and lines that start with ';' leave no word and make no statement.
            if (word.isEmpty())
                continue;

            const int code = LookupCommand(word);
            if (code < 0)
                throw CScriptError(QStringLiteral("Command not recognized '") + word + u'\'');
            params.SetText(rest);
            params.Tokenize();

            if (code == CMD_INCLUDE) {
                const QString name = params.GetToken(0);
                // The include that failed is named, so that a cycle of libraries can be found.
                if (inLibrary)
                    throw CScriptError(QStringLiteral("INCLUDEs may not be nested: library %1 includes %2.").arg(libraryName, name));
                // A source set on this engine goes before the global one. The include itself makes
                // no statement; the library's lines take its place.
                CScriptLibrarySource* source = m_pLibrarySource ? m_pLibrarySource : GetScriptLibrarySource();
                QString body;
                if (!source || !source->FindLibrary(name, body))
                    throw CScriptError(QStringLiteral("Library not found: ") + name);
                library.SetText(body);
                inLibrary = true;
                libraryName = name;
                libraryLine = -1;
                continue;
            }

            auto* statement = new CScriptLine;
            statement->m_nCode = code;
            // For a library statement this is the line of the include in the script; its line
            // within the library goes to m_nLibraryLine.
            statement->m_nLine = m_nLoadLine;
            if (inLibrary) {
                statement->m_sLibrary = libraryName;
                statement->m_nLibraryLine = libraryLine;
            }
            // LET and IF take the rest of the line as one expression, so commas in it do not split
            // it. Other commands get the tokens.
            if (code == CMD_LET || code == CMD_IF)
                statement->m_Params = QStringList{rest};
            else
                statement->m_Params = params.m_Tokens;
            // The size before the append is the index of the MACRO statement itself, which is why
            // RunMacro starts one behind it. The key is upper case.
            if (code == CMD_MACRO)
                m_Macros.insert(statement->m_Params.value(0).toUpper(), int(m_Statements.size()));
            m_Statements.append(statement);
        }
    } catch (CScriptError& e) {
        // -1 means that no line has been noted yet. An error that brings its own line keeps it.
        if (e.m_nLine == -1)
            e.m_nLine = m_nLoadLine;
        throw;
    } catch (const CDbException& e) {
        // Database and standard exceptions are turned into CScriptError, so the caller of Load
        // gets them as one type, with a line.
        throw CScriptError(e.Text(), m_nLoadLine);
    } catch (const std::exception&) {
        throw CScriptError(QStringLiteral("Unknown script error!"), m_nLoadLine);
    }
}

// ---------------------------------------------------------------------------------------------
// Running

bool CScriptEngine::RunMacro(const QString& name, bool mustExist)
{
    // The host's engine begins a run: globals are set once until Reset, and the statement count
    // goes back to 0. Attached engines skip this, or a macro could get round the limit by calling
    // others.
    if (!m_bAttached) {
        if (!m_Run.bGlobalsSet) {
            CScriptGlobalsSource* source = m_pGlobalsSource ? m_pGlobalsSource : GetScriptGlobalsSource();
            if (source)
                source->SetGlobalVars(*m_pEval);
            m_Run.bGlobalsSet = true;
        }
        // A new run: the nesting count is always back at 0 here (the guards unwind it).
        m_pRunState->nStatements = 0;
    }
    // An empty name runs the script from its first statement; macro definitions on the way are
    // jumped over by SkipMacroDefinition.
    m_Run.posNextStatement = m_Statements.isEmpty() ? -1 : 0;
    // A run that stopped or failed inside a loop leaves entries behind, which a stray LOOP or EXIT
    // would use. Arguments are not cleared, since callers add them before this call.
    m_Run.loopStack.clear();
    m_Run.sMacroName = name;
    if (!name.isEmpty()) {
        m_pEval->ExpandName(m_Run.sMacroName);
        const auto it = m_Macros.constFind(m_Run.sMacroName);
        if (it == m_Macros.constEnd()) {
            if (mustExist)
                throw CScriptError(QStringLiteral("Macro not found '") + m_Run.sMacroName + u'\'');
            return false;
        }
        // Starts behind the MACRO statement, since executing that one would skip the body. A macro
        // at index 4 starts at 5; if it is the last statement there is nothing to run.
        m_Run.posNextStatement = it.value() + 1 < m_Statements.size() ? it.value() + 1 : -1;
    }
    // Reached with an empty script or a macro without a following statement. mustExist does not
    // turn this into an error; RunCalledMacro and RunEventMacro do so themselves.
    if (m_Run.posNextStatement < 0)
        return false;
    // A traced run stops on an Esc pressed while it runs, never on one from before it.
    const CEscapeRun escape;
    Execute();
    return true;
}

// Gives the place where the evaluator can keep the compiled form of one parameter. It sits on the
// statement, so loops, later runs and attached engines find it again. A call with a higher index
// may move the vector, so the pointer should be used at once and not kept.
CEval::CCompiledRef* CScriptEngine::Compiled(int index) const
{
    if (!m_Run.pCurrent || index < 0)
        return nullptr;
    std::vector<CEval::CCompiledRef>& kept = m_Run.pCurrent->m_Compiled;
    if (kept.size() <= size_t(index))
        kept.resize(size_t(index) + 1);
    return &kept[size_t(index)];
}

// With a limit of 1000 the thousandth statement still runs and the next one throws. This is also
// what ends a REPEAT without a count that has no way out.
void CScriptEngine::CountStatement()
{
    if (++m_pRunState->nStatements > m_nStatementLimit)
        throw CScriptError(QStringLiteral("Script stopped: more than %1 statements in one run")
                               .arg(m_nStatementLimit));
}

// One round fires the after event of the previous statement, fetches the next, fires its before
// event, offers it to the host's callback and, if that declines, executes it. A position of -1
// ends the run, and GetReturnValue reads it as finished.
void CScriptEngine::Execute()
{
    const CScriptLine* previous = nullptr;
    try {
        for (;;) {
            if (m_Run.posNextStatement < 0 || m_Run.posNextStatement >= m_Statements.size()) {
                m_Run.posNextStatement = -1;
                RefreshVarsWindow();
                return;
            }
            if (previous && !m_Run.onAfter.isEmpty()) {
                for (const EVENT& e : m_Run.onAfter) {
                    // One match is enough, because DoOn keeps at most one entry per command code.
                    if (e.nCode == previous->m_nCode) {
                        const EVENT event = e;
                        RunEventMacro(event.sMacro, *previous, false);
                        break;
                    }
                }
            }

            // The position moves on before the statement runs. Handlers therefore jump by
            // overwriting it, and DoRepeat can store it as the start of the loop body.
            m_Run.pCurrent = m_Statements[m_Run.posNextStatement++];
            previous = m_Run.pCurrent;
            CountStatement();
            // Set before events, callback and execution, so that expressions evaluated in them see
            // the line of this statement.
            m_pEval->SetAt(m_LineSlot, kLineVar, m_Run.pCurrent->m_nLine);

            bool traced = false;
            if (!m_Run.onBefore.isEmpty()) {
                const EVENT* before = nullptr;
                for (const EVENT& e : m_Run.onBefore)
                    if (e.nCode == m_Run.pCurrent->m_nCode) {
                        before = &e;
                        break;
                    }
                if (before) {
                    const QString macro = before->sMacro;
                    // Once a trace call answers true, the later trace calls for this statement are
                    // left out.
                    traced = TraceStatement(true);
                    // A negative return value from the before macro cancels the statement, for the
                    // host as well. Changed parameters have been written back by then, and the
                    // after event still fires, since previous is already set.
                    if (RunEventMacro(macro, *m_Run.pCurrent, true) < 0)
                        continue;
                }
            }
            if (!traced)
                traced = TraceStatement(false);
            // The host sees built-in commands here too and can replace them by returning 1. With
            // another answer the engine executes the statement itself.
            if (m_pfnCallback && m_pfnCallback(m_pUserData, this) == 1) {
                if (!traced)
                    TraceStatement(true);
                continue;
            }
            ExecuteStatement();
            if (!traced)
                TraceStatement(true);
            // Esc is looked at just while the trace window is open; it ends the run after the
            // current statement.
            if (m_pTraceHook && m_pTraceHook->IsTraceWindowOpen() && GetUI()->EscapePressed())
                m_Run.posNextStatement = -1;
        }
    } catch (CScriptError& e) {
        if (e.m_nLine == -1 && m_Run.pCurrent)
            e.m_nLine = m_Run.pCurrent->m_nLine;
        throw;
    }
}

// The position already points at the next statement, so a case that does not touch it simply lets
// the script go on.
void CScriptEngine::ExecuteStatement()
{
    switch (m_Run.pCurrent->m_nCode) {
    case CMD_LET:
        m_pEval->Execute(GetParamText(0), Compiled(0));
        break;
    case CMD_IF: {
        int value = 0;
        m_pEval->EvaluateInt(GetParamText(0), value, Compiled(0));
        // Zero means false: the skip ends behind the matching ELSE or ENDIF, and execution goes on
        // there.
        if (value == 0)
            SkipConditional();
        break;
    }
    case CMD_IFDEF:
    case CMD_IFNDEF:
        // Skips when the two sides differ: IFDEF with a missing variable compares false with true,
        // IFNDEF with an existing one true with false.
        if (m_pEval->IsVar(GetParamText(0)) != (m_Run.pCurrent->m_nCode == CMD_IFDEF))
            SkipConditional();
        break;
    case CMD_ELSE:
        // An ELSE is executed just when the branch above it has run, because a skip from a false
        // IF stops behind it. What follows up to ENDIF must therefore be passed over.
        SkipConditional();
        break;
    case CMD_REPEAT:
        DoRepeat();
        break;
    case CMD_LOOP:
        DoLoop();
        break;
    case CMD_EXIT:
        DoExit();
        break;
    case CMD_MACRO:
        // Meeting a definition in the normal flow does not run it; RunMacro enters a body
        // directly.
        SkipMacroDefinition();
        break;
    // Ends this engine's run and no more. After a called macro the caller goes on with its next
    // statement.
    case CMD_ENDM:
    case CMD_STOP:
        m_Run.posNextStatement = -1;
        break;
    case CMD_RUN:
    case CMD_GENPART:
        RunCalledMacro();
        break;
    case CMD_PARAMETERS:
        DoParameters();
        break;
    case CMD_RETURN:
        DoReturn();
        break;
    case CMD_RETVAL:
        // Hands over what RunCalledMacro took from the macro called last by this engine, or what
        // this engine's own RETURN set.
        if (GetParamCount() > 0)
            m_pEval->SetVar(GetParamText(0), m_Run.dReturnValue);
        break;
    case CMD_SWAP:
        m_pEval->SwapVars(GetParamText(0), GetParamText(1));
        break;
    case CMD_UNDEF:
        m_pEval->RemoveVar(GetParamText(0));
        break;
    case CMD_ON:
        DoOn();
        break;
    case CMD_THROW:
        // Thrown without a line; the catch in Execute adds the current one.
        throw CScriptError(ExpandParam(0, nullptr));
    case CMD_TRACE:
        if (m_pTraceHook)
            m_pTraceHook->TraceCommand(*this);
        break;
    case CMD_GETSEAM: case CMD_GETFRAME: case CMD_GETHOLES: case CMD_GETHOLE: case CMD_GETWEIGHT:
    case CMD_GETISO: case CMD_GETPLATE: case CMD_GETDEFAULT: case CMD_GETCONNECT:
        DoCatalogQuery();
        break;
    default:
        // endif, include, the catalogue queries, function lines and host codes that
        // the host did not take.
        break;
    }
}

// Moves the position behind the ELSE or ENDIF that belongs to the current IF. In if, if, else,
// endif, else the inner ELSE is passed at depth 2, the inner ENDIF brings the depth back to 1, and
// the last ELSE ends the skip.
void CScriptEngine::SkipConditional()
{
    int depth = 1;
    while (m_Run.posNextStatement >= 0 && m_Run.posNextStatement < m_Statements.size()) {
        const int code = m_Statements[m_Run.posNextStatement++]->m_nCode;
        if (code == CMD_IF || code == CMD_IFDEF || code == CMD_IFNDEF)
            ++depth;
        else if (code == CMD_ENDIF) {
            if (--depth == 0)
                return;
        } else if (code == CMD_ELSE && depth == 1)
            return;
    }
    throw CScriptError(QStringLiteral("Missing ENDIF"));
}

// Moves behind the LOOP of the current level, counting inner REPEATs. Needed for a count below 1
// and for an EXIT taken before the loop's end has been reached once.
void CScriptEngine::SkipLoopBody()
{
    int depth = 1;
    while (m_Run.posNextStatement >= 0 && m_Run.posNextStatement < m_Statements.size()) {
        const int code = m_Statements[m_Run.posNextStatement++]->m_nCode;
        if (code == CMD_REPEAT)
            ++depth;
        else if (code == CMD_LOOP && --depth == 0)
            return;
    }
    throw CScriptError(QStringLiteral("Missing LOOP"));
}

// Needs no depth count, as a MACRO inside a definition is an error.
void CScriptEngine::SkipMacroDefinition()
{
    while (m_Run.posNextStatement >= 0 && m_Run.posNextStatement < m_Statements.size()) {
        const int code = m_Statements[m_Run.posNextStatement++]->m_nCode;
        if (code == CMD_ENDM)
            return;
        if (code == CMD_MACRO)
            throw CScriptError(QStringLiteral("Nested MACROs not allowed!"));
    }
    throw CScriptError(QStringLiteral("Missing ENDM"));
}

void CScriptEngine::DoRepeat()
{
    // Without a count the loop is practically endless and is left by EXIT, RETURN, STOP or the
    // statement limit.
    int count = 2147483647;
    if (GetParamCount() > 0)
        m_pEval->EvaluateInt(GetParamText(0), count, Compiled(0));
    if (count < 1) {
        SkipLoopBody();
        return;
    }
    // Holds the first statement of the body, the position behind LOOP (-1 until LOOP is first
    // reached) and the passes still to do, including the one now starting.
    m_Run.loopStack.append({m_Run.posNextStatement, -1, count});
}

// Counts down at the end of a pass. With a count of 3 the first LOOP leaves 2 and jumps back, the
// second leaves 1 and jumps back, the third leaves 0, drops the entry and goes on. Without an open
// loop the statement does nothing.
void CScriptEngine::DoLoop()
{
    if (m_Run.loopStack.isEmpty())
        return;
    LOOP& top = m_Run.loopStack.last();
    // Noted on each arrival, so that an EXIT in a later pass can jump straight out.
    top.posExit = m_Run.posNextStatement;
    if (top.nCount == 0)
        return;
    if (--top.nCount > 0)
        m_Run.posNextStatement = top.posStart;
    else
        m_Run.loopStack.removeLast();
}

// Leaves the innermost loop. In the first pass the end is not known yet and is searched for from
// here; in later passes DoLoop has stored it.
void CScriptEngine::DoExit()
{
    if (m_Run.loopStack.isEmpty())
        return;
    const LOOP top = m_Run.loopStack.last();
    if (top.posExit >= 0)
        m_Run.posNextStatement = top.posExit;
    else
        SkipLoopBody();
    m_Run.loopStack.removeLast();
}

// Runs the macro on a new attached engine, which shares the variables but has its own position,
// loops and arguments, so this engine's place in the script is kept. The guard lowers the nesting
// count again even when the macro throws.
void CScriptEngine::RunCalledMacro()
{
    const QString name = GetParamText(0);
    CNestingGuard nesting(*m_pRunState, name);
    std::unique_ptr<CScriptEngine> called(new CScriptEngine(AttachedTag()));
    called->Attach(*this, true);
    // Parameter 0 is the macro's name. The others are passed as unevaluated text, which
    // DoParameters evaluates in the called engine.
    for (int i = 1; i < m_Run.pCurrent->m_Params.size(); ++i)
        called->AddArgument(m_Run.pCurrent->m_Params[i]);
    const bool ran = called->RunMacro(name, true);
    m_Run.dReturnValue = called->m_Run.dReturnValue;
    if (!ran)
        throw CScriptError(QStringLiteral("Macro not found: ") + name);
}

// Like RunCalledMacro, but the arguments are the parameters of the statement that set off the
// event, and no events fire inside. The return value goes to Execute and leaves dReturnValue of
// this engine alone.
double CScriptEngine::RunEventMacro(const QString& name, const CScriptLine& statement, bool returnParams)
{
    CNestingGuard nesting(*m_pRunState, name);
    std::unique_ptr<CScriptEngine> event(new CScriptEngine(AttachedTag()));
    event->Attach(*this, false);
    for (const QString& p : statement.m_Params)
        event->AddArgument(p);
    if (!event->RunMacro(name, true))
        throw CScriptError(QStringLiteral("Event not found: ") + name);
    // Has to happen before the event engine is destroyed, because the parameter names are kept in
    // it.
    if (returnParams)
        for (int i = 0; i < statement.m_Params.size(); ++i)
            event->ReturnParam(i, statement.m_Params[i]);
    return event->m_Run.dReturnValue;
}

// Gives the arguments names. After run m, 2+3 the statement parameters a, b sets a to 5 and
// removes b, so the macro can test with IFDEF whether an argument was passed.
void CScriptEngine::DoParameters()
{
    for (int i = 0; i < GetParamCount(); ++i) {
        const QString name = GetParamText(i);
        try {
            const QString argument = m_Run.arguments.value(i);
            if (!argument.isEmpty()) {
                double value = 0;
                try {
                    m_pEval->Evaluate(argument, value);
                } catch (const CScriptError&) {
                    // An argument that cannot be evaluated counts as 0 and does not stop the
                    // script.
                    value = 0;
                }
                m_pEval->SetVar(name, value);
                m_Run.paramNames.append(name);
            } else {
                m_pEval->RemoveVar(name);
            }
        } catch (CScriptError& e) {
            // Adds the macro's name to the message while leaving the error otherwise as it is;
            // Execute then supplies the line.
            e.m_sError = e.m_sError + QStringLiteral(" -> ") + m_Run.sMacroName;
            throw;
        }
    }
}

// Ends the macro and keeps its result in three places: dReturnValue for the caller, the variable
// RETVAL for expressions, and the second parameter as text for GetReturnValue. Without an
// expression the value is 0.
void CScriptEngine::DoReturn()
{
    const QString expression = GetParamText(0);
    double value = 0;
    if (!expression.isEmpty())
        m_pEval->Evaluate(expression, value, Compiled(0));
    m_Run.dReturnValue = value;
    m_pEval->SetVar(kRetvalVar, value);
    m_Run.sReturnText = GetParamText(1);
    m_Run.posNextStatement = -1;
    m_Run.loopStack.clear();
}

// Sets the before and after macro of a command. Both are replaced together, so leaving one out
// removes it, and naming just the command removes both. The change holds for this engine and the
// macros it calls afterwards, not for its caller.
void CScriptEngine::DoOn()
{
    const int code = LookupCommand(GetParamText(0));
    if (code < 0)
        throw CScriptError(QStringLiteral("Unknown command in ON statement."));
    const QString before = GetParamText(1), after = GetParamText(2);
    auto replace = [code](QVector<EVENT>& list, const QString& macro) {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].nCode == code) {
                list.remove(i);
                break;
            }
        if (!macro.isEmpty())
            list.append({code, macro});
    };
    replace(m_Run.onBefore, before);
    replace(m_Run.onAfter, after);
}

// Gives an answer just when the position is -1. A caller must check the result, since value and
// text are otherwise left untouched.
bool CScriptEngine::GetReturnValue(double& value, QString& text) const
{
    if (m_Run.posNextStatement >= 0)
        return false;
    value = m_Run.dReturnValue;
    text = m_Run.sReturnText;
    return true;
}

// Copies the current value of the macro's parameter into the variable the caller named as its
// argument.
void CScriptEngine::ReturnParam(int index, const QString& target)
{
    if (index < 0 || index >= m_Run.paramNames.size())
        return;
    try {
        double value = 0;
        m_pEval->Evaluate(m_Run.paramNames[index], value);
        m_pEval->SetVar(target, value);
    } catch (const CScriptError&) {
        // A parameter whose value cannot be evaluated returns nothing; the caller keeps its variable.
    }
}

// ---------------------------------------------------------------------------------------------
// The host's view

void CScriptEngine::SetCallback(SCRIPT_CALLBACK callback, void* userData)
{
    // Attached engines copy both pointers and pass themselves to the callback, so it must read
    // command and parameters from the engine it is given, not from the host's.
    m_pfnCallback = callback;
    m_pUserData = userData;
}

// -1 before a statement has been fetched, so it cannot be confused with a host command of code 0.
int CScriptEngine::GetCommand() const
{
    return m_Run.pCurrent ? m_Run.pCurrent->m_nCode : -1;
}

int CScriptEngine::GetParamCount() const
{
    return m_Run.pCurrent ? int(m_Run.pCurrent->m_Params.size()) : 0;
}

// The current statement stays set after a run has ended, so the line of the last one can still be
// asked for. Without one this is the line reached by Load.
int CScriptEngine::GetLineNumber() const
{
    return m_Run.pCurrent ? m_Run.pCurrent->m_nLine : m_nLoadLine;
}

// The default holds for an index that does not exist; an empty parameter gives an empty text. Both
// return false, while a quoted empty text returns true.
bool CScriptEngine::ReadParamText(int index, QString& value, const QString& defaultValue) const
{
    value = defaultValue;
    if (!m_Run.pCurrent || index < 0 || index >= m_Run.pCurrent->m_Params.size())
        return false;
    value = m_Run.pCurrent->m_Params[index];
    if (value.isEmpty())
        return false;
    // A single quote character both starts and ends the text, hence the size test; it gives an
    // empty text.
    if (value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.size() > 1 ? value.mid(1, value.size() - 2) : QString();
    return true;
}

// The parameter at index, or null when it is missing or blank.
const QString* CScriptEngine::NonBlankParam(int index) const
{
    if (!m_Run.pCurrent || index < 0 || index >= m_Run.pCurrent->m_Params.size())
        return nullptr;
    const QString& param = m_Run.pCurrent->m_Params[index];
    for (QChar c : param)
        if (!c.isSpace())
            return &param;
    return nullptr;
}

// The default stays in value when the parameter is missing, blank or cannot be evaluated. The
// separate result keeps a failed evaluation from touching value.
bool CScriptEngine::ReadParamInt(int index, int& value, int defaultValue)
{
    value = defaultValue;
    const QString* param = NonBlankParam(index);
    if (!param)
        return false;
    try {
        int result = 0;
        m_pEval->EvaluateInt(*param, result, Compiled(index));
        value = result;
        return true;
    } catch (const CScriptError&) {
        return false;
    }
}

bool CScriptEngine::ReadParamDouble(int index, double& value, double defaultValue)
{
    value = defaultValue;
    const QString* param = NonBlankParam(index);
    if (!param)
        return false;
    try {
        double result = 0;
        m_pEval->Evaluate(*param, result, Compiled(index));
        value = result;
        return true;
    } catch (const CScriptError&) {
        return false;
    }
}

QString CScriptEngine::GetParamText(int index) const
{
    QString value;
    ReadParamText(index, value, QString());
    return value;
}

// A missing or faulty parameter reads as 0. Code that must tell this from a real 0 needs the
// result of ReadParamInt.
int CScriptEngine::GetParamInt(int index)
{
    int value = 0;
    ReadParamInt(index, value, 0);
    return value;
}

double CScriptEngine::GetParamDouble(int index)
{
    double value = 0;
    ReadParamDouble(index, value, 0);
    return value;
}

namespace {

// Shared by the engines of the whole program. While they are null, text passes unexpanded and
// catalogue queries go to CNoScriptCatalog.
TEXTMACRO_EXPANDER g_textMacros = nullptr;
CScriptCatalog* g_scriptCatalog = nullptr;

// A script's format text filled with values: numeric conversions (f, e, g in either case; d and i
// as "%.0f") take the next value; "%%" is '%'; a conversion without a value left and every other
// conversion stay as written. Conversions are read as the safe formatter reads them.
QString FormatParamText(const QString& format, const QVector<double>& values)
{
    // For example, "%.1f mm, %d%%" with the values 2.5 and 7 gives "2.5 mm, 7%".
    QString out;
    int next = 0;
    for (int i = 0; i < format.size();) {
        if (format[i] != u'%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        CFormatConversion c;
        if (!ReadFormatConversion(format, i, c)) {
            // An unreadable conversion ends the filling, and the rest of the text is copied as it
            // stands.
            out += format.mid(i);
            break;
        }
        const QString written = format.mid(i, c.length);
        i += c.length;
        // Tested before a value is taken, so a conversion such as %s uses none up.
        if (!QStringLiteral("fFeEgGdi").contains(c.letter) || next >= values.size()) {
            out += written;
            continue;
        }
        const double value = values[next++];
        // The value is used up here although it is not shown, which keeps the following
        // conversions on their own values.
        if (!c.usable) {
            out += written;
            continue;
        }
        // The values are doubles, so an integer conversion is written as a number without
        // decimals: 2.7 under %d becomes 3, rounded and not cut off.
        if (c.letter == u'd' || c.letter == u'i') {
            c.precision = 0;
            c.letter = u'f';
        }
        out += FormatConversion(c, value);
    }
    return out;
}

// The queries' answers without a catalogue.
class CNoScriptCatalog : public CScriptCatalog {
public:
    // Outputs are filled even though the answer says failure, so the script's variables get
    // defined values.
    int DetSeam(int, double, double& b, double& f, double& nb, double& nf) override { b = f = nb = nf = 0; return -1; }
    bool GetSeam(int, double, double& b, double& f, double& nb, double& nf, int& w) override
    {
        b = f = nb = nf = 0;
        w = 0;
        return false;
    }
    bool GetFrame(int, double& a, double& b, double& c, double& d) override { a = b = c = d = 0; return false; }
    bool GetHoleInfo(int, double, double& a, double& b, double& c) override { a = b = c = 0; return false; }
    bool GetHolePos(int, double, double, double& p) override { p = 0; return false; }
    double GetDensity(int) override { return 0; }
    bool GetInsulation(long, double& t) override { t = 0; return false; }
    // Replaces the length and width passed in but leaves the double alone, so GETPLATE writes
    // DICKE back unchanged.
    bool GetMaxPlate(int, double&, long& l, long& w, bool) override { l = 3000; w = 1500; return false; }
    long GetDefaultID(const QString&) override { return -1; }
    QString GetConnection(long, int) override { return QString(); }
};

} // namespace

void SetTextMacroExpander(TEXTMACRO_EXPANDER expander)
{
    g_textMacros = expander;
}

QString ExpandTextMacros(const QString& text, MACRO_CALLBACK callback)
{
    return g_textMacros ? g_textMacros(text, callback) : text;
}

void SetScriptCatalog(CScriptCatalog* catalog)
{
    // Just the pointer is kept and it is not deleted here; the catalogue must stay alive until
    // another one or null is set.
    g_scriptCatalog = catalog;
}

CScriptCatalog* GetScriptCatalog()
{
    return g_scriptCatalog;
}

// Fills in values, trims, strips the quotes and then expands text macros, in this order. Parameter
// 1 of tag 1, "L=%.0f", 2*5 goes from "L=%.0f" in quotes to "L=10" in quotes and ends as L=10. A
// missing parameter gives "?".
QString CScriptEngine::ExpandParam(int index, MACRO_CALLBACK callback)
{
    if (!m_Run.pCurrent || index < 0 || index >= m_Run.pCurrent->m_Params.size())
        return QStringLiteral("?");
    const QStringList& params = m_Run.pCurrent->m_Params;
    QString text = params[index];
    if (text.contains(u'%')) {
        QVector<double> values;
        for (int i = index + 1; i < params.size(); ++i) {
            double value = 0;
            try {
                m_pEval->Evaluate(params[i], value, Compiled(i));
            } catch (const CScriptError&) {
                // Unlike ReadParamDouble, a bad value stops the script here, even if the format
                // has no conversion left for it.
                throw CScriptError(QStringLiteral("Bad Expression: ") + params[i]);
            }
            values << value;
        }
        text = FormatParamText(text, values);
    }
    text = text.trimmed();
    if (text.size() > 1 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    if (g_textMacros) {
        // Replaced before the call, so that the expander sees '$' as its label macro. Without an
        // expander the character stays.
        text.replace(u'$', QStringLiteral("&label;"));
        text = g_textMacros(text, callback);
    }
    return text;
}

// Tells an expression from plain text. Quoted text, "$" and an empty parameter are settled as
// text, numbers and known variables as expressions; what remains is tried out.
bool CScriptEngine::IsParamExpression(int index)
{
    if (!m_Run.pCurrent || index < 0 || index >= m_Run.pCurrent->m_Params.size())
        return false;
    const QString param = m_Run.pCurrent->m_Params[index];
    if (param.isEmpty() || param.startsWith(u'"') || param == QLatin1String("$"))
        return false;
    if (CEval::IsNumber(param) || m_pEval->IsVar(param))
        return true;
    // Decided on a copy: an assignment in the parameter must not change the script's variables.
    CEval copy;
    const QHash<QString, double>& table = m_pEval->GetTable();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        copy.SetAt(it.key(), it.value());
    // The angle setting is copied along with the variables, so the trial runs under the same
    // conditions as the real evaluation.
    copy.SetNegativeAngles(m_pEval->GetNegativeAngles());
    try {
        return copy.Execute(param);
    } catch (const CScriptError&) {
        return false;
    }
}

// Output parameters are optional: one left off the end or left empty is passed over, so a script
// names just the results it wants.
void CScriptEngine::SetOut(int index, double value)
{
    if (index >= GetParamCount())
        return;
    const QString name = GetParamText(index);
    if (!name.isEmpty())
        m_pEval->SetVar(name, value);
}

void CScriptEngine::DoCatalogQuery()
{
    // Stands in for a missing catalogue, so the cases below need no test for null.
    static CNoScriptCatalog none;
    CScriptCatalog* cat = g_scriptCatalog ? g_scriptCatalog : &none;
    // Reads a variable of the script by its name. Unlike ReadParamInt it lets an evaluation error
    // pass and so stop the script.
    auto readInt = [&](const char* name) {
        int v = 0;
        m_pEval->EvaluateInt(QLatin1String(name), v);
        return v;
    };
    auto readDouble = [&](const char* name) {
        double v = 0;
        m_pEval->Evaluate(QLatin1String(name), v);
        return v;
    };
    switch (m_Run.pCurrent->m_nCode) {
    case CMD_GETSEAM: {
        double b = 0, f = 0, nb = 0, nf = 0;
        int first = 0;
        // The parameter count picks the form. With fewer than three the seam is determined from
        // MAT and DICKE, and results start at parameter 0; otherwise parameter 0 is the seam's id
        // and results start at 1. So getseam 7, x, y puts b into x and f into y.
        if (GetParamCount() < 3) {
            const int mat = readInt("MAT");
            const double dicke = readDouble("DICKE");
            m_pEval->SetVar(QStringLiteral("SID"), cat->DetSeam(mat, dicke, b, f, nb, nf));
        } else {
            int id = 0;
            ReadParamInt(0, id, 0);
            const double dicke = readDouble("DICKE");
            int what = 0;
            cat->GetSeam(id, dicke, b, f, nb, nf, what);
            m_pEval->SetVar(QStringLiteral("SID"), id);
            first = 1;
        }
        SetOut(first, b);
        SetOut(first + 1, f);
        SetOut(first + 2, nb);
        SetOut(first + 3, nf);
        break;
    }
    case CMD_GETFRAME: {
        double a = 0, b = 0, c = 0, d = 0;
        cat->GetFrame(GetParamInt(0), a, b, c, d);
        SetOut(1, a);
        SetOut(2, b);
        SetOut(3, c);
        SetOut(4, d);
        break;
    }
    case CMD_GETHOLES: {
        double a = 0, b = 0, c = 0;
        // Read ahead of the call, which fixes that parameter 0 is evaluated before parameter 1;
        // C++ leaves the order open among call arguments.
        const int id = GetParamInt(0);
        cat->GetHoleInfo(id, GetParamInt(1), a, b, c);
        SetOut(2, a);
        SetOut(3, b);
        SetOut(4, c);
        break;
    }
    case CMD_GETHOLE: {
        double p = 0;
        const int id = GetParamInt(0);
        const int edge = GetParamInt(1);
        cat->GetHolePos(id, edge, GetParamInt(2), p);
        SetOut(3, p);
        break;
    }
    case CMD_GETWEIGHT:
        SetOut(1, cat->GetDensity(GetParamInt(0)));
        break;
    case CMD_GETISO: {
        double t = 0;
        cat->GetInsulation(GetParamInt(0), t);
        SetOut(1, t);
        break;
    }
    case CMD_GETPLATE: {
        // Length and width go in from parameters 0 and 1, may be changed by the catalogue, and
        // come out in 2 and 3. DICKE is passed by reference too and therefore written back.
        long length = GetParamInt(0);
        long width = GetParamInt(1);
        const int mat = readInt("MAT");
        double dicke = readDouble("DICKE");
        cat->GetMaxPlate(mat, dicke, length, width, true);
        m_pEval->SetVar(QStringLiteral("DICKE"), dicke);
        SetOut(2, double(length));
        SetOut(3, double(width));
        break;
    }
    case CMD_GETDEFAULT:
        SetOut(1, double(cat->GetDefaultID(GetParamText(0))));
        break;
    case CMD_GETCONNECT: {
        const int end = GetParamInt(0);
        const int pid = readInt("PID");
        // Scripts count ends from 1, the catalogue from 0.
        const QString text = cat->GetConnection(pid, end - 1);
        double a = 0, b = 0;
        // A text "12,5" gives a = 12 and b = 5, "12" gives a = 12 and leaves b at 0, and a blank
        // one leaves both at 0.
        const int comma = text.indexOf(u',', 1);
        if (comma > 0) {
            m_pEval->Evaluate(text.left(comma), a);
            m_pEval->Evaluate(text.mid(comma + 1), b);
        } else if (!text.trimmed().isEmpty()) {
            m_pEval->Evaluate(text, a);
        }
        SetOut(1, a);
        SetOut(2, b);
        break;
    }
    default:
        break;
    }
}

// Statements and macros stay loaded, so no new Load is needed. Arguments, events and return value
// are dropped with m_Run, and with it the globals flag, so the next RunMacro sets the globals
// again. Variables set by the host are gone and must be set anew.
void CScriptEngine::Reset()
{
    m_Run = RUN();
    m_pEval->ClearVars();
    ClearTrace();
}

// ---------------------------------------------------------------------------------------------
// Trace

bool CScriptEngine::TraceStatement(bool executed)
{
    // Without a hook the answer is false, meaning not traced.
    return m_pTraceHook ? m_pTraceHook->TraceStatement(*this, executed) : false;
}

void CScriptEngine::ClearTrace()
{
    // The engine's own trace state is emptied first, so the hook finds it already cleared.
    m_bTrace = false;
    m_Watches.clear();
    if (m_pTraceHook)
        m_pTraceHook->ClearTrace(*this);
}

void CScriptEngine::RefreshVarsWindow()
{
    // The variables window belongs to the engine the host made, never to attached ones.
    if (m_pTraceHook && !m_bAttached)
        m_pTraceHook->RefreshVarsWindow(*this);
}
