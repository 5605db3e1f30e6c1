// Modules loaded by a name that comes from data or settings ("Rapportor.dll", "Rapportor").
//
// The name maps to <folder>/<Name>.so, folder being the working folder unless given (nothing is
// loaded while neither is known). A trailing
// ".dll" or ".so" is dropped (case-blind). Only ASCII letters, digits, '_' and '-' are allowed,
// so a name can never reach outside the folder. When the exact file is missing, the one *.so of
// the folder whose name matches case-blind is taken (data written on Windows says
// "rapportor.dll"). Symbols are resolved at load; entry points are `extern "C"` names.
//
// A file once loaded stays loaded until the program ends. What a module registers with the
// toolkit (a value type, an object deleted later, a queued call) may outlive its calls, and its
// code must then still be there. Unload only lets go of this object's hold; a later Load of the
// file finds the module as its last call left it (its statics keep their values), so a binding
// whose module keeps state asks it to let go of that where it used to unload it (the print
// modules' and the shape modules' ExitModule, the viewer's Close). Several CModule objects may
// hold one file (the print jobs of a run share the report module).
#pragma once
#include <QLibrary>
#include <QString>
#include <memory>

class CModule {
public:
    CModule() = default;
    ~CModule();                      // lets go (Unload)
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // False, with ErrorText, when the name is refused, no file matches or the load fails.
    bool Load(const QString& nameFromData, const QString& folder = QString());
    // Lets go of the file; the file itself stays loaded.
    void Unload();
    bool IsLoaded() const;
    // True while this object holds the file and no other CModule does.
    bool SoleHolder() const;

    // The address of an exported entry point, or null (ErrorText says why).
    void* Resolve(const char* entry);
    template<class F> F ResolveAs(const char* entry) { return reinterpret_cast<F>(Resolve(entry)); }

    QString ErrorText() const { return m_sError; }
    // The file loaded, or the one that was tried (for messages).
    QString Path() const { return m_sPath; }

    // The file base name a name from data stands for ("" when the name is refused).
    static QString BaseName(const QString& nameFromData);

private:
    std::shared_ptr<QLibrary> m_pLib;   // shared by every CModule of the same file
    QString m_sPath;
    QString m_sError;
};
