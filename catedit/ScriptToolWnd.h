// The variables and trace windows of a part view's script engine: small tool windows over the
// view with one list each. A double click on a trace line shows that statement in the parts
// editor (or, for a library line, in the table editor's Scripts tab).
#pragma once
#include "platform/KTypes.h"
#include "script/ScriptTrace.h"
#include "views/widgets/ScriptWindows.h"
#include <QPointer>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class CScriptToolWnd : public QWidget {
    Q_OBJECT
public:
    // Variables window (trace false, 180 x 120, sorted) or trace window (300 x 200, in order),
    // over the parent's top-left corner, staying on top.
    CScriptToolWnd(bool trace, QWidget* parent, const QString& title, UINT id);
    bool IsTraceKind() const { return m_bTraceKind; }
    QListWidget* List() const { return m_pList; }
    void SetSourceID(int id) { m_nSourceID = id; }
    int SourceID() const { return m_nSourceID; }
    void Clear();
    void AddTraceLine(const QString& library, int line, const QString& text);
    void SetVariables(const QStringList& lines);
    // What a double click on that row does: the catalogue bar shows the statement's line.
    void OnDblClk(int row);

private:
    bool m_bTraceKind;   // false: the variables window; true: the trace window
    QListWidget* m_pList;
    int m_nSourceID = -1;
};

// The sink of one window: it lets go of the window when the window went with its view first.
class CScriptToolSink : public CScriptTraceSink {
public:
    explicit CScriptToolSink(CScriptToolWnd* wnd) : m_pWnd(wnd) {}
    ~CScriptToolSink() override;
    void AddTraceLine(const QString& library, int line, const QString& text) override;
    void SetVariables(const QStringList& lines) override;
    void Clear() override;
    void SetSourceID(int id) override;
    CScriptToolWnd* Window() const { return m_pWnd; }

private:
    QPointer<CScriptToolWnd> m_pWnd;
};

// The part views' script windows (SetScriptWindows): each engine gets a CScriptTrace, kept
// with the view that opened a window for it.
class CScriptWindowsHost : public CScriptWindows {
public:
    bool IsOpen(const CScriptEngine& engine, Kind kind) const override;
    void Open(CScriptEngine& engine, Kind kind, QWidget* owner, const QString& title, int id) override;
    void Close(CScriptEngine& engine, Kind kind) override;
    // The engine's trace, null when none was made.
    static CScriptTrace* TraceOf(const CScriptEngine& engine);
};

// Installs the windows' maker and the part views' slot.
void InstallScriptWindows();
