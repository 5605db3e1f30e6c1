// The viewer module's message filter in the application's slot.
#include "host/ViewerModule.h"
#include "host/HostApp.h"
#include "platform/Module.h"

// A missing application object returns false before the module is asked for anything.
bool AttachViewerFilter(CModule& viewer)
{
    CHostApp* app = CHostApp::Get();
    if (!app)
        return false;
    const auto filter = viewer.ResolveAs<VIEWER_PRETRANSLATE_PROC>("PreTranslateMessage");
    if (!filter) {
        app->Slots().viewerFilter = nullptr;
        return false;
    }
    // The slot keeps a raw pointer into the module's code, so it must be emptied before the module
    // is unloaded.
    app->Slots().viewerFilter = [filter](QObject* target, QEvent* event) { return filter(target, event) != 0; };
    return true;
}

void DetachViewerFilter()
{
    if (CHostApp* app = CHostApp::Get())
        app->Slots().viewerFilter = nullptr;
}
