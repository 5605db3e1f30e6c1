// What the subsystems, their windows and the modules ask of the main frame: the active job
// window, the catalogue bar, the tool bars' combo boxes. The shell's main frame is one and
// installs itself while it exists; Get() is null without it. It is the main window, so a dialog
// may take it for its owner.
#pragma once
#include "platform/KTypes.h"
#include <QMainWindow>

class CCatalogView;
class CMDIChildFrame;
class QComboBox;

class CHostFrame : public QMainWindow {
public:
    // The main frame while it exists.
    static CHostFrame* Get();
    static void Install(CHostFrame* frame);
    static void Uninstall(CHostFrame* frame);

    // The active job window; null when none.
    virtual CMDIChildFrame* ActiveChildFrame() const = 0;
    // The catalogue bar; null while a preview stands in.
    virtual CCatalogView* CatalogView() const = 0;
    // The combo box of the tool bar with that bitmap id; null when there is none.
    virtual QComboBox* GetToolBarCombo(UINT bitmapId) const = 0;
    // Shows or hides the edit tool bar as the editor bars are visible.
    virtual void UpdateEditToolBar() = 0;

protected:
    using QMainWindow::QMainWindow;
};
