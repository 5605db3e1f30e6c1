// The viewer module's message filter in the application's slot.
#include "host/ViewerModule.h"
#include "app/KestrinApp.h"
#include "platform/Module.h"

bool AttachViewerFilter(CModule& viewer)
{
    CKestrinApp* app = CKestrinApp::Get();
    if (!app)
        return false;
    const auto filter = viewer.ResolveAs<VIEWER_PRETRANSLATE_PROC>("PreTranslateMessage");
    if (!filter) {
        app->Slots().viewerFilter = nullptr;
        return false;
    }
    app->Slots().viewerFilter = [filter](QObject* target, QEvent* event) { return filter(target, event) != 0; };
    return true;
}

void DetachViewerFilter()
{
    if (CKestrinApp* app = CKestrinApp::Get())
        app->Slots().viewerFilter = nullptr;
}
