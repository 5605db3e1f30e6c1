// The colour and settings dialogs of the 2D, 3D and flat-pattern views.
#pragma once
#include "host/Dialog.h"
#include "platform/KTypes.h"

// The 2D view's colours: cross-hair 1077, drawing 1078, lower 1076 and upper 1075 dimensions.
class C2DOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit C2DOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrCrosshair = 0xFF0000, m_clrFore = 0, m_clrDimLo = 0x0000FF, m_clrDimHi = 0x00FFFF;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// The 3D view's settings: outline 1074 and fill 1073 colours, render mode 1071 (0-3, -1 none),
// outline surfaces 1072, segment size 1026.
class C3DOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit C3DOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrOutline = 0, m_clrFill = 0xC0C0C0;
    int m_nRenderMode = -1;
    int m_nOutlineSurfaces = 0;
    int m_nSegmentSize = 0;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};

// The flat-pattern view's colours: torch 1149, pen 1150, path 1151, drawing 1078 and
// cross-hair 1077; true text size 1152.
class CShapeOptionsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CShapeOptionsDlg(QWidget* parent = nullptr);
    COLORREF m_clrTorch = 0x0000FF, m_clrPen = 0x00FF00, m_clrPath = 0xFF0000, m_clrFore = 0, m_clrCrosshair = 0xFF0000;
    bool m_bTrueTextSize = false;
protected:
    void OnInitDialog() override;
    void OnOK() override;
};
