// The window's part views (2D, 3D, flat pattern) as the view bars' views.
#pragma once
#include "catedit/ViewBars.h"

// Registers them with CViewBar::SetViewFactory (bars made afterwards show the real views).
void InstallPartViews();
