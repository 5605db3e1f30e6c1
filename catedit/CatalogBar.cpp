// The catalogue bar seam and the plain bar that shows the open catalogue's name and version.
#include "catedit/CatalogBar.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "catalog/Catalog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Creates the docking bar through a replaceable factory and shows two attributes of the open
// catalogue in labels. Make asks the stored factory first and falls back to the plain bar, so
// SetFactory has to run before Make to have an effect. FillCatalog and ClearCatalog rewrite the
// labels, and ShownName and ShownVersion read them back, so the labels themselves hold the shown
// state.
CCatalogBar::Factory& BarFactory()
{
    // Constructed on first use, so even a SetFactory call made during static initialisation finds
    // a finished object.
    static CCatalogBar::Factory factory;
    return factory;
}

} // namespace

void CCatalogBar::SetFactory(Factory factory)
{
    BarFactory() = std::move(factory);
}

CCatalogBar* CCatalogBar::Make(QWidget* parent)
{
    if (BarFactory())
        return BarFactory()(parent);
    return new CCatalogBar(parent);
}

CCatalogBar::CCatalogBar(QWidget* parent) : QDockWidget(parent)
{
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    m_pTitle = new CColorStatic(body);
    m_pTitle->setMargin(6);
    QFont f = m_pTitle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    m_pTitle->setFont(f);
    m_pVersion = new QLabel(body);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pVersion);
    layout->addStretch(1);
    setWidget(body);
    setMinimumWidth(220);
}

CCatalogBar::~CCatalogBar() = default;

bool CCatalogBar::Create(const QString& title, UINT id)
{
    setWindowTitle(title);
    setObjectName(QString::number(id));
    return true;
}

void CCatalogBar::FillCatalog()
{
    CCatalog& catalog = GetCatalog();
    if (!catalog.IsOpen()) {
        ClearCatalog();
        return;
    }
    m_pTitle->setText(catalog.GetCatalogAttr(QStringLiteral("Catalog Name")));
    m_pVersion->setText(catalog.GetCatalogAttr(QStringLiteral("Catalog Version")));
}

void CCatalogBar::ClearCatalog()
{
    m_pTitle->clear();
    m_pVersion->clear();
}

void CCatalogBar::SetColors(COLORREF shaded, COLORREF dark)
{
    // The title uses only the second colour as its ground; the first is there for overriding
    // classes, which pass it on to their views.
    Q_UNUSED(shaded);
    m_pTitle->SetBackColor(dark);
    m_pTitle->SetTextColor(g_clrTextOnDark);
}

QString CCatalogBar::ShownName() const
{
    return m_pTitle->text();
}

QString CCatalogBar::ShownVersion() const
{
    return m_pVersion->text();
}
