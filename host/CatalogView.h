// What the subsystems and their windows ask of the catalogue bar: the sheet makes a part current
// or picks the entry chosen for adding, the part views read and set the shown row's label, the
// script windows show a failing line. The catalogue window's bar implements it; GetCatalogView()
// (host/HostHelpers.h) answers the bar in use. Every call here answers with nothing, so a bar
// that lacks a part of it (the plain bar, a test's recording bar) needs no override.
#pragma once
#include "platform/KTypes.h"
#include <QString>

class CCmdUI;
class CCutoutList;
class CShapeList;

class CCatalogView {
public:
    virtual ~CCatalogView() = default;

    // The bar's commands, offered by the job window before its own frame's (ui null: run it).
    virtual bool OnCmdMsg(UINT id, CCmdUI* ui) { (void)id; (void)ui; return false; }

    // Filled when a catalogue opened, emptied when it closed.
    virtual void FillCatalog() {}
    virtual void ClearCatalog() {}
    // Tells the views the current part again; resetValues takes the part's defaults.
    virtual void Refresh(bool resetValues) { (void)resetValues; }
    // Shows a place in a script (script kind or library id, line from 0, library name).
    virtual void GotoScriptLine(int scriptId, int line, const QString& library) { (void)scriptId; (void)line; (void)library; }

    // --- what the sheet asks of the bar ---
    // Makes a part current in the catalogue list and the view bars, with a row's values, label
    // and comments (empty values: the part's defaults).
    virtual void ShowPart(long partID, const QString& values, const QString& label, const QString& comments)
    { (void)partID; (void)values; (void)label; (void)comments; }
    // Selects an entry of a list: 111 parts, 112 frames, 186 insulation.
    virtual void SelectItem(int listID, long id) { (void)listID; (void)id; }
    // Highlights a measurement field in the views (empty: none).
    virtual void HighlightField(const QString& name, const QString& title) { (void)name; (void)title; }
    // The cutout list of the current row for the shapes view (null: none); the bar only keeps it.
    virtual void SetCutoutList(CCutoutList* list) { (void)list; }
    // Follows the sheet's updates-enabled flag.
    virtual void EnableUpdate(bool enable) { (void)enable; }
    // The list and the item chosen for adding to a sheet (HINT_ADD_FROM_CATALOG, whose object is the
    // CCatalogView that sends it).
    virtual int GetSelectedListID() const { return 0; }
    virtual long GetSelectedItemData() const { return 0; }

    // --- what the part views ask of the bar ---
    // The label of the row shown (the default file name of a drawing's DXF import, the text
    // macros' label); a production run sets its row's label.
    virtual QString GetLabel() const { return QString(); }
    virtual void SetLabel(const QString& label) { (void)label; }
    // Selects a macro in the parts editor's macro list (the flat-pattern view's shown piece).
    virtual void SelectInMacroList(const QString& name) { (void)name; }
    // True while the parts editor bar is visible: the shapes script's variable "mode" is 1 then.
    virtual bool IsPartsEditorVisible() const { return false; }

    // --- what modules ask of the bar ---
    // Makes the production shapes of a request (its macro, shapes script, symbols and values)
    // with the shapes view, into the request; false without an open catalogue or on a script
    // error (reported). The program's own production run uses CScriptShapeGenerator instead,
    // which needs no window.
    virtual bool GenerateShapes(CShapeList& request) { (void)request; return false; }

    // What the bar shows (for tests): the catalogue's name and version.
    virtual QString ShownName() const { return QString(); }
    virtual QString ShownVersion() const { return QString(); }
};
