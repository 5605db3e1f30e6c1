// The main frame the shell installed.
#include "host/HostFrame.h"

namespace {
CHostFrame* g_pHostFrame = nullptr;
} // namespace

CHostFrame* CHostFrame::Get()
{
    return g_pHostFrame;
}

void CHostFrame::Install(CHostFrame* frame)
{
    g_pHostFrame = frame;
}

void CHostFrame::Uninstall(CHostFrame* frame)
{
    if (g_pHostFrame == frame)
        g_pHostFrame = nullptr;
}
