// The variables and trace windows a part view opens for its script engine. The catalogue window
// builds them and installs them here (SetScriptWindows); while none are installed the views'
// variables and trace commands stay disabled.
#pragma once
#include <QString>

class CScriptEngine;
class QWidget;

class CScriptWindows {
public:
    enum Kind { Variables, Trace };
    virtual ~CScriptWindows();
    virtual bool IsOpen(const CScriptEngine& engine, Kind kind) const = 0;
    // Opens the window of an engine, owned by the view, with its title and window id.
    virtual void Open(CScriptEngine& engine, Kind kind, QWidget* owner, const QString& title, int id) = 0;
    virtual void Close(CScriptEngine& engine, Kind kind) = 0;
};

// Process-wide (not owned; null: none).
void SetScriptWindows(CScriptWindows* windows);
CScriptWindows* GetScriptWindows();

// The views' variables and trace commands: close the window when it is open, else open it.
// False without installed windows.
bool ToggleScriptWindow(CScriptEngine& engine, CScriptWindows::Kind kind, QWidget* owner, const QString& title,
                        int id);
bool IsScriptWindowOpen(const CScriptEngine& engine, CScriptWindows::Kind kind);
