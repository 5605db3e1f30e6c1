// Adapters from the view bars' view interface to CWnd2D, CWnd3D and CWndShapes.
#include "catedit/PartViewAdapters.h"
#include "views/widgets/Wnd2D.h"
#include "views/widgets/Wnd3D.h"
#include "views/widgets/WndShapes.h"

namespace {

// Lets a view bar drive the 2D, 3D and flat-pattern windows through the one CPartView interface.
// InstallPartViews registers a factory that picks an adapter by kind; the adapter's constructor
// creates its window under the given parent, and later calls are forwarded to it. The adapters
// keep a plain pointer and do not delete the window, whose lifetime is left to its Qt parent.
class C2DPartView : public CPartView {
public:
    explicit C2DPartView(QWidget* parent) : m_pWnd(new CWnd2D(parent)) {}
    QWidget* Widget() override { return m_pWnd; }
    void SetPart(const QString&, const QString& script, const QString& symbols, const QString& values) override
    {
        m_pWnd->SetPart(script, symbols, values);
    }
    void SetBackColor(COLORREF color) override { m_pWnd->SetBackColor(color); }
    void SetSheetRow(bool fromRow) override { m_pWnd->SetSyncSheet(fromRow); }
    void SetHotField(const QString& field) override { m_pWnd->SetHotField(field); }
    int FindCommand(const QString& word) override { return m_pWnd->FindCommand(word); }

private:
    CWnd2D* m_pWnd;
};

// SetSheetRow and SetHotField are not overridden, so those calls end in CPartView's own versions
// and do not reach the 3D window.
class C3DPartView : public CPartView {
public:
    explicit C3DPartView(QWidget* parent) : m_pWnd(new CWnd3D(parent)) {}
    QWidget* Widget() override { return m_pWnd; }
    void SetPart(const QString&, const QString& script, const QString& symbols, const QString& values) override
    {
        m_pWnd->SetPart(script, symbols, values);
    }
    void SetBackColor(COLORREF color) override { m_pWnd->SetBackColor(color); }
    int FindCommand(const QString& word) override { return m_pWnd->FindCommand(word); }

private:
    CWnd3D* m_pWnd;
};

// Unlike the other two adapters, this one passes the part's name on to its window, and it also
// answers for shape names, shape generation and cutouts.
class CShapesPartView : public CPartView {
public:
    explicit CShapesPartView(QWidget* parent) : m_pWnd(new CWndShapes(parent)) {}
    QWidget* Widget() override { return m_pWnd; }
    void SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values) override
    {
        m_pWnd->SetPart(name, script, symbols, values);
    }
    void SetBackColor(COLORREF color) override { m_pWnd->SetBackColor(color); }
    int FindCommand(const QString& word) override { return m_pWnd->FindCommand(word); }
    QStringList ShapeNames() override { return m_pWnd->GetShapeList(); }
    bool GenerateShapes(CShapeList& request) override { return m_pWnd->Runner().GenerateShapes(request); }
    void SetCutouts(CCutoutList* cutouts) override { m_pWnd->SetCutouts(cutouts); }

private:
    CWndShapes* m_pWnd;
};

} // namespace

void InstallPartViews()
{
    CViewBar::SetViewFactory([](CViewBar::Kind kind, QWidget* parent) -> CPartView* {
        switch (kind) {
        case CViewBar::View2D:
            return new C2DPartView(parent);
        case CViewBar::View3D:
            return new C3DPartView(parent);
        // Any kind other than 2D and 3D gets the flat pattern, so a kind added to the enum would
        // land here until it has its own case.
        default:
            return new CShapesPartView(parent);
        }
    });
}
