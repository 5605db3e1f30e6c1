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
#include <vector>

// A built-in function. The arguments arrive in reverse order: args[0] is the last one.
class CEvalFunction {
public:
    virtual ~CEvalFunction() = default;
    virtual int GetArgCount() const = 0;
    virtual double Evaluate(const double* args) const = 0;
};

// The variable table: upper-case names (after array expansion) to values.
class CEvalVars {
public:
    CEvalVars() = default;

    // Array expansion in place: upper case; in «NAME@VAR» the part after the first '@' is looked up,
    // and the name becomes NAME followed by its value without decimals ("A@I" with I = 3 is "A3");
    // with no such variable the '@' signs are dropped.
    void Expand(QString& name) const;

    // On names already expanded.
    bool Lookup(const QString& key, double& value) const;
    void SetAt(const QString& key, double value) { m_Table.insert(key, value); }
    bool RemoveKey(const QString& key) { return m_Table.remove(key) > 0; }
    int GetCount() const { return int(m_Table.size()); }

    // Every variable with its value (the variables window lists them).
    const QHash<QString, double>& GetTable() const { return m_Table; }

protected:
    QHash<QString, double> m_Table;
};

class CEval : public CEvalVars {
public:
    CEval();
    CEval(const CEval&) = delete;
    CEval& operator=(const CEval&) = delete;

    // Statements. All return true; a failure throws CScriptError("<message> in '<statement>'"),
    // leaves result 0 and the variables unchanged.
    bool Evaluate(const QString& statement, double& result);
    // As Evaluate, rounded half away from zero; a value outside the 32-bit range fails.
    bool EvaluateInt(const QString& statement, int& result);
    bool Execute(const QString& statement);

    // Variables; names are case-blind and go through array expansion.
    void SetVar(const QString& name, double value);            // throws "Not a valid symbol: <name>"
    void SetVars(const QString& names, const QString& values);   // two lists split at , ; tab and line feed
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
    static bool IsSymbolChar(QChar c);
    // An evaluator number token: one digit, or two or more of digits, '.' and '-' (trimmed).
    static bool IsNumber(const QString& text);
    // A value as it travels between steps: the C-locale "%f" text of it, read back.
    static double RoundValue(double value);

private:
    struct Token {
        enum Kind : unsigned char { Number, BadText, Operator, Negate, Not, Function, LeftParen };
        Kind kind;
        char op;          // Operator: + - * / ^ ? # < { > } & | and a stray binary '!'
        double value;     // Number
        int function;     // Function: index in the function table
    };
    struct Value {
        double value;
        bool marked;      // computed from a division by zero
    };

    double EvalStatement(const QString& statement, int* intResult);
    void Parse(const QString& text);
    Value EvaluatePostfix();
    QString PostfixText() const;
    Value CallBuiltIn(int function, const Value* args) const;
    static int TokenPrecedence(const Token& token);

    // The parse's operator stack and the evaluation's value stack: an empty one throws.
    const Token& TopOperator() const;
    Token PopOperator();
    Value PopValue();

    bool LookupName(QStringView name, double& value);
    bool MakeKey(QStringView name);

    bool m_bNegAngles = false;
    std::vector<Token> m_Postfix;
    std::vector<Token> m_Operators;
    std::vector<Value> m_Values;
    // Scratch buffers, never shared, so that the common statement allocates nothing.
    QString m_sKey;
    QString m_sWork;
    QString m_sTarget;
};
