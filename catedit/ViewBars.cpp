// The view bars and the stand-in view.
#include "catedit/ViewBars.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "catalog/CatalogSets.h"

#include <QLabel>

namespace {

// The function-local static is built on first use, so a factory can be registered from another
// file's static initialiser whatever the order. Until SetViewFactory fills it, it is an empty
// std::function, which the constructor tests for.
CViewBar::ViewFactory& Factory()
{
    static CViewBar::ViewFactory factory;
    return factory;
}

const char* ViewName(CViewBar::Kind kind)
{
    return kind == CViewBar::View2D ? "Wnd2D" : kind == CViewBar::View3D ? "Wnd3D" : "WndShapes";
}

int ViewID(CViewBar::Kind kind)
{
    return kind == CViewBar::View2D ? 114 : kind == CViewBar::View3D ? 113 : 10022;
}

} // namespace

void CViewBar::SetViewFactory(ViewFactory factory)
{
    // Bars read the factory in their constructor, so one set here reaches only bars built
    // afterwards; existing bars keep their view.
    Factory() = std::move(factory);
}

CViewBar::CViewBar(Kind kind, QWidget* parent) : QDockWidget(parent), m_kind(kind)
{
    if (Factory())
        m_pView = Factory()(kind, this);
    if (!m_pView)
        m_pView = new CPlaceholderView(kind, this);
    QWidget* w = m_pView->Widget();
    w->setObjectName(QString::number(ViewID(kind)));
    w->setWindowTitle(QString::fromLatin1(ViewName(kind)));
    w->setCursor(kind == View3D ? Qt::SizeAllCursor : Qt::CrossCursor);
    setWidget(w);
}

CViewBar::~CViewBar()
{
    delete m_pView;
}

QString CViewBar::ScriptOf() const
{
    // Reads m_pParts untested; Redraw calls it after its own null check.
    return m_kind == View2D ? m_pParts->m_Drawing2D : m_kind == View3D ? m_pParts->m_Drawing3D : m_pParts->m_Shapes;
}

void CViewBar::SetPartSet(CPartInfo* parts)
{
    m_pParts = parts;
    // Only null acts at once, by clearing the view. A new set is drawn with the next Redraw.
    if (!parts)
        m_pView->SetPart(QString(), QString(), QString(), QString());
}

void CViewBar::Redraw(const QString& values)
{
    // The null test must come first, as the end tests read the set.
    if (!m_pParts || !isVisible() || m_pParts->IsEOF() || m_pParts->IsBOF())
        return;
    if (m_kind != ViewShapes)
        setWindowTitle(m_pParts->m_Bez);
    CCatalog& catalog = GetCatalog();
    const QString symbols = catalog.MakeSymList(m_pParts);
    const QString shown = values.isEmpty() ? catalog.MakeDefList(m_pParts) : values;
    ++m_nRedraws;
    m_pView->SetPart(QString(), ScriptOf(), symbols, shown);
}

void CViewBar::ShowScript(const QString& name, const QString& script, const QString& symbols, const QString& values)
{
    if (m_pParts && isVisible())
        m_pView->SetPart(name, script, symbols, values);
}

void CViewBar::SetBackColor(COLORREF color)
{
    m_pView->SetBackColor(color);
}

QStringList CViewBar::ShapeNames(bool* any)
{
    const bool ok = m_pParts && isVisible();
    if (any)
        *any = ok;
    return ok ? m_pView->ShapeNames() : QStringList();
}

void CViewBar::showEvent(QShowEvent* event)
{
    // Redraw does nothing while the bar is hidden, so the view may show an earlier part at this
    // point.
    QDockWidget::showEvent(event);
    // A bar that was hidden catches up.
    if (CCatalogView* bar = GetCatalogView())
        bar->Refresh(false);
}

// --- the stand-in --------------------------------------------------------------------------

CPlaceholderView::CPlaceholderView(CViewBar::Kind kind, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    label->setText(kind == CViewBar::View2D ? QStringLiteral("2D") : kind == CViewBar::View3D ? QStringLiteral("3D")
                                                                                               : QStringLiteral("Shapes"));
    label->setMinimumSize(160, 120);
    m_pWidget = label;
}

void CPlaceholderView::SetPart(const QString& name, const QString& script, const QString& symbols, const QString& values)
{
    m_sName = name;
    m_sScript = script;
    m_sSymbols = symbols;
    m_sValues = values;
    ++m_nSetPart;
}

void CPlaceholderView::SetBackColor(COLORREF color)
{
    QPalette pal = m_pWidget->palette();
    pal.setColor(QPalette::Window, QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
    // The Window colour shows because the constructor turned on autoFillBackground for the label.
    m_pWidget->setPalette(pal);
}
