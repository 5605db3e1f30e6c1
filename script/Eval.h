// The expression evaluator: one statement at a time («expression» or «name = expression») over a
// table of named numbers. Every formula of the catalogue, every script statement, sheet-cell
// arithmetic and the import translation rules go through it; each owner makes its own.
//
// Numbers pass between the steps of a statement as the C-locale "%f" text would carry them
// (rounded to six decimals; literals keep their digits), so results match the catalogue's
// existing ones exactly. Every failure is a thrown CScriptError with no line and no script kind.
#pragma once
#include "script/ScriptError.h"
#include <QHash>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

// A built-in function. The arguments arrive in reverse order: args[0] is the last one.
class CEvalFunction {
public:
    virtual ~CEvalFunction() = default;
    virtual int GetArgCount() const = 0;
    virtual double Evaluate(const double* args) const = 0;
};

// Statements kept compiled per evaluator (the cache below); a bound against programs that build
// statement texts from values.
const int EVAL_CACHE_SIZE = 1024;

// The variable table: upper-case names (after array expansion) to values. Each name gets a slot
// the first time it is seen; a removed variable leaves its slot undefined, so that compiled
// statements naming it fail as the text would ("Undefined symbol").
class CEvalVars {
public:
    CEvalVars();
    CEvalVars(const CEvalVars&) = delete;
    CEvalVars& operator=(const CEvalVars&) = delete;

    // Array expansion in place: upper case; in «NAME@VAR» the part after the first '@' is looked up,
    // and the name becomes NAME followed by its value without decimals ("A@I" with I = 3 is "A3");
    // with no such variable the '@' signs are dropped.
    void Expand(QString& name) const;

    // On names already expanded.
    bool Lookup(const QString& key, double& value) const;
    void SetAt(const QString& key, double value);
    bool RemoveKey(const QString& key);
    int GetCount() const { return m_nDefined; }

    // Every variable with its value (the variables window lists them).
    const QHash<QString, double>& GetTable() const;

    // A variable's slot kept by a caller that sets it often (the script engine's LINE): set
    // through it without looking the name up again.
    struct CSlotRef {
        quint64 owner = 0;
        quint32 generation = 0;
        int slot = -1;
    };
    void SetAt(CSlotRef& ref, const QString& key, double value);

protected:
    struct CSlot {
        double value = 0;
        bool defined = false;
    };
    int FindSlot(const QString& key) const;   // -1 when the name has none
    int MakeSlot(const QString& key);          // made undefined when new
    void SetSlot(int slot, double value)
    {
        CSlot& s = m_Slots[size_t(slot)];
        if (!s.defined) {
            s.defined = true;
            ++m_nDefined;
        }
        s.value = value;
        m_bTableValid = false;
    }
    void ClearSlots();                         // every variable undefined (slots may be dropped)

    std::vector<CSlot> m_Slots;
    std::vector<QString> m_SlotNames;
    std::vector<quint64> m_SlotHashes;
    std::vector<int> m_SlotBuckets;           // the names' open-addressed index: slot, -1 empty
    int m_nDefined = 0;
    quint32 m_nGeneration = 1;                 // raised when slots are dropped
    quint64 m_nOwner;                          // this table's identity for kept slots and statements
    mutable QHash<QString, double> m_Table;    // GetTable's answer, made when asked
    mutable bool m_bTableValid = false;
};

struct CEvalCompiled;

class CEval : public CEvalVars {
    friend struct CEvalCompiled;

public:
    CEval();
    CEval(const CEval&) = delete;
    CEval& operator=(const CEval&) = delete;

    // Statements. All return true; a failure throws CScriptError("<message> in '<statement>'"),
    // leaves result 0 and the variables unchanged.
    //
    // A statement is compiled once: its postfix form with the variables as slots. The evaluator
    // keeps EVAL_CACHE_SIZE of them by text; a caller that runs the same text again and again
    // (a loaded script statement) keeps the compiled form itself in `keep`, which is filled at the
    // first call and checked at each one.
    using CCompiledRef = std::shared_ptr<CEvalCompiled>;
    bool Evaluate(const QString& statement, double& result, CCompiledRef* keep = nullptr);
    // As Evaluate, rounded half away from zero; a value outside the 32-bit range fails.
    bool EvaluateInt(const QString& statement, int& result, CCompiledRef* keep = nullptr);
    bool Execute(const QString& statement, CCompiledRef* keep = nullptr);
    // Off: every statement is parsed again with the variables looked up as it goes, as before
    // compiled statements (the reference the compiled ones are tested against).
    void SetStatementCache(bool on);

    // Variables; names are case-blind and go through array expansion.
    void SetVar(const QString& name, double value);            // throws "Not a valid symbol: <name>"
    void SetVars(const QString& names, const QString& values);   // two lists split at , ; tab and line feed
    // As SetVars with the values as numbers already (ValueNumbers of the values list), `count`
    // of them. The names' slots are kept while the same names text comes again.
    void SetVars(const QString& names, const double* values, int count);
    // The numbers SetVars reads from a values list, one per item.
    static void ValueNumbers(const QString& values, QVector<double>& numbers);
    bool GetVar(const QString& name, double& value) const;      // false with 0 when undefined
    bool IsVar(const QString& name) const;
    void RemoveVar(const QString& name);
    void ClearVars();                                           // leaves PI alone in the table
    void SwapVars(const QString& a, const QString& b);         // only when both exist
    void ExpandName(QString& name) const { Expand(name); }
    bool IsSameSymbol(const QString& a, const QString& b) const;

    // Built-in functions; names are case-blind.
    bool IsFunction(const QString& name) const;
    int GetArgCount(const QString& name) const;                 // -1 when there is no such function
    double CallFunction(const QString& name, const double* args) const;   // 0 when there is none
    // `angle` of this evaluator gives negated results (the shapes view's engine).
    void SetNegativeAngles(bool on) { m_bNegAngles = on; }
    bool GetNegativeAngles() const { return m_bNegAngles; }

    // «format;expr1;expr2…»: the values (at most nine) formatted into the format ("%i" is "%.0f").
    // "?" when an expression fails or the format wants more values than were given.
    QString FormatValues(const QString& list);

    // The parse of an expression as postfix text, each token followed by a blank ("2 (-) 2 ^ ").
    QString ToPostfix(const QString& text);

    static int GetPrecedence(const QString& token);
    static bool IsSymbolStart(QChar c);
    // No caller here (the scanner tests ASCII letters, digits and '_' itself); kept for modules
    // through the host interface.
    static bool IsSymbolChar(QChar c);
    // An evaluator number token: one digit, or two or more of digits, '.' and '-' (trimmed).
    static bool IsNumber(const QString& text);
    // A value as it travels between steps: the C-locale "%f" text of it, read back.
    static double RoundValue(double value);

private:
    struct Token {
        enum Kind : unsigned char { Number, BadText, Operator, Negate, Not, Function, LeftParen, Variable };
        Kind kind;
        char op;          // Operator: + - * / ^ ? # < { > } & | and a stray binary '!'
        double value;     // Number
        int function;     // Function: index in the function table; Variable: index of its name;
                          // a literal Number: its start in the parsed text
        int slot = -1;    // Variable of a compiled statement: its slot (-1: looked up at each run);
                          // a literal Number: its length
    };
    struct Value {
        double value;
        bool marked;      // computed from a division by zero
    };

    double EvalStatement(const QString& statement, int* intResult, CCompiledRef* keep);
    double EvalUncached(const QString& statement, int* intResult);
    static double StatementValue(const Value& v, int* intResult);
    double RunCompiled(CEvalCompiled& c, int* intResult);
    CEvalCompiled* FindCompiled(const QString& statement, CCompiledRef* keep);
    CCompiledRef Compile(const QString& statement);   // an entry, compiled at its second run
    void CompileInto(CEvalCompiled& c);
    void ResolveSlots(CEvalCompiled& c);
    // '!=', '<=', '>=', '==' to one character; the last other '=' splits off the target.
    bool SplitStatement(const QString& statement, QString& work, QString& target) const;
    // With `compiled`, names become Variable tokens listed there instead of being looked up.
    void Parse(const QString& text, CEvalCompiled* compiled = nullptr);
    Value EvaluatePostfix();
    Value EvaluateCompiled(const CEvalCompiled& c);
    // With the parsed text, literals are shown as written; otherwise every number as "%f".
    QString PostfixText(const QString* source = nullptr) const;
    Value CallBuiltIn(int function, const Value* args) const;
    static Value Binary(char op, Value l, Value r);
    static int TokenPrecedence(const Token& token);

    // The parse's operator stack and the evaluation's value stack: an empty one throws.
    const Token& TopOperator() const;
    Token PopOperator();
    Value PopValue();

    bool LookupName(QStringView name, double& value);
    bool MakeKey(QStringView name);

    bool m_bNegAngles = false;
    bool m_bCache = true;
    // Compiled statements by text (a text is compiled the second time it comes: the first time
    // only its fingerprint is kept); recent texts also by where their characters are, so that the
    // same QString passed again is found without hashing it (the text is compared to be sure).
    struct CCacheEntry {
        quint64 hash = 0;
        CCompiledRef compiled;
    };
    std::vector<CCacheEntry> m_Cache;       // open addressing, growing to 2 * EVAL_CACHE_SIZE places
    int m_nCached = 0;
    std::vector<quint64> m_Seen;            // fingerprints of texts met once
    struct CRecent {
        const QChar* data = nullptr;
        qsizetype size = 0;
        CCompiledRef compiled;
    };
    CRecent m_Recent[64];
    std::vector<Value> m_Stack;             // values of a long compiled statement
    std::vector<double> m_DynamicValues;    // names with '@' looked up before a run
    // SetVars: the names text last split, with the slot of each name (-1: none, -2: through SetVar).
    QString m_sSetVarsNames;
    QVector<int> m_SetVarsSlots;
    QStringList m_SetVarsNameList;
    quint32 m_nSetVarsGeneration = 0;
    const QVector<int>& NamesSlots(const QString& names);
    std::vector<Token> m_Postfix;
    std::vector<Token> m_Operators;
    std::vector<Value> m_Values;
    // Scratch buffers, never shared, so that the common statement allocates nothing.
    QString m_sKey;
    QString m_sWork;
    QString m_sTarget;
};
