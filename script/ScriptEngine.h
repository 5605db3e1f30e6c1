// The line-oriented script interpreter of the catalogue's programs: formulas and price macros,
// part tests, the 2D, 3D and shapes scripts, and the libraries they include. A host creates an
// engine, may register commands of its own (handled through its callback), loads a text and runs
// its top part or one of its macros. Every failure is a thrown CScriptError carrying the line.
//
// The script language: one statement per line, the first word its command and the rest its
// parameters separated by commas; ';' outside double quotes starts a comment; '~' at the end of a
// line continues the statement on the next; expressions are those of CEval, whose variables are
// the script's; "macro" … "endm" sections are run by name.
#pragma once
#include "script/Eval.h"
#include "script/ScriptSources.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

// Limits of one top-level run (RunMacro of an engine that is not attached), with every macro and
// event macro it calls: statements executed, and "run", "genpart" and event-macro engines nested.
const int SCRIPT_MAX_STATEMENTS = 10000000;
const int SCRIPT_MAX_NESTING = 256;

// Command codes of the engine's own keywords; hosts use codes outside 0x7000 and 0x8000-0x801F.
enum SCRIPT_COMMAND {
    CMD_FUNCTION = 0x7000,   // a line that starts with an evaluator function name
    CMD_LET = 0x8000, CMD_IF = 0x8001, CMD_ELSE = 0x8002, CMD_ENDIF = 0x8003, CMD_REPEAT = 0x8004,
    CMD_LOOP = 0x8005, CMD_EXIT = 0x8006, CMD_MACRO = 0x8007, CMD_ENDM = 0x8008, CMD_SWAP = 0x8009,
    CMD_RUN = 0x800A, CMD_PARAMETERS = 0x800B, CMD_RETVAL = 0x800C, CMD_THROW = 0x800D,
    CMD_IFDEF = 0x800E, CMD_IFNDEF = 0x800F, CMD_UNDEF = 0x8010, CMD_ON = 0x8011, CMD_STOP = 0x8012,
    CMD_TRACE = 0x8013, CMD_GENPART = 0x8014, CMD_INCLUDE = 0x8015, CMD_GETSEAM = 0x8016,
    CMD_GETFRAME = 0x8017, CMD_GETHOLES = 0x8018, CMD_GETHOLE = 0x8019, CMD_GETWEIGHT = 0x801A,
    CMD_GETISO = 0x801B, CMD_GETPLATE = 0x801C, CMD_GETDEFAULT = 0x801D, CMD_GETCONNECT = 0x801E,
    CMD_RETURN = 0x801F
};

class CScriptEngine;

// The host's part of every statement: 1 when the host has carried it out, else the engine does.
typedef int (*SCRIPT_CALLBACK)(void* userData, CScriptEngine* engine);
// A caller's own text macros: name as written, expanded arguments, value (preset "?");
// true when it set the value.
typedef bool (*MACRO_CALLBACK)(const QString& name, const QString& arguments, QString& value);

// The program's text macros ("&name;"), once they exist; without an expander a text stays as
// it is. ExpandParam and the catalogue's category texts go through it.
using TEXTMACRO_EXPANDER = QString (*)(const QString& text, MACRO_CALLBACK callback);
void SetTextMacroExpander(TEXTMACRO_EXPANDER expander);
QString ExpandTextMacros(const QString& text, MACRO_CALLBACK callback);

// What the catalogue queries of the scripts ("getseam" … "getconnect") ask; the catalogue
// sets itself here when it opens. Null: the queries store zeros (-1 for ids).
class CScriptCatalog {
public:
    virtual ~CScriptCatalog() = default;
    virtual int DetSeam(int materialID, double thickness, double& bord, double& falz, double& notchBord,
                        double& notchFalz) = 0;
    virtual bool GetSeam(int falzID, double thickness, double& bord, double& falz, double& notchBord,
                         double& notchFalz, int& notchWhat) = 0;
    virtual bool GetFrame(int verbindID, double& minStraight, double& deduction, double& notchBord,
                          double& notchFalz) = 0;
    virtual bool GetHoleInfo(int leitblechID, double edgeLength, double& count, double& diameter, double& distance) = 0;
    virtual bool GetHolePos(int leitblechID, double edgeLength, double index, double& position) = 0;
    virtual double GetDensity(int materialID) = 0;   // kg/dm³, 0 when unknown
    virtual bool GetInsulation(long isolierID, double& thickness) = 0;
    virtual bool GetMaxPlate(int materialID, double& thickness, long& length, long& width, bool quiet) = 0;
    virtual long GetDefaultID(const QString& property) = 0;
    virtual QString GetConnection(long teileID, int end) = 0;
};
void SetScriptCatalog(CScriptCatalog* catalog);
CScriptCatalog* GetScriptCatalog();

// One compiled statement.
class CScriptLine {
public:
    int m_nCode = 0;
    int m_nLine = -1;          // physical line of the loaded text where it starts, from 0; for a
                               // statement of an included library, the line of the "include"
    QString m_sLibrary;        // the included library's name; empty for the loaded text
    int m_nLibraryLine = -1;   // physical line in the library text, from 0; -1 for the loaded text
    QStringList m_Params;      // as written ("let" and "if": the whole rest of the line)
    // The evaluator's compiled form of each parameter run as an expression, made at its first
    // runs and kept with the statement (engines attached to this one use them too).
    mutable std::vector<CEval::CCompiledRef> m_Compiled;
};

// Statements and nested engines counted against the limits; shared by a top-level run and
// every engine attached below it.
struct CScriptRunState {
    qint64 nStatements = 0;
    int nDepth = 0;
};

class CScriptEngine {
public:
    struct KEYWORD { int nCode; QString sName; };
    struct EVENT { int nCode; QString sMacro; };
    struct LOOP { int posStart; int posExit; int nCount; };
    struct WATCH { QString sName; double dValue; };

    CScriptEngine();
    ~CScriptEngine();
    CScriptEngine(const CScriptEngine&) = delete;
    CScriptEngine& operator=(const CScriptEngine&) = delete;

    // --- keywords and loading ---
    void AddCommand(int code, const QString& name);
    int LookupCommand(const QString& word) const;     // CMD_FUNCTION, a keyword's code, or -1
    QString GetCommandName(int code) const;           // "UNKNOWN" when no keyword has the code
    bool IsFunction(const QString& name) const;
    void Load(const QString& text);
    void Clear();
    // Runs the other engine's script in its variables (called macros, event macros).
    void Attach(CScriptEngine& other, bool withEvents);

    // --- running ---
    // The top part (empty name) or the named macro; true when something was run. A missing
    // macro throws "Macro not found '<NAME>'" with mustExist, else gives false.
    bool RunMacro(const QString& name, bool mustExist = false);
    void Execute();
    // False while a run was left by a failure.
    bool GetReturnValue(double& value, QString& text) const;
    void AddArgument(const QString& text) { m_Run.arguments.append(text); }
    void ReturnParam(int index, const QString& target);

    // --- the host's view ---
    void SetCallback(SCRIPT_CALLBACK callback, void* userData);
    int GetCommand() const;
    int GetParamCount() const;
    int GetLineNumber() const;
    bool ReadParamText(int index, QString& value, const QString& defaultValue) const;
    bool ReadParamInt(int index, int& value, int defaultValue);
    bool ReadParamDouble(int index, double& value, double defaultValue);
    QString GetParamText(int index) const;
    int GetParamInt(int index);
    double GetParamDouble(int index);
    // A number, a variable or a statement the evaluator runs; decided on a copy of the
    // variables, so nothing changes.
    bool IsParamExpression(int index);
    // The parameter with its '%' conversions filled from the parameters after it, trimmed and
    // unquoted; "?" when there is no such parameter. Throws "Bad Expression: <parameter>".
    // Then "$" becomes "&label;" and the text macros are expanded (with an expander set).
    QString ExpandParam(int index, MACRO_CALLBACK callback = nullptr);

    void SetVar(const QString& name, double value) { m_pEval->SetVar(name, value); }
    void SetVars(const QString& names, const QString& values) { m_pEval->SetVars(names, values); }
    bool GetVar(const QString& name, double& value) const { return m_pEval->GetVar(name, value); }
    void RemoveVar(const QString& name) { m_pEval->RemoveVar(name); }
    bool Evaluate(const QString& expression, double& value) { return m_pEval->Evaluate(expression, value); }
    bool EvaluateInt(const QString& expression, int& value) { return m_pEval->EvaluateInt(expression, value); }
    void SetNegativeAngles(bool on) { m_pEval->SetNegativeAngles(on); }
    // Puts the engine back to what a new engine with the same script, keywords, callback and
    // sources is: no variables, no return value or text, no events, loops, arguments, trace or
    // watches; the catalogue's globals go in again at the next run.
    void Reset();
    // Statements one top-level run may execute (with every macro it calls); the program keeps
    // SCRIPT_MAX_STATEMENTS. Attached engines count against the limit of the engine they run in.
    void SetStatementLimit(qint64 limit) { m_nStatementLimit = limit; }
    qint64 GetStatementLimit() const { return m_nStatementLimit; }
    CEval& GetEval() { return *m_pEval; }

    // --- narrow interfaces ---
    void SetTraceHook(CScriptTraceHook* hook) { m_pTraceHook = hook; }
    CScriptTraceHook* GetTraceHook() const { return m_pTraceHook; }
    // This engine's own sources; null falls back to the process-wide slot.
    void SetLibrarySource(CScriptLibrarySource* source) { m_pLibrarySource = source; }
    void SetGlobalsSource(CScriptGlobalsSource* source) { m_pGlobalsSource = source; }
    bool TraceStatement(bool executed);
    void ClearTrace();
    void RefreshVarsWindow();

    // --- read access for hosts, the trace and tests ---
    const QVector<CScriptLine*>& GetStatements() const { return m_Statements; }
    const CScriptLine* GetCurrentStatement() const { return m_Run.pCurrent; }
    QString GetMacroName() const { return m_Run.sMacroName; }
    bool IsAttached() const { return m_bAttached; }

    int m_nSourceID = -1;   // the script kind of the loaded text; set by the host
    bool m_bTrace = false;  // tracing switched on by the "trace" statement
    QVector<WATCH> m_Watches;

private:
    const QString* NonBlankParam(int index) const;
    struct AttachedTag {};
    explicit CScriptEngine(AttachedTag);

    void ExecuteStatement();
    void SkipConditional();
    void SkipLoopBody();
    void SkipMacroDefinition();
    void RunCalledMacro();
    double RunEventMacro(const QString& name, const CScriptLine& statement, bool returnParams);
    void DoParameters();
    void DoReturn();
    void DoOn();
    void DoRepeat();
    void DoLoop();
    void DoExit();
    void CountStatement();
    // Where the current statement keeps the compiled form of parameter `index`.
    CEval::CCompiledRef* Compiled(int index) const;
    void DoCatalogQuery();
    void SetOut(int index, double value);

    // Everything a run leaves behind. A new engine starts with these values and Reset() puts
    // them back, so that state added here is never left over from an earlier run.
    struct RUN {
        QString sMacroName;
        const CScriptLine* pCurrent = nullptr;
        QVector<EVENT> onBefore;           // set by "on" statements
        QVector<EVENT> onAfter;
        QVector<LOOP> loopStack;
        QStringList arguments;
        QStringList paramNames;
        double dReturnValue = 0;
        QString sReturnText;
        int posNextStatement = -1;         // index in m_Statements; -1 ends the run
        bool bGlobalsSet = false;
        CScriptRunState counts;            // this engine's, when it is not attached
    };

    CEval* m_pEval = nullptr;
    QVector<CScriptLine*> m_Statements;
    QVector<KEYWORD> m_Keywords;
    QHash<QString, int> m_Macros;          // upper-case name -> index of its "macro" statement
    bool m_bAttached = false;
    bool m_bOwnsStatements = true;        // false while the statements are another engine's
    SCRIPT_CALLBACK m_pfnCallback = nullptr;
    void* m_pUserData = nullptr;
    int m_nLoadLine = -1;
    qint64 m_nStatementLimit = SCRIPT_MAX_STATEMENTS;
    CScriptTraceHook* m_pTraceHook = nullptr;
    CScriptLibrarySource* m_pLibrarySource = nullptr;
    CScriptGlobalsSource* m_pGlobalsSource = nullptr;
    RUN m_Run;
    CScriptRunState* m_pRunState = &m_Run.counts;
    CEval::CSlotRef m_LineSlot;            // LINE, set before every statement
};
