// Text macros: the "&" commands of every text that is printed or shown with live values (report
// and label definitions, page headers, part labels, texts of part scripts). "&name",
// "&name(arguments)", "&name;" and "&name." stand for a value: the job title, the page number, a
// catalogue attribute, a formatted expression, a choice-list text, a wrapped line and so on.
//
// Every macro written in the template is expanded exactly once: arguments first, then the macro,
// whose value goes in as it is (a value is never scanned for macros again). "\n" and "\r" of the
// template become a line feed and a carriage return; inserted values keep their backslashes.
// docs/printing.md lists the macros.
#pragma once
#include "script/ScriptEngine.h"   // MACRO_CALLBACK

#include <QDateTime>
#include <QString>
#include <optional>

class CEval;

// What the macros read of the running program. The default answers what the program holds;
// tests install a scripted one.
class CMacroContext {
public:
    virtual ~CMacroContext();
    // The job title of the active job window's document; none without a document.
    virtual std::optional<QString> JobTitle() const;
    // The title of that document's current sheet; none without a document.
    virtual std::optional<QString> SheetTitle() const;
    // The current row of the current sheet, counted from 1; -1 without a document or sheet.
    virtual int CurrentRow() const;
    // That row's comment; none without a document or sheet.
    virtual std::optional<QString> CurrentComment() const;
    // The report type of the measurement scheme of the document's job; 0 without one.
    virtual int ReportType() const;
    // The production run's shop number (0 or less: no run).
    virtual int ShopNo() const;
    // The label of the part the catalogue bar shows; none when there is no catalogue bar.
    virtual std::optional<QString> CatalogLabel() const;
    virtual QDateTime Now() const;
};

// The context the macros read; null puts the default back. The caller keeps ownership.
void SetMacroContext(CMacroContext* context);
CMacroContext& GetMacroContext();
// The context set last; null while the default is in force.
CMacroContext* InstalledMacroContext();

// Puts a context in force for the life of the scope (a print run over the job window's context)
// and the one it found back at its end.
class CMacroContextScope {
public:
    explicit CMacroContextScope(CMacroContext* context);
    ~CMacroContextScope();
    CMacroContextScope(const CMacroContextScope&) = delete;
    CMacroContextScope& operator=(const CMacroContextScope&) = delete;
    // The context that was in force when the scope began (null: the default).
    CMacroContext* Previous() const { return m_pPrevious; }

private:
    CMacroContext* m_pContext;
    CMacroContext* m_pPrevious;
};

// Expands the text in place. The callback (may be null) is asked first for every macro: name as
// written, expanded arguments, value preset to "?"; true when it set the value. A CScriptError
// from anywhere makes the whole text its message; any other failure makes it "?".
void ExpandMacroText(QString& text, MACRO_CALLBACK callback);
// The same with the evaluator of the caller (its variables seen by "eval", "dec", "if" and the
// others); null: a temporary one per call.
void ExpandMacroTextEx(QString& text, MACRO_CALLBACK callback, CEval* eval);

// Makes ExpandParam's "$" and the catalogue's category texts expand through ExpandMacroText.
void InstallTextMacros();

// The version text of "&version".
extern const char* const KESTRIN_VERSION_TEXT;
