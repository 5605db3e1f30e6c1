// The catalogue bar of the window: one tab per part class, per frame type and one for the
// insulation types. It keeps the current part of the whole catalogue interface, shows it again
// after a short pause whenever it or its values change, and hands a chosen entry to the sheet
// of the active job window (HINT_ADD_FROM_CATALOG) or drags it there.
#pragma once
#include "catedit/CatalogBar.h"
#include "catedit/EditorBar.h"
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QHash>
#include <QTimer>
#include <QVector>
#include <memory>

class CCatListBox;

class CMy3dTabView;
class CPartInfo;
class CShapeList;
class CTableBar;
class CTeileSet;
class CViewBar;

// Where an entry of the lists is: its text (Kurz), key text (AliasID, or the id of a frame or
// an insulation type), list (= tab) index and entry index.
// The table editor's part in GotoScriptLine: a line of a library of the table Scripts.
class CLibraryLineTarget {
public:
    virtual ~CLibraryLineTarget() = default;
    virtual void GotoLibraryLine(const QString& library, int line) = 0;
};

struct CCatItemPos {
    QString text, key;
    int list = -1, item = -1;
};

class CCatalogTabsBar : public CCatalogBar {
    Q_OBJECT
public:
    enum { kPartList = 111, kFrameList = 112, kInsulationList = 186 };

    explicit CCatalogTabsBar(QWidget* parent = nullptr);
    ~CCatalogTabsBar() override;
    bool Create(const QString& title, UINT id) override;

    void FillCatalog() override;
    void ClearCatalog() override;
    void Refresh(bool resetValues) override;
    void ShowPart(long partID, const QString& values, const QString& label, const QString& comments) override;
    void SelectItem(int listID, long id) override;
    void HighlightField(const QString& name, const QString& alias) override;
    void SetCutoutList(CCutoutList* list) override;
    QDockWidget* GetSubBar(SubBar which) const override;
    void SetColors(COLORREF first, COLORREF second) override;
    bool IsEditorVisible() const override;
    bool IsPartsEditorVisible() const override;
    void SelectInMacroList(const QString& name) override;
    void GotoScriptLine(int scriptId, int line, const QString& library) override;
    // The parts editor first (while shown and focused, or for the macro list), then the table
    // editor (while shown and focused), then the bar's own handlers.
    bool OnCmdMsg(UINT id, CCmdUI* ui) override;
    CEditorBar* Editor() const { return m_pEditor; }
    // F1 on the bar.
    void HelpRequest();
    // The parts editor's test command: the script drawn in one view (empty symbols or values:
    // the current part's).
    void Show2DScript(const QString& script, const QString& symbols, const QString& values);
    void Show3DScript(const QString& script, const QString& symbols, const QString& values);
    void ShowShapesScript(const QString& name, const QString& script, const QString& symbols, const QString& values);
    // For modules, through the host interface (host/CatalogView.h): the shapes view makes them.
    bool GenerateShapes(CShapeList& request) override;
    CViewBar* ViewBar(SubBar which) const;
    // The table editor (hidden until shown through its command).
    CTableBar* TableBar() const;
    void EnableUpdate(bool enable) override { m_bUpdate = enable; }
    int GetSelectedListID() const override;
    long GetSelectedItemData() const override;
    QString GetLabel() const override { return m_sLabel; }
    void SetLabel(const QString& label) override { m_sLabel = label; }

    // After the parts editor saved a part / deleted one (the next part is shown). A saved part
    // not listed yet is listed by opening the catalogue again when the user wants it; then the
    // saved part is shown, or with showSaved false the part that is current now.
    void UpdatePartEntry(CTeileSet& part, bool showSaved = true);
    void RemovePartEntry(long teileID);
    void NextPart(bool forward);

    // --- what the views and tests read ---
    CPartInfo* PartSet() const { return m_pParts.get(); }
    long CurrentPartID() const;
    QString ShownValues() const { return m_sValues; }
    QString Comments() const { return m_sComments; }
    QString HighlightedField() const { return m_sHighlight; }
    CMy3dTabView* Tabs() const { return m_pTabs; }
    int ListCount() const { return m_lists.size(); }
    CCatListBox* List(int index) const { return m_lists.value(index); }
    const CCatItemPos* PartPos(long teileID) const;
    int RedrawCount() const { return m_nRedraws; }
    int HighlightCount() const { return m_nHighlights; }
    // Builds the context menu as it would show (tests check its items and states).
    std::unique_ptr<QMenu> MakeContextMenu();

signals:
    // The delayed redraw ran (the views draw the current part with the shown values).
    void Redrawn();
    void Highlighted(const QString& field);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    CCatListBox* NewList(int controlID, COLORREF back, const QString& title);
    void ShowSelection();
    void ActivatePage();
    CCatListBox* ActiveList() const;   // null without an active page
    void ReOpenCatalog();
    void ShowScriptIn(CViewBar* bar, const QString& name, const QString& script, const QString& symbols,
                      const QString& values);
    void InsertSelection();
    void OnRedrawTimer();
    void OnHighlightTimer();
    QHash<long, CCatItemPos>* MapOf(int listID);
    // Makes the part current in the part set; false when it holds no such part.
    bool GoToPart(long partID);
    void MarkParts();   // the bookmarks again, after the set was read again

    CMy3dTabView* m_pTabs = nullptr;
    QVector<CCatListBox*> m_lists;
    QHash<long, CCatItemPos> m_parts, m_frames, m_insulation;
    std::unique_ptr<CPartInfo> m_pParts;
    QHash<long, qint64> m_partMarks;   // TeileID -> bookmark in the part set
    bool m_bUpdate = true;
    QString m_sBarTitle;   // the bar's own title, while no catalogue fills it
    bool m_bNoPage = false;   // the page of the current tab is hidden until a tab is picked
    QFont m_font;
    QString m_sValues, m_sLabel, m_sComments, m_sHighlight;
    CCutoutList* m_pCutouts = nullptr;
    QTimer m_redraw, m_highlight;   // one-shot, 100 ms: several changes draw once
    int m_nRedraws = 0, m_nHighlights = 0;
    CViewBar* m_pBar2D = nullptr;
    CViewBar* m_pBar3D = nullptr;
    CViewBar* m_pBarShapes = nullptr;
    QPointer<CEditorBar> m_pEditor;   // a child of the main frame, which may delete it first
    QPointer<CTableBar> m_pTableBar;  // likewise
};

// Makes the main frame build this bar.
void InstallCatalogWindow();
