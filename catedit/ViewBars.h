// The three view bars (2D, 3D, flat pattern) that show the catalogue bar's current part. Each
// hosts its view through CPartView; the window's part views register their widgets with
// CViewBar::SetViewFactory, and until they do a bar shows a plain stand-in that only keeps
// what it was asked to draw.
#pragma once
#include "platform/KTypes.h"
#include <QDockWidget>
#include <QStringList>
#include <functional>

class CCutoutList;
class CPartInfo;
class CShapeList;

// What a view bar needs of its view.
class CPartView {
public:
    virtual ~CPartView() = default;
    virtual QWidget* Widget() = 0;
    // The part to draw: its script, symbol list and values (the flat-pattern view also gets
    // the name of the shape to show first). All empty: the view is cleared.
    virtual void SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values) = 0;
    virtual void SetBackColor(COLORREF color) = 0;
    // 2D: the values come from a sheet row; the field to mark.
    virtual void SetSheetRow(bool fromRow) { Q_UNUSED(fromRow); }
    virtual void SetHotField(const QString& field) { Q_UNUSED(field); }
    // 2D and 3D: the help's lookup of a script command.
    virtual int FindCommand(const QString& word) { Q_UNUSED(word); return -1; }
    // Flat pattern: the shapes the script made, the production run's shapes, the row's cutouts.
    virtual QStringList ShapeNames() { return {}; }
    virtual bool GenerateShapes(CShapeList& request) { Q_UNUSED(request); return false; }
    virtual void SetCutouts(CCutoutList* cutouts) { Q_UNUSED(cutouts); }
};

class CViewBar : public QDockWidget {
    Q_OBJECT
public:
    enum Kind { View2D, View3D, ViewShapes };
    using ViewFactory = std::function<CPartView*(Kind kind, QWidget* parent)>;
    // Installed by the part views; empty: the stand-in.
    static void SetViewFactory(ViewFactory factory);

    CViewBar(Kind kind, QWidget* parent);
    ~CViewBar() override;
    Kind GetKind() const { return m_kind; }
    CPartView* View() const { return m_pView; }

    // The catalogue bar's part set (not owned); null clears the view.
    void SetPartSet(CPartInfo* parts);
    // The current part drawn with these values (empty: the part's defaults); nothing while hidden.
    void Redraw(const QString& values);
    // The parts editor's test: exactly these texts, while visible.
    void ShowScript(const QString& name, const QString& script, const QString& symbols, const QString& values);
    void SetBackColor(COLORREF color);
    // Flat pattern: null without a part or while hidden.
    QStringList ShapeNames(bool* any = nullptr);
    int RedrawCount() const { return m_nRedraws; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString ScriptOf() const;
    Kind m_kind;
    CPartView* m_pView = nullptr;
    CPartInfo* m_pParts = nullptr;
    int m_nRedraws = 0;
};

// The stand-in view: a note in the bar and the last texts it got (tests read them).
class CPlaceholderView : public CPartView {
public:
    explicit CPlaceholderView(CViewBar::Kind kind, QWidget* parent);
    QWidget* Widget() override { return m_pWidget; }
    void SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values) override;
    void SetBackColor(COLORREF color) override;
    void SetSheetRow(bool fromRow) override { m_bSheetRow = fromRow; }
    void SetHotField(const QString& field) override { m_sHotField = field; }
    void SetCutouts(CCutoutList* cutouts) override { m_pCutouts = cutouts; }
    QString m_sName, m_sScript, m_sSymbols, m_sValues, m_sHotField;
    bool m_bSheetRow = false;
    CCutoutList* m_pCutouts = nullptr;
    int m_nSetPart = 0;
private:
    QWidget* m_pWidget;
};
