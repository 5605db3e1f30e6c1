// The colour and settings dialogs of the 2D, 3D and flat-pattern views.
#include "views/widgets/ViewOptionsDlg.h"
#include "host/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Builds three option dialogs whose values travel through public members. The caller fills the
// members before DoModal, OnInitDialog creates the controls from them, and OnOK copies the
// controls back before it ends the dialog with IDOK. Each control carries its numeric id as object
// name, and OnOK asks for it by the same id, so the two methods have to agree on the ids.
CColorButton* ViewPicker(QWidget* parent, UINT id, COLORREF color)
{
    auto* b = new CColorButton(parent);
    b->setObjectName(QString::number(id));
    b->SetColor(color);
    return b;
}

// A form of colour pickers with their labels; returns the layout for further rows.
QVBoxLayout* ViewPickerForm(CDialog* dlg, const QVector<QPair<UINT, COLORREF>>& pickers, QFormLayout** formOut)
{
    auto* layout = new QVBoxLayout(dlg);
    auto* form = new QFormLayout;
    // Rows appear in the order of the list; p.first picks the label's text and also names the
    // picker.
    for (const auto& p : pickers)
        form->addRow(dlg->Text(p.first), ViewPicker(dlg, p.first, p.second));
    layout->addLayout(form);
    *formOut = form;
    return layout;
}

COLORREF ViewPickedColor(const CDialog* dlg, UINT id, COLORREF fallback)
{
    // Without such a picker the fallback is returned. The OnOK methods pass the member itself,
    // which then keeps its value.
    const CColorButton* b = dlg->Control<CColorButton>(id);
    return b ? b->Color() : fallback;
}

} // namespace

C2DOptionsDlg::C2DOptionsDlg(QWidget* parent) : CDialog(135, QStringLiteral("Dialogs/2D_Options"), parent) {}

void C2DOptionsDlg::OnInitDialog()
{
    QFormLayout* form = nullptr;
    QVBoxLayout* layout = ViewPickerForm(this, { { 1077, m_clrCrosshair }, { 1078, m_clrFore }, { 1076, m_clrDimLo },
                                             { 1075, m_clrDimHi } }, &form);
    layout->addWidget(MakeButtons());
}

void C2DOptionsDlg::OnOK()
{
    // An id that differs from the one in OnInitDialog would raise no error here; the old colour
    // would simply stay.
    m_clrCrosshair = ViewPickedColor(this, 1077, m_clrCrosshair);
    m_clrFore = ViewPickedColor(this, 1078, m_clrFore);
    m_clrDimLo = ViewPickedColor(this, 1076, m_clrDimLo);
    m_clrDimHi = ViewPickedColor(this, 1075, m_clrDimHi);
    EndDialog(IDOK);
}

C3DOptionsDlg::C3DOptionsDlg(QWidget* parent) : CDialog(132, QStringLiteral("Dialogs/3D_Options"), parent) {}

void C3DOptionsDlg::OnInitDialog()
{
    QFormLayout* form = nullptr;
    QVBoxLayout* layout = ViewPickerForm(this, { { 1074, m_clrOutline }, { 1073, m_clrFill } }, &form);
    auto* mode = new QComboBox(this);
    mode->setObjectName(QStringLiteral("1071"));
    // The item index is the render mode itself: mode 2 is the third entry, so currentIndex can be
    // stored without a table.
    for (int i = 0; i < 4; ++i)
        mode->addItem(Text(QStringLiteral("1071.%1").arg(i), QString::number(i)));
    // The member's default of -1 selects no entry, and OnOK stores -1 again unless the user picks
    // one.
    mode->setCurrentIndex(m_nRenderMode);
    form->addRow(Text(1071), mode);
    auto* outline = new QCheckBox(Text(1072), this);
    outline->setObjectName(QStringLiteral("1072"));
    // Any positive number counts as on, but OnOK writes back only 0 or 1.
    outline->setChecked(m_nOutlineSurfaces > 0);
    form->addRow(QString(), outline);
    auto* segment = new QSpinBox(this);
    segment->setObjectName(QStringLiteral("1026"));
    // The range must come before the value: a spin box starts with 0 to 99 and would cut a size of
    // 250 down to 99.
    segment->setRange(0, 100000);
    segment->setValue(m_nSegmentSize);
    form->addRow(Text(1026), segment);
    layout->addWidget(MakeButtons());
}

void C3DOptionsDlg::OnOK()
{
    m_clrOutline = ViewPickedColor(this, 1074, m_clrOutline);
    m_clrFill = ViewPickedColor(this, 1073, m_clrFill);
    // Unlike the pickers, these controls are used without a null test, so OnInitDialog must have
    // created them.
    m_nRenderMode = Control<QComboBox>(1071)->currentIndex();
    m_nOutlineSurfaces = Control<QCheckBox>(1072)->isChecked() ? 1 : 0;
    m_nSegmentSize = Control<QSpinBox>(1026)->value();
    EndDialog(IDOK);
}

CShapeOptionsDlg::CShapeOptionsDlg(QWidget* parent) : CDialog(278, QStringLiteral("Dialogs/Shape_Options"), parent) {}

void CShapeOptionsDlg::OnInitDialog()
{
    QFormLayout* form = nullptr;
    QVBoxLayout* layout = ViewPickerForm(this, { { 1149, m_clrTorch }, { 1150, m_clrPen }, { 1151, m_clrPath },
                                             { 1078, m_clrFore }, { 1077, m_clrCrosshair } }, &form);
    auto* textSize = new QCheckBox(Text(1152), this);
    textSize->setObjectName(QStringLiteral("1152"));
    textSize->setChecked(m_bTrueTextSize);
    // The empty label keeps the check box in the field column, under the pickers; its own text
    // names it.
    form->addRow(QString(), textSize);
    layout->addWidget(MakeButtons());
}

void CShapeOptionsDlg::OnOK()
{
    m_clrTorch = ViewPickedColor(this, 1149, m_clrTorch);
    m_clrPen = ViewPickedColor(this, 1150, m_clrPen);
    m_clrPath = ViewPickedColor(this, 1151, m_clrPath);
    m_clrFore = ViewPickedColor(this, 1078, m_clrFore);
    m_clrCrosshair = ViewPickedColor(this, 1077, m_clrCrosshair);
    m_bTrueTextSize = Control<QCheckBox>(1152)->isChecked();
    EndDialog(IDOK);
}
