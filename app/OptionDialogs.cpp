// The option dialogs and the about box.
#include "app/OptionDialogs.h"
#include "catedit/CatalogBar.h"
#include "host/Controls.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "app/KestrinApp.h"
#include "app/MainFrame.h"
#include "app/ProgramOptions.h"
#include "host/StartUp.h"
#include "catalog/Catalog.h"
#include "geometry/NestingSettings.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Set by AddCheck on check items, not on headings. The same number keys m_items, names the stored
// value and selects the case in ApplyAtOnce, so an id must not change between them.
const int kOptionRole = Qt::UserRole;        // the option id of an item
// A heading carries no value for this role, so toBool gives false and it is painted and handled
// like a plain item.
const int kRadioRole = Qt::UserRole + 1;     // true for a member of a radio group

// Radio members of the tree are drawn as radio buttons.
class CRadioDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Plain items go to the base class. A radio member is drawn in two steps: the item without its
    // check indicator, then a radio button in the rectangle the indicator would have had.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!index.data(kRadioRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The option passed in is const and not yet filled for this index. initStyleOption puts
        // text, icon, check state and feature flags into the copy, which can then be changed.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        // The check box's place shows a radio button; the text keeps its place after it.
        const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, w);
        const bool on = o.checkState == Qt::Checked;
        // With this flag still set the style would draw a check box beneath the radio button. The
        // indicator's rectangle has to be measured before this, while the flag is set and o.rect
        // is whole.
        o.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        // The item now starts behind the button: with an indicator ending at x = 35 and a label
        // spacing of 6, its left edge becomes 41.
        o.rect.setLeft(check.right() + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w));
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
        QStyleOptionButton radio;
        radio.rect = check;
        radio.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, w);
    }
};

// Name of an option's value in the "Program_Options" section: id 127 gives "127".
QString OptionKey(int id)
{
    return QString::number(id);
}

// Word wrap lets a long text grow downwards instead of widening the dialog.
QLabel* Label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// The object name is what ties the button to its control id; CUserColorsDlg::Picker looks the
// button up by that id later.
CColorButton* Picker(QWidget* parent, UINT id, COLORREF color)
{
    auto* b = new CColorButton(parent);
    b->setObjectName(QString::number(id));
    b->SetColor(color);
    return b;
}

} // namespace

// --- options -------------------------------------------------------------------------------------

COptionsDlg::COptionsDlg(QWidget* parent) : CDialog(147, QStringLiteral("Dialogs/Options"), parent) {}

// A null parent makes a top-level heading, otherwise it is nested. text is a string id and picture
// a resource number: 191 loads ":/pictures/191.png". A heading gets no check state and no option
// id and does not enter m_items, so loading and saving pass it by.
QTreeWidgetItem* COptionsDlg::AddHeading(QTreeWidgetItem* parent, UINT text, UINT picture)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
    item->setText(0, _str(text));
    item->setIcon(0, QIcon(QStringLiteral(":/pictures/%1.png").arg(picture)));
    // Replaces the default flags, so the heading can be neither selected nor checked.
    item->setFlags(Qt::ItemIsEnabled);
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
    return item;
}

// For radio members the heading defines the group: OnItemChanged treats the radio items under one
// parent as exclusive. Two groups therefore need two headings.
void COptionsDlg::AddCheck(QTreeWidgetItem* heading, UINT text, int option, bool radio)
{
    auto* item = new QTreeWidgetItem(heading);
    item->setText(0, _str(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setData(0, kOptionRole, option);
    item->setData(0, kRadioRole, radio);
    // As built: the option's value in force.
    bool on = false;
    // A check option points straight at its bool. An id found in neither table starts unchecked.
    for (const SCheckOption& o : CheckOptions())
        if (o.id == option)
            on = *o.global;
    // A radio group shares one global that holds the index of the chosen member: with the value 1,
    // members[1] is ticked and the others are not.
    for (const SRadioOption& g : RadioOptions())
        for (int i = 0; i < g.members.size(); ++i)
            if (g.members[i] == option)
                on = *g.global == i;
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    // Loading, saving and lookup by id go through this map. An id added twice would replace the
    // first item here, and that item would then be neither loaded nor saved.
    m_items.insert(option, item);
}

// The order matters: the items are built from the globals, then overlaid with the stored states,
// and then change handling is switched on, so that filling the tree applies nothing.
void COptionsDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QStringLiteral("1091"));
    m_pTree->setHeaderHidden(true);
    // setItemDelegate does not take ownership; the tree as parent deletes the delegate.
    m_pTree->setItemDelegate(new CRadioDelegate(m_pTree));
    m_pTree->setIconSize(QSize(20, 20));
    m_pTree->setMinimumSize(460, 480);
    layout->addWidget(m_pTree, 1);

    QTreeWidgetItem* general = AddHeading(nullptr, 1210, 191);
    // Each pair is a string id and an option id. The first entry spells out std::pair and so fixes
    // the element type for the bare braces after it.
    for (auto [text, option] : { std::pair{ 1211u, 127 }, { 1212u, 128 }, { 1213u, 228 }, { 1214u, 230 },
                                 { 10266u, 285 }, { 211u, 10302 }, { 1403u, 10370 } })
        AddCheck(general, text, option, false);
    QTreeWidgetItem* sheets = AddHeading(nullptr, 1215, 189);
    AddCheck(sheets, 1447, 10545, false);
    AddCheck(sheets, 1216, 133, false);
    AddCheck(sheets, 1217, 134, false);
    AddCheck(sheets, 1218, 136, false);
    // Option 10469 is offered for an open catalogue with linked parts, and when the machine
    // setting does not force it. Left out, it is not in m_items, so OnOK does not write it and its
    // stored value stays as it was.
    if (GetCatalog().IsOpen() && GetCatalog().HasLinkedParts(false)
        && GetMachineInt(QStringLiteral("Config"), QStringLiteral("Force AutoBoden"), 0) == 0)
        AddCheck(sheets, 307, 10469, false);
    for (auto [text, option] : { std::pair{ 1219u, 224 }, { 1220u, 213 }, { 1360u, 10233 }, { 1221u, 10038 },
                                 { 1375u, 10291 } })
        AddCheck(sheets, text, option, false);
    // Nested under its own heading so that its three members form one group, apart from the plain
    // checks of the sheets heading.
    QTreeWidgetItem* confirm = AddHeading(sheets, 1222, 157);
    for (auto [text, option] : { std::pair{ 1223u, 139 }, { 1224u, 138 }, { 1225u, 142 } })
        AddCheck(confirm, text, option, true);
    QTreeWidgetItem* check = AddHeading(sheets, 1226, 155);
    for (auto [text, option] : { std::pair{ 1227u, 143 }, { 1228u, 146 }, { 1229u, 148 } })
        AddCheck(check, text, option, true);
    QTreeWidgetItem* printing = AddHeading(nullptr, 1230, 187);
    AddCheck(printing, 1232, 170, false);
    QTreeWidgetItem* production = AddHeading(nullptr, 1234, 264);
    for (auto [text, option] : { std::pair{ 1235u, 10032 }, { 1236u, 10033 }, { 1237u, 10043 }, { 1245u, 10048 },
                                 { 1238u, 10047 }, { 1239u, 10035 }, { 308u, 10472 }, { 310u, 10477 },
                                 { 1240u, 10049 }, { 1393u, 10328 }, { 1418u, 10393 } })
        AddCheck(production, text, option, false);
    QTreeWidgetItem* rotate = AddHeading(production, 1241, 277);
    for (auto [text, option] : { std::pair{ 1242u, 10044 }, { 1243u, 10046 }, { 1244u, 10045 } })
        AddCheck(rotate, text, option, true);
    QTreeWidgetItem* split = AddHeading(production, 1246, 284);
    for (auto [text, option] : { std::pair{ 1247u, 10156 }, { 1248u, 10157 }, { 1249u, 10158 }, { 1250u, 10159 } })
        AddCheck(split, text, option, true);
    // Expands the items that exist at this moment, so it comes after the last AddCheck.
    m_pTree->expandAll();

    // The stored states; a missing value leaves an item as built.
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        // -1 stands for "nothing stored": 0 unticks the item, 1 or more ticks it, and a negative
        // value leaves it alone.
        const int v = GetProfileInt(QStringLiteral("Program_Options"), OptionKey(it.key()), -1);
        if (v >= 0)
            it.value()->setCheckState(0, v ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the states are set. An earlier connection would send each setCheckState
    // above through OnItemChanged; m_bLoaded guards against the same.
    connect(m_pTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnItemChanged(item); });
    m_bLoaded = true;
    layout->addWidget(MakeButtons());
}

// Also false for an option that has no item, such as 10469 when it was left out.
bool COptionsDlg::IsChecked(int optionId) const
{
    QTreeWidgetItem* item = Item(optionId);
    return item && item->checkState(0) == Qt::Checked;
}

// Works like a click by the user: a changed state emits itemChanged, so OnItemChanged clears the
// other members of a radio group or applies a plain option at once. An option without an item is
// ignored.
void COptionsDlg::SetChecked(int optionId, bool on)
{
    // The items must exist before Item can find one, so the dialog is initialised first.
    Initialize();
    if (QTreeWidgetItem* item = Item(optionId))
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void COptionsDlg::OnItemChanged(QTreeWidgetItem* item)
{
    // The setCheckState calls below emit itemChanged again and re-enter this method; m_bChanging
    // makes those inner calls return. Without it, unticking a neighbour would run the else branch
    // for that neighbour and tick it again.
    if (m_bChanging || !m_bLoaded)
        return;
    const int option = item->data(0, kOptionRole).toInt();
    const bool on = item->checkState(0) == Qt::Checked;
    if (item->data(0, kRadioRole).toBool()) {
        // One member of a group is set: the others go off; a member cannot be unset alone.
        m_bChanging = true;
        // Ticking 138 unticks its siblings 139 and 142. The radio role is tested because a heading
        // may also hold plain checks or subheadings.
        if (on) {
            QTreeWidgetItem* parent = item->parent();
            for (int i = 0; parent && i < parent->childCount(); ++i)
                if (parent->child(i) != item && parent->child(i)->data(0, kRadioRole).toBool())
                    parent->child(i)->setCheckState(0, Qt::Unchecked);
        } else {
            // A click on the ticked member has just unticked it, so it is ticked again and the
            // group keeps its choice.
            item->setCheckState(0, Qt::Checked);
        }
        m_bChanging = false;
        // Radio choices do not reach ApplyAtOnce; they take effect in OnOK.
        return;
    }
    ApplyAtOnce(option, on);
}

// Puts a plain option into force while the dialog is still open. It changes the global and
// refreshes what shows it, but stores nothing; storing is left to OnOK. The application, the frame
// and the catalogue view may each be missing, and then the global alone changes.
void COptionsDlg::ApplyAtOnce(int option, bool on)
{
    CKestrinApp* app = CKestrinApp::Get();
    switch (option) {
    case 128:
        g_bShowToolbarTitles = on;
        if (CMainFrame* frame = CMainFrame::Get())
            frame->ApplyToolBarTitles();
        break;
    // These three change how sheets look and share one reformat hint to the documents. 213 sets
    // the row numbers, 10233 the mnemonics, and 10545 falls through to the last arm, the capitals.
    case 213:
    case 10233:
    case 10545:
        (option == 213 ? g_bRowNumbers : option == 10233 ? g_bShowMnemonics : g_bCapitals) = on;
        if (app)
            app->UpdateAllDocuments(HINT_REFORMAT_SHEETS);
        break;
    case 10302:
        g_bAllowShellOpen = on;
        if (app)
            app->SetupShellFunctions();
        break;
    // These four share a refresh of the catalogue view. The last arm of the conditional takes
    // whatever the others do not, so a further case label here needs its own arm or it would write
    // g_bGenHoles.
    case 10032:
    case 10033:
    case 10043:
    case 10047:
        (option == 10032 ? g_bDrawLabels : option == 10033 ? g_bDrawLines : option == 10043 ? g_bDrawTexts : g_bGenHoles) = on;
        if (CCatalogView* bar = GetCatalogView())
            bar->Refresh(false);
        break;
    default:
        break;   // taken at OK
    }
}

// Writes the state of every item, radio members included, each under its own id. The load must
// come after the writes: it brings the options without a case in ApplyAtOnce, and the radio
// groups, into the globals.
void COptionsDlg::OnOK()
{
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it)
        WriteProgramOption(it.key(), it.value()->checkState(0) == Qt::Checked);
    LoadProgramOptions();
    EndDialog(IDOK);
}

// --- nesting -------------------------------------------------------------------------------------

namespace {

// min and max are in shown millimetres, while the settings and m_values hold tenths of a
// millimetre.
struct SNestingField {
    UINT control;
    UINT label;
    double min, max;       // allowed shown values
};

// "Rand Unten" is not checked: it takes whatever the setting, tenths in 32 bits, holds.
const double kUnchecked = 214748364.7;
// The position in this table is the index into m_values: OnInitDialog, FillControls and OnOK pair
// them by it, so a reordering has to be made in all three. The unchecked limit times ten is
// 2147483647, the largest 32-bit int, so the conversion in OnOK still fits.
const SNestingField kNestingFields[5] = {
    { 1026, 1, 0, 2000 },                      // "Abfall Oben"
    { 1027, 2, 0, 500 },                       // "Rand zwischen Teile"
    { 1023, 3, 0, 5000 },                      // "Rand Links"
    { 1024, 4, -kUnchecked, kUnchecked },      // "Rand Unten"
    { 1025, 5, 0, 5000 },                      // "Abfall Rechts"
};

// Tenths to millimetres with one decimal: 25 is shown as two and a half.
QString Shown(int tenths)
{
    return NumberToText(tenths / 10.0, 1);
}

// What the dialog shows, and saves, before anything was stored; the nester keeps defaults of
// its own for a profile without the section.
CNestingSettings DialogDefaults()
{
    // Lengths are in tenths: 5000 is 500 mm, 25 is 2.5 mm and 100 is 10 mm. Mode 0 selects button
    // 1145, precision 1 selects button 1148.
    CNestingSettings d;
    d.m_nTopWaste = 5000;
    d.m_nGap = 25;
    d.m_nLeftMargin = 100;
    d.m_nBottomMargin = 100;
    d.m_nRightWaste = 5000;
    d.m_nMode = 0;
    d.m_nPrecision = 1;
    return d;
}

} // namespace

CNestingOptionsDlg::CNestingOptionsDlg(QWidget* parent) : CDialog(263, QStringLiteral("Dialogs/Options_Nesting"), parent) {}

// Callers use the result without a test, so the id must be one of the edits made in OnInitDialog:
// the five fields or the path, 1153.
QLineEdit* CNestingOptionsDlg::Edit(UINT controlId) const
{
    return Control<QLineEdit>(controlId);
}

// Reads the settings into the members first, then builds the controls empty and lets FillControls
// bring the values in. Browse reuses that same step.
void CNestingOptionsDlg::OnInitDialog()
{
    const CNestingSettings s = CNestingSettings::Read(DialogDefaults());
    m_values[0] = s.m_nTopWaste;
    m_values[1] = s.m_nGap;
    m_values[2] = s.m_nLeftMargin;
    m_values[3] = s.m_nBottomMargin;
    m_values[4] = s.m_nRightWaste;
    m_nMode = s.m_nMode;
    m_nPrecision = s.m_nPrecision;
    m_sDataPath = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), g_sTempDir);

    auto* layout = new QVBoxLayout(this);
    auto* margins = new QGroupBox(Text(QStringLiteral("margins"), QStringLiteral("Margins (mm)")), this);
    auto* form = new QFormLayout(margins);
    for (const SNestingField& f : kNestingFields) {
        auto* edit = new QLineEdit(margins);
        edit->setObjectName(QString::number(f.control));
        edit->setAlignment(Qt::AlignRight);
        form->addRow(Text(f.control), edit);
    }
    layout->addWidget(margins);

    // Builds a pair of radio buttons with the control ids first and first + 1 and the group ids 0
    // and 1. The group id is the setting's value itself, so the click handlers can store it
    // unchanged.
    auto addGroup = [this, layout](UINT first, const QString& title, const QString& a, const QString& b) {
        auto* box = new QGroupBox(title, this);
        auto* row = new QHBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < 2; ++i) {
            auto* r = new QRadioButton(i == 0 ? a : b, box);
            r->setObjectName(QString::number(first + UINT(i)));
            group->addButton(r, i);
            row->addWidget(r);
        }
        layout->addWidget(box);
        return group;
    };
    QButtonGroup* mode = addGroup(1145, Text(QStringLiteral("mode")), Text(1145), Text(1146));
    QButtonGroup* precision = addGroup(1147, Text(QStringLiteral("precision")), Text(1147), Text(1148));
    // idClicked comes from clicks, not from setChecked, so FillControls does not write back here.
    // Mode and precision reach the members at once and so survive a Browse, unlike text typed into
    // the edits.
    connect(mode, &QButtonGroup::idClicked, this, [this](int id) { m_nMode = id; });
    connect(precision, &QButtonGroup::idClicked, this, [this](int id) { m_nPrecision = id; });

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(Text(1153), this));
    auto* path = new QLineEdit(this);
    path->setObjectName(QStringLiteral("1153"));
    path->setMinimumWidth(280);
    pathRow->addWidget(path, 1);
    auto* browse = new QPushButton(Text(1154, QStringLiteral("...")), this);
    browse->setObjectName(QStringLiteral("1154"));
    connect(browse, &QPushButton::clicked, this, &CNestingOptionsDlg::Browse);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    layout->addWidget(MakeButtons());
    // Comes last because it looks up every control by id.
    FillControls();
}

void CNestingOptionsDlg::FillControls()
{
    for (int i = 0; i < 5; ++i)
        Edit(kNestingFields[i].control)->setText(Shown(m_values[i]));
    // The distance from the first id is the value: with m_nMode 1, button 1146 is checked. A
    // stored value other than 0 or 1 checks neither button when the dialog opens.
    for (UINT id : { 1145u, 1146u })
        Control<QRadioButton>(id)->setChecked(int(id - 1145) == m_nMode);
    for (UINT id : { 1147u, 1148u })
        Control<QRadioButton>(id)->setChecked(int(id - 1147) == m_nPrecision);
    Edit(1153)->setText(m_sDataPath);
}

void CNestingOptionsDlg::Browse()
{
    // The folder dialog works on a copy, so a cancelled choice leaves m_sDataPath as it was.
    QString folder = m_sDataPath;
    if (BrowseForFolder(folder, _str(60839)))
        m_sDataPath = folder;
    // Every control shows the dialog's values again (edits not yet taken are dropped).
    FillControls();
}

// Two passes: all five fields are read into a local array before any member changes. A refused
// field leaves the members and the stored settings untouched and the dialog open.
void CNestingOptionsDlg::OnOK()
{
    int values[5];
    for (int i = 0; i < 5; ++i) {
        const SNestingField& f = kNestingFields[i];
        QLineEdit* edit = Edit(f.control);
        // The typed-number rule of every field ("2,5" and "2.5"; no "1e3"), within the range.
        double shown = 0;
        QString why;
        if (!ReadTypedNumber(edit->text(), f.min, f.max, &shown, &why)) {
            Ask(why, windowTitle(), MB_OK | MB_ICONWARNING);
            // The refused text is selected, so the next typing replaces it.
            edit->setFocus();
            edit->selectAll();
            return;
        }
        // Rounds to the nearest tenth: 2.5 gives 25, and 2.57 gives 26, where a plain cast would
        // cut it to 25.
        values[i] = int(std::lround(shown * 10.0));
    }
    for (int i = 0; i < 5; ++i)
        m_values[i] = values[i];
    CNestingSettings s;
    s.m_nTopWaste = m_values[0];
    s.m_nGap = m_values[1];
    s.m_nLeftMargin = m_values[2];
    s.m_nBottomMargin = m_values[3];
    s.m_nRightWaste = m_values[4];
    s.m_nMode = m_nMode;
    s.m_nPrecision = m_nPrecision;
    s.Write();
    // A path typed by hand is taken over here and not before. It goes to the machine settings,
    // apart from the nesting values.
    m_sDataPath = Edit(1153)->text().trimmed();
    WriteMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"), m_sDataPath);
    EndDialog(IDOK);
}

// --- user colours --------------------------------------------------------------------------------

namespace {

// Ties a picker to the global colour it edits. The pointer lets one table serve building, filling
// and applying.
struct SColorPicker {
    UINT control;
    COLORREF* global;
};

// The order is the order of the rows in the dialog. A further colour needs an entry here and a
// text for its control id; the loops over the table do the rest.
const SColorPicker kUserPickers[7] = {
    { 1131, &g_clrBackground }, { 1082, &g_clrBackground_Dark }, { 1088, &g_clrBackground_Shaded },
    { 1080, &g_clrTextNormal }, { 1084, &g_clrTextOnDark }, { 1086, &g_clrTextDimmed },
    { 1089, &g_clrTextHighlighted },
};

} // namespace

CUserColorsDlg::CUserColorsDlg(QWidget* parent) : CDialog(239, QStringLiteral("Dialogs/User_Colors"), parent) {}

CColorButton* CUserColorsDlg::Picker(UINT controlId) const
{
    return Control<CColorButton>(controlId);
}

void CUserColorsDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    for (const SColorPicker& p : kUserPickers) {
        grid->addWidget(new QLabel(Text(p.control), this), row, 0);
        // The leading :: reaches the helper that creates a button; inside this class the plain
        // name means the member that looks one up.
        grid->addWidget(::Picker(this, p.control, *p.global), row, 1);
        ++row;
    }
    layout->addLayout(grid);
    QDialogButtonBox* buttons = MakeButtons();
    // A button with the apply role neither accepts nor rejects the dialog, so it stays open while
    // the colours are tried out.
    auto* apply = buttons->addButton(Text(1132, QStringLiteral("&Apply")), QDialogButtonBox::ApplyRole);
    apply->setObjectName(QStringLiteral("1132"));
    connect(apply, &QPushButton::clicked, this, &CUserColorsDlg::Apply);
    layout->addWidget(buttons);
}

// Copies the globals into the buttons, the reverse of Apply.
void CUserColorsDlg::FillPickers()
{
    for (const SColorPicker& p : kUserPickers)
        if (CColorButton* b = Picker(p.control))
            b->SetColor(*p.global);
}

// Takes over the whole set of colours before ApplyColors runs, so the application is updated once
// and with a complete scheme.
void CUserColorsDlg::Apply()
{
    for (const SColorPicker& p : kUserPickers)
        if (CColorButton* b = Picker(p.control))
            *p.global = b->Color();
    if (CKestrinApp* app = CKestrinApp::Get())
        app->ApplyColors();
}

void CUserColorsDlg::OnOK()
{
    Apply();
    EndDialog(IDOK);
}

// Colours already applied with the button are in the globals, so closing alone would not undo
// them.
void CUserColorsDlg::OnCancel()
{
    // The stored user scheme comes back.
    if (CKestrinApp* app = CKestrinApp::Get())
        app->SetUserColors();
    // Must follow SetUserColors, since it reads the globals; the other way round the buttons would
    // keep the dropped colours.
    FillPickers();
    EndDialog(IDCANCEL);
}

// --- language ------------------------------------------------------------------------------------

CChooseLanguageDlg::CChooseLanguageDlg(QWidget* parent)
    : CDialog(282, QStringLiteral("Dialogs/Choose_Language"), parent) {}

// Offers one entry for each language file in the working directory whose code is known.
void CChooseLanguageDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label(Text(QStringLiteral("prompt")), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1014"));
    layout->addWidget(m_pList, 1);
    // This changes the current directory of the whole process, so relative paths used later
    // resolve from here too.
    QDir::setCurrent(g_sWorkingDir);
    const QStringList files = QDir(g_sWorkingDir).entryList({ QStringLiteral("Kestrin_???.lng") }, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        // "Kestrin_" is 8 characters long, so the three behind it are the code: "Kestrin_deu.lng"
        // gives "DEU".
        const QString code = f.mid(8, 3).toUpper();
        // A code without a locale id gives 0, and its file is not offered.
        const int id = LocaleIdOfCode(code);
        if (!id)
            continue;
        // Some languages write their own name in lower case, so "français" is listed as
        // "Français". Without a native name the code itself is shown.
        QString name = QLocale(LocaleNameOfCode(code)).nativeLanguageName();
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        auto* item = new QListWidgetItem(name.isEmpty() ? code : name, m_pList);
        // The numeric locale id, not the code, is what OnOK stores.
        item->setData(Qt::UserRole, id);
        // The language in force stands selected, so that OK without a choice keeps it.
        if (code == g_sLang.toUpper())
            m_pList->setCurrentItem(item);
    }
    layout->addWidget(MakeButtons());
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

// Stores the choice and changes no texts in the running program. With no item selected nothing is
// written and the stored language stays.
void CChooseLanguageDlg::OnOK()
{
    if (QListWidgetItem* item = m_pList->currentItem())
        WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Language"), item->data(Qt::UserRole).toInt());
    EndDialog(IDOK);
}

// --- about -----------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(108, QStringLiteral("Dialogs/About"), parent) {}

void CAboutDlg::OnInitDialog()
{
    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    // Fits the picture into 64 by 64 pixels without distorting it.
    icon->setPixmap(QPixmap(QStringLiteral(":/pictures/100.png")).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto* column = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Kestrin 3D Factory"), this);
    name->setObjectName(QStringLiteral("1123"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(15);
    name->setFont(f);
    column->addWidget(name);
    auto* version = new QLabel(_str(166) + QStringLiteral(" 1.109"), this);
    version->setObjectName(QStringLiteral("1115"));
    column->addWidget(version);
    auto* text = Label(_str(1015), this);
    text->setObjectName(QStringLiteral("1122"));
    column->addWidget(text);
    auto* notice = Label(Text(2047, QStringLiteral("Orvik")), this);
    notice->setObjectName(QStringLiteral("2047"));
    column->addWidget(notice);
    // The link is optional: an empty text leaves the label out.
    const QString link = Text(QStringLiteral("link"));
    if (!link.isEmpty()) {
        // The single argument fills both places of %1, the target and the visible text. It is
        // escaped because a quote or an ampersand in it would otherwise break the markup.
        auto* web = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(link.toHtmlEscaped()), this);
        web->setObjectName(QStringLiteral("link"));
        // Lets the label hand a click to the system's browser; otherwise it would just emit a
        // signal.
        web->setOpenExternalLinks(true);
        column->addWidget(web);
    }
    // Takes up the spare height, so the buttons stay at the bottom.
    column->addStretch(1);
    column->addWidget(MakeButtons(true, false));
    layout->addLayout(column, 1);
}
