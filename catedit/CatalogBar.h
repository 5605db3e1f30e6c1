// The catalogue bar: the docking bar of the main window that lists the open catalogue's parts
// and holds the 2D, 3D, shapes, parts-editor and table-editor bars.
//
// This class is the seam the catalogue window builds on: the main frame creates the bar through
// the factory (SetFactory), docks it and its sub-bars, offers it every command first while it
// exists, and calls the virtuals below. What the subsystems ask of the bar is its CCatalogView
// side. The bar made here shows the open catalogue's name and version and nothing else; it has
// no sub-bars.
#pragma once
#include "host/CatalogView.h"
#include "host/CmdTarget.h"
#include "platform/KTypes.h"
#include <QDockWidget>
#include <QList>
#include <functional>

class CColorStatic;
class QLabel;

class CCatalogBar : public QDockWidget, public CCmdTarget, public CCatalogView {
    Q_OBJECT
public:
    using Factory = std::function<CCatalogBar*(QWidget* parent)>;
    // The factory the main frame uses; empty: this class.
    static void SetFactory(Factory factory);
    static CCatalogBar* Make(QWidget* parent);

    explicit CCatalogBar(QWidget* parent = nullptr);
    ~CCatalogBar() override;

    // Gives the bar its title and control id ("Katalog", ID_VIEW_CATALOG_BAR). False when it cannot be made.
    virtual bool Create(const QString& title, UINT id);

    // The sub-bars in docking order: 2D, 3D, shapes, parts editor, table editor (null entries
    // for bars the catalogue window does not have).
    enum SubBar { Bar2D, Bar3D, BarShapes, BarEditor, BarTable, SubBarCount };
    virtual QDockWidget* GetSubBar(SubBar which) const { Q_UNUSED(which); return nullptr; }
    // True while the parts-editor or table-editor bar is visible (the main frame shows the edit
    // tool bar then).
    virtual bool IsEditorVisible() const { return false; }

    // Its commands, as a command target.
    bool OnCmdMsg(UINT id, CCmdUI* ui) override { return CCmdTarget::OnCmdMsg(id, ui); }

    // Filled with the open catalogue's name and version, emptied when it closed.
    void FillCatalog() override;
    void ClearCatalog() override;
    // The background colours of the views (shaded, dark).
    virtual void SetColors(COLORREF shaded, COLORREF dark);

    // What the bar shows: the catalogue's name and version.
    QString ShownName() const override;
    QString ShownVersion() const override;

private:
    CColorStatic* m_pTitle = nullptr;
    QLabel* m_pVersion = nullptr;
};
