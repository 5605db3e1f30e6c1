// The script tool windows and the part views' slot for them.
#include "catedit/ScriptToolWnd.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "script/ScriptEngine.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Shows a script engine's trace and variables in small tool windows and leads a double click on a
// trace line back to its statement. CScriptWindowsHost finds the engine's CScriptTrace or makes
// one, then has it open or close a window. The factory set in InstallScriptWindows builds each
// window together with the sink that forwards lines to it. A window can go with its parent view or
// with its sink, whichever ends first, so the sink holds it through a QPointer.
constexpr int kLibraryRole = Qt::UserRole;
constexpr int kLineRole = Qt::UserRole + 1;
constexpr int kLibraryScriptID = 10561;

// Owns an engine's trace for as long as the view that opened its window lives.
class CTraceHolder : public QObject {
public:
    CTraceHolder(CScriptEngine& engine, QObject* owner) : QObject(owner), m_trace(engine) {}
    CScriptTrace m_trace;
};

} // namespace

CScriptToolWnd::CScriptToolWnd(bool trace, QWidget* parent, const QString& title, UINT id)
    : QWidget(parent, Qt::Tool), m_bTraceKind(trace)
{
    setObjectName(QString::number(id));
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(m_bTraceKind ? 10028 : 10027));
    // Trace lines must stay in the order they were added, so only the variables list is sorted.
    m_pList->setSortingEnabled(!m_bTraceKind);
    m_pList->setHorizontalScrollBarPolicy(m_bTraceKind ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(4.5);
    m_pList->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pList);
    resize(m_bTraceKind ? QSize(300, 200) : QSize(180, 120));
    // A tool window is placed in screen coordinates, so the parent's corner has to be mapped
    // first.
    if (parent)
        move(parent->mapToGlobal(QPoint(0, 0)));
    // Only trace rows carry a library and line to jump to, so the variables list gets no handler.
    if (m_bTraceKind)
        connect(m_pList, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { OnDblClk(m_pList->row(item)); });
    show();
}

void CScriptToolWnd::Clear()
{
    m_pList->clear();
}

void CScriptToolWnd::AddTraceLine(const QString& library, int line, const QString& text)
{
    auto* item = new QListWidgetItem(CScriptTrace::TraceLineText(library, line, text));
    // The place travels with the line, so names with '-' or ':' still lead back to it.
    item->setData(kLibraryRole, library);
    item->setData(kLineRole, line);
    m_pList->addItem(item);
}

void CScriptToolWnd::SetVariables(const QStringList& lines)
{
    m_pList->clear();
    m_pList->addItems(lines);
}

void CScriptToolWnd::OnDblClk(int row)
{
    const QListWidgetItem* item = m_pList->item(row);
    CCatalogView* bar = GetCatalogView();
    if (!item || !bar)
        return;
    const QString library = item->data(kLibraryRole).toString();
    const int line = item->data(kLineRole).toInt();
    if (!library.isEmpty())
        bar->GotoScriptLine(kLibraryScriptID, line, library);
    else
        bar->GotoScriptLine(m_nSourceID, line, QString());
}

CScriptToolSink::~CScriptToolSink()
{
    // The pointer is already null if the view took the window with it, and deleting null does
    // nothing; otherwise the window closes with its sink.
    delete m_pWnd.data();
}

void CScriptToolSink::AddTraceLine(const QString& library, int line, const QString& text)
{
    if (m_pWnd)
        m_pWnd->AddTraceLine(library, line, text);
}

void CScriptToolSink::SetVariables(const QStringList& lines)
{
    if (m_pWnd)
        m_pWnd->SetVariables(lines);
}

void CScriptToolSink::Clear()
{
    if (m_pWnd)
        m_pWnd->Clear();
}

void CScriptToolSink::SetSourceID(int id)
{
    if (m_pWnd)
        m_pWnd->SetSourceID(id);
}

CScriptTrace* CScriptWindowsHost::TraceOf(const CScriptEngine& engine)
{
    // Gives null both for an engine without a hook and for one whose hook is of another type.
    return dynamic_cast<CScriptTrace*>(engine.GetTraceHook());
}

bool CScriptWindowsHost::IsOpen(const CScriptEngine& engine, Kind kind) const
{
    const CScriptTrace* t = TraceOf(engine);
    return t && (kind == Trace ? t->IsTraceWindowOpen() : t->IsVarsWindowOpen());
}

void CScriptWindowsHost::Open(CScriptEngine& engine, Kind kind, QWidget* owner, const QString& title, int id)
{
    CScriptTrace* t = TraceOf(engine);
    // An engine that already has a trace keeps it, so both windows share one. A new trace hangs on
    // the owner that opened the first window and ends with it.
    if (!t)
        t = &(new CTraceHolder(engine, owner))->m_trace;
    if (kind == Trace)
        t->ShowTraceWindow(owner, title, UINT(id));
    else
        t->ShowVarsWindow(owner, title, UINT(id));
}

void CScriptWindowsHost::Close(CScriptEngine& engine, Kind kind)
{
    if (CScriptTrace* t = TraceOf(engine)) {
        if (kind == Trace)
            t->CloseTraceWindow();
        else
            t->CloseVarsWindow();
    }
}

void InstallScriptWindows()
{
    SetTraceWindowFactory([](bool trace, QWidget* parent, const QString& title, UINT id) {
        return std::unique_ptr<CScriptTraceSink>(new CScriptToolSink(new CScriptToolWnd(trace, parent, title, id)));
    });
    // Static, because its address is handed out and must stay valid after this function returns.
    static CScriptWindowsHost host;
    SetScriptWindows(&host);
}
