// The exception of the whole script family: the evaluator, the script engine and the shape
// scripts throw it by value; the place where the user started the action catches it by
// reference, may fill in the line and the script kind, and reports it.
#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

class CScriptError : public std::exception {
public:
    // Empty message, no line, no script kind.
    CScriptError() = default;
    explicit CScriptError(const QString& message, int line = -1, int source = -1)
        : m_sError(message), m_nLine(line), m_nSource(source) {}

    QString GetErrorText() const { return m_sError; }
    const char* what() const noexcept override;

    QString m_sError;
    int m_nLine = -1;     // line of the failing script, counted from 0; -1 when not known
    int m_nSource = -1;   // kind of the failing script (152, 154, 155, 156, 184, 10021); -1 when not set

private:
    mutable QByteArray m_What;
};

// Reports a script or formula error with ScriptErrorText (host/HostHelpers.h), and lets the
// catalogue bar show the failing script and line (CMainFrame::ShowScriptError is this function).
void ReportError(const CScriptError& error);
// The text of a failure of the program: the database's or the script's own text, else what()
// of the exception.
QString ExceptionText(const std::exception& e);
