// The application object the shell installed.
#include "host/HostApp.h"

namespace {
CHostApp* g_pHostApp = nullptr;
} // namespace

CHostApp* CHostApp::Get()
{
    return g_pHostApp;
}

void CHostApp::Install(CHostApp* app)
{
    g_pHostApp = app;
}

void CHostApp::Uninstall(CHostApp* app)
{
    if (g_pHostApp == app)
        g_pHostApp = nullptr;
}
