// The viewer module's interface as the host calls it: the exports of Glimpser.so, and the one
// step the host adds to loading it: while the module is loaded, its PreTranslateMessage sits in
// the application's message-filter slot (CAppSlots::viewerFilter), so the viewer's window sees
// its keys first. The holder of the module attaches the filter right after the load and detaches
// it before it calls Close.
#pragma once
#include <QString>

class CModule;
class QEvent;
class QObject;

// The exports (extern "C"). The module copies every text it is handed.
using VIEWER_VIEWJOB_PROC = void (*)(const char* utf8Path);
using VIEWER_SETMATERIAL_PROC = void (*)(int id, const char* utf8Name);
using VIEWER_CLOSE_PROC = void (*)();
// Non-zero when the module consumed the event (only events of its own windows).
using VIEWER_PRETRANSLATE_PROC = int (*)(QObject* receiver, QEvent* event);

// The module's file name, loaded from the program folder.
inline QString ViewerModuleName() { return QStringLiteral("Glimpser"); }

// Puts the module's PreTranslateMessage into the application's slot; a module without that
// export (or a run without an application object) leaves the slot empty. True when attached.
bool AttachViewerFilter(CModule& viewer);
// Empties the slot.
void DetachViewerFilter();
