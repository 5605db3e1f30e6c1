// The catalogue bar: the docking bar of the main window that lists the open catalogue's parts
// and holds the 2D, 3D, shapes, parts-editor and table-editor bars.
//
// This class is the seam the catalogue window builds on: the main frame creates the bar through
// the factory (SetFactory), docks it and its sub-bars, offers it every command first while it
// exists, and calls the virtuals below. The bar made here shows the open catalogue's name and
// version and nothing else; it has no sub-bars.
#pragma once
#include "host/CmdTarget.h"
#include "platform/KTypes.h"
#include <QDockWidget>
#include <QList>
#include <functional>

class CColorStatic;
class CCutoutList;
class QLabel;

class CCatalogBar : public QDockWidget, public CCmdTarget {
    Q_OBJECT
public:
    using Factory = std::function<CCatalogBar*(QWidget* parent)>;
    // The factory the main frame uses; empty: this class.
    static void SetFactory(Factory factory);
    static CCatalogBar* Make(QWidget* parent);

    explicit CCatalogBar(QWidget* parent = nullptr);
    ~CCatalogBar() override;

    // Gives the bar its title and control id ("Katalog", 59401). False when it cannot be made.
    virtual bool Create(const QString& title, UINT id);

    // The sub-bars in docking order: 2D, 3D, shapes, parts editor, table editor (null entries
    // for bars the catalogue window does not have).
    enum SubBar { Bar2D, Bar3D, BarShapes, BarEditor, BarTable, SubBarCount };
    virtual QDockWidget* GetSubBar(SubBar which) const { Q_UNUSED(which); return nullptr; }
    // True while the parts-editor or table-editor bar is visible (the main frame shows the edit
    // tool bar then).
    virtual bool IsEditorVisible() const { return false; }

    // Filled when a catalogue opened, emptied when it closed.
    virtual void FillCatalog();
    virtual void ClearCatalog();
    // The background colours of the views (shaded, dark).
    virtual void SetColors(COLORREF shaded, COLORREF dark);
    // Tells the views the current part again; resetValues takes the part's defaults.
    virtual void Refresh(bool resetValues) { Q_UNUSED(resetValues); }
    // Shows a place in a script (script kind or library id, line from 0, library name).
    virtual void GotoScriptLine(int scriptId, int line, const QString& library) { Q_UNUSED(scriptId); Q_UNUSED(line); Q_UNUSED(library); }

    // --- what the sheet asks of the bar (this bar answers with nothing) ---
    // Makes a part current in the catalogue list and the view bars, with a row's values, label
    // and comments (empty values: the part's defaults).
    virtual void ShowPart(long partID, const QString& values, const QString& label, const QString& comments)
    { Q_UNUSED(partID); Q_UNUSED(values); Q_UNUSED(label); Q_UNUSED(comments); }
    // Selects an entry of a list: 111 parts, 112 frames, 186 insulation.
    virtual void SelectItem(int listID, long id) { Q_UNUSED(listID); Q_UNUSED(id); }
    // Highlights a measurement field in the views (empty: none).
    virtual void HighlightField(const QString& name, const QString& title) { Q_UNUSED(name); Q_UNUSED(title); }
    // The cutout list of the current row for the shapes view (null: none); the bar only keeps it.
    virtual void SetCutoutList(CCutoutList* list) { Q_UNUSED(list); }
    // Follows the sheet's updates-enabled flag.
    virtual void EnableUpdate(bool enable) { Q_UNUSED(enable); }
    // The list and the item chosen for adding to a sheet (hint 10016).
    virtual int GetSelectedListID() const { return 0; }
    virtual long GetSelectedItemData() const { return 0; }

    // What the part views ask of the bar. The label of the row shown (the default file name of
    // a drawing's DXF import, the text macros' label); a production run sets its row's label.
    virtual QString GetLabel() const { return QString(); }
    virtual void SetLabel(const QString& label) { Q_UNUSED(label); }
    // Selects a macro in the parts editor's macro list (the flat-pattern view's shown piece).
    virtual void SelectInMacroList(const QString& name) { Q_UNUSED(name); }
    // True while the parts editor bar is visible: the shapes script's variable "mode" is 1 then.
    virtual bool IsPartsEditorVisible() const { return false; }

    // What the bar shows (for tests): the catalogue's name and version.
    QString ShownName() const;
    QString ShownVersion() const;

private:
    CColorStatic* m_pTitle = nullptr;
    QLabel* m_pVersion = nullptr;
};
