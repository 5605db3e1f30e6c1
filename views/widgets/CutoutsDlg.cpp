// The cutouts window and the repeat dialog.
#include "views/widgets/CutoutsDlg.h"
#include "host/HostHelpers.h"
#include "platform/DrawSurface.h"
#include "geometry/Cutouts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The type pictures, in type order.
const int kPictures[5] = {303, 304, 305, 312, 313};

// The row holds the bare address that FillList stored; the cutout belongs to the cutout list. An
// index would not do, because the rows show one piece while the list holds the cutouts of several.
// The pointer must not be followed once the cutout has been removed.
const CCutout* EntryCutout(const QListWidgetItem* item)
{
    return item ? static_cast<const CCutout*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

} // namespace

// The window is modeless: it edits the list given by SetShape directly and draws no preview
// itself. A change ends in Repaint, which updates the view, and the view's painting is expected to
// call DrawPreview.
CCutoutsDlg::CCutoutsDlg(QWidget* parent) : CDialog(302, QStringLiteral("Dialogs/Cutouts"), parent)
{
    setModal(false);
    // A tool window stays over its parent's window, not over other applications.
    setWindowFlag(Qt::Tool);
    Initialize();
}

CCutoutsDlg::~CCutoutsDlg() = default;

void CCutoutsDlg::OnInitDialog()
{
    m_typeNames = CCutoutEditor::TypeNames();
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    m_pTypes = new QComboBox(this);
    m_pTypes->setObjectName(QStringLiteral("2057"));
    // The index signal is connected further down, so filling the box does not run ShowType while
    // the picture and the fields are still missing.
    m_pTypes->addItems(m_typeNames);
    form->addRow(Text(2057, QStringLiteral("Type:")), m_pTypes);
    m_pPicture = new QLabel(this);
    m_pPicture->setObjectName(QStringLiteral("2036"));
    m_pPicture->setMinimumSize(48, 32);
    form->addRow(QString(), m_pPicture);
    // x, y, width, height as the controls 2031, 2032, 2029, 2030.
    const UINT ids[4] = {2031, 2032, 2029, 2030};
    const CCutoutEditor::KFields defaults;
    // The same order as a cutout's m_sExpr, which lets Fields and LoadEntry copy index by index.
    for (int i = 0; i < 4; ++i) {
        m_pFields[i] = new QLineEdit(defaults.expr[i], this);
        m_pFields[i]->setObjectName(QString::number(ids[i]));
        m_pFields[i]->installEventFilter(this);
        // Comes on Return or when the field loses the focus, so the preview follows finished
        // expressions and not each keystroke.
        connect(m_pFields[i], &QLineEdit::editingFinished, this, [this] { Repaint(); });
        form->addRow(Text(ids[i]), m_pFields[i]);
    }
    m_pTypes->installEventFilter(this);
    left->addLayout(form);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(Text(10504), this));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("10504"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->installEventFilter(this);
    right->addWidget(m_pList);
    layout->addLayout(right);

    auto* buttons = new QVBoxLayout;
    auto button = [&](int id, const QString& fallback) {
        auto* b = new QPushButton(Text(UINT(id), fallback), this);
        b->setObjectName(QString::number(id));
        // The focus stays where the mode is decided: in the fields or in the list.
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
        return b;
    };
    m_pAdd = button(IDOK, QStringLiteral("&Add"));
    m_pAdd->setDefault(true);
    m_pRepeat = button(10507, QStringLiteral("&Repeat..."));
    m_pDelete = button(10505, QStringLiteral("&Delete"));
    m_pDeleteAll = button(10506, QStringLiteral("Delete a&ll"));
    buttons->addStretch();
    QPushButton* close = button(IDCANCEL, QStringLiteral("&Close"));
    QPushButton* help = button(IDHELP, QStringLiteral("&Help"));
    layout->addLayout(buttons);
    connect(m_pAdd, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pRepeat, &QPushButton::clicked, this, [this] { OnRepeat(); });
    connect(m_pDelete, &QPushButton::clicked, this, [this] { OnDeleteSelected(); });
    connect(m_pDeleteAll, &QPushButton::clicked, this, [this] { OnDeleteAll(); });
    connect(close, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(m_pTypes, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int t) { ShowType(t); });
    connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] {
        LoadEntry();
        Repaint();
    });

    m_pTypes->setCurrentIndex(0);
    // Called directly because the box already stands at 0 after addItems, and setting the same
    // index again sends no signal.
    ShowType(0);
    FillList();
    m_pFields[3]->setEnabled(true);
    m_pFields[2]->setFocus();
    SetEditingMode(true);
}

// An empty selection (-1) counts as type 0. A type past the last picture keeps its number but
// shows the last one: 6 gives kPictures[4], picture 313. The height field is off for a round hole,
// whose size is its diameter alone.
void CCutoutsDlg::ShowType(int type)
{
    m_nType = std::max(0, type);
    m_pPicture->setPixmap(QPixmap(QStringLiteral(":/pictures/%1.png").arg(kPictures[std::min(m_nType, 4)])));
    m_pFields[3]->setEnabled(m_nType != CUTOUT_ROUND);
    Repaint();
}

// m_pView is a QPointer and turns null when the view is destroyed, so this window may outlive it.
void CCutoutsDlg::Repaint()
{
    if (m_pView)
        m_pView->update();
}

void CCutoutsDlg::FillList()
{
    // Clearing the rows would otherwise report a changed selection and run LoadEntry and Repaint
    // in the middle of the refill.
    const QSignalBlocker block(m_pList);
    m_pList->clear();
    if (!m_pCutouts)
        return;
    for (int i = 0; i < m_pCutouts->GetSize(); ++i) {
        const CCutout* c = m_pCutouts->GetAt(i);
        if (c->m_sPiece != m_sShape)
            continue;
        auto* item = new QListWidgetItem(CCutoutEditor::ListText(*c, m_typeNames), m_pList);
        // The item is owned by the list widget, the cutout is not. The const is cast away because
        // the variant carries a plain void*; EntryCutout puts it back.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(const_cast<CCutout*>(c))));
    }
}

// The window is in one of two modes: editing offers Add and Repeat, the other one the two deletes.
// Entering the editing mode drops the selection, so that no stored cutout is still drawn as
// selected; the signal is blocked because Repaint follows at the end anyway.
void CCutoutsDlg::SetEditingMode(bool editing)
{
    m_bEditing = editing;
    if (editing) {
        const QSignalBlocker block(m_pList);
        m_pList->clearSelection();
    }
    m_pAdd->setEnabled(editing);
    m_pRepeat->setEnabled(editing);
    m_pDelete->setEnabled(!editing);
    m_pDeleteAll->setEnabled(!editing);
    Repaint();
}

// Watches the four fields, the type box and the list; focus in the list means deleting, in any of
// the others editing. The event is passed on, so the widgets still handle their focus themselves.
bool CCutoutsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_pList)
            SetEditingMode(false);
        else
            SetEditingMode(true);
    }
    return CDialog::eventFilter(watched, event);
}

void CCutoutsDlg::SetShape(const QString& shapeName, CCutoutList* list)
{
    // The row id is compared as well as the address, so a list at the same address with another
    // row id counts as new. No list has the id 0, which differs from the -1 that OnCancel leaves.
    const int rowId = list ? list->GetRowID() : 0;
    if (list == m_pCutouts && rowId == m_nRowID && shapeName == m_sShape)
        return;
    m_pCutouts = list;
    m_nRowID = rowId;
    m_sShape = shapeName;
    FillList();
    if (m_pList->count() == 0) {
        SetEditingMode(true);
        m_pFields[0]->setFocus();
    } else {
        m_pList->setFocus();
        // Set here as well, because the focus event may not come at once, for example while the
        // window is not active.
        SetEditingMode(false);
        m_pList->setCurrentRow(0);
    }
}

// Copies the current entry into the fields. The entry is not tied to them afterwards: changing a
// field and pressing Add makes a further cutout. With several entries selected the current one
// counts; a current entry that is not selected leaves the fields alone.
void CCutoutsDlg::LoadEntry()
{
    const CCutout* c = EntryCutout(m_pList->currentItem());
    if (!c || !m_pList->currentItem()->isSelected())
        return;
    for (int i = 0; i < 4; ++i)
        m_pFields[i]->setText(c->m_sExpr[i]);
    // With the box's signal held back, ShowType runs once, through the call below, whether or not
    // the index changes.
    const QSignalBlocker block(m_pTypes);
    m_pTypes->setCurrentIndex(c->m_nType);
    ShowType(c->m_nType);
}

// The texts as typed, not evaluated. The preview and both adding commands read them here, so they
// work from the same expressions.
CCutoutEditor::KFields CCutoutsDlg::Fields() const
{
    CCutoutEditor::KFields f;
    for (int i = 0; i < 4; ++i)
        f.expr[i] = m_pFields[i]->text();
    return f;
}

// Adds without closing the window, so several cutouts can follow one another. The list takes over
// the new cutout. Its expressions are not checked here; one that does not evaluate is stored and
// is left out of the preview.
void CCutoutsDlg::OnOK()
{
    if (!m_pCutouts)
        return;
    m_pCutouts->Add(CCutoutEditor::Make(m_nType, m_sShape, Fields()));
    FillList();
    Repaint();
}

void CCutoutsDlg::OnRepeat()
{
    if (!m_pCutouts)
        return;
    CCutoutRepeatDlg dlg(this);
    if (dlg.DoModal() != IDOK)
        return;
    // The count includes the cutout at the fields' own position: x "200", step "-100" and count 3
    // give 200, 100 and 0.
    for (auto& c : CCutoutEditor::Repeat(m_nType, m_sShape, Fields(), dlg.m_sStepX, dlg.m_sStepY, dlg.m_nCount))
        m_pCutouts->Add(std::move(c));
    FillList();
    Repaint();
}

void CCutoutsDlg::OnDeleteSelected()
{
    if (!m_pCutouts)
        return;
    int lowest = -1;
    // From the last selected entry to the first.
    for (int row = m_pList->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = m_pList->item(row);
        if (!item->isSelected())
            continue;
        m_pCutouts->Remove(EntryCutout(item));
        // Keeps LoadEntry from running while this row still points to the cutout just removed. The
        // block ends with each pass, so the selection set after the loop is reported again.
        const QSignalBlocker block(m_pList);
        delete m_pList->takeItem(row);
        lowest = row;
    }
    m_pCutouts->SetModified(true);
    if (lowest >= 0) {
        const int next = CCutoutEditor::SelectionAfterDelete(lowest, m_pList->count());
        if (next >= 0) {
            m_pList->setCurrentRow(next);
        } else {
            // No entry before the removed ones: none stays selected.
            m_pList->clearSelection();
            m_pList->setCurrentItem(nullptr);
        }
    }
    Repaint();
}

void CCutoutsDlg::OnDeleteAll()
{
    if (!m_pCutouts)
        return;
    // The rows hold the shown piece's cutouts alone, so those of other pieces stay in the list.
    // The rows themselves go afterwards in one step.
    for (int row = 0; row < m_pList->count(); ++row)
        m_pCutouts->Remove(EntryCutout(m_pList->item(row)));
    m_pCutouts->SetModified(true);
    const QSignalBlocker block(m_pList);
    m_pList->clear();
    Repaint();
}

void CCutoutsDlg::OnCancel()
{
    // The next SetShape fills the list afresh, also for the same list and piece.
    m_nRowID = -1;
    hide();
    // After hide(), because DrawPreview draws nothing for a hidden window and the repaint thus
    // removes the preview.
    Repaint();
}

void CCutoutsDlg::closeEvent(QCloseEvent* event)
{
    // The window is kept and hidden, just as with the Close button, so its fields hold their texts
    // for the next time.
    event->ignore();
    OnCancel();
}

void CCutoutsDlg::DrawPreview(CDrawSurface& dc, QPoint origin, int scale, CEval& eval, COLORREF penColour,
                              COLORREF editColour)
{
    if (!isVisible() || !m_pCutouts)
        return;
    const KPen pen = dc.Pen();
    const KBrush brush = dc.Brush();
    QList<const CCutout*> selected;
    for (const QListWidgetItem* item : m_pList->selectedItems())
        selected << EntryCutout(item);
    for (int i = 0; i < m_pCutouts->GetSize(); ++i) {
        const CCutout* c = m_pCutouts->GetAt(i);
        if (c->m_sPiece != m_sShape)
            continue;
        // The colour value has red in its lowest byte, so 0x0000FF is red. Selected entries are
        // recognised by the cutout's address.
        dc.SetPen(selected.contains(c) ? KPen{KPen::Dot, 1, 0x0000FF} : KPen{KPen::Solid, 1, penColour});
        CCutoutEditor::Draw(dc, c->m_nType, c->m_sExpr, origin, scale, eval);
    }
    // Drawn after the stored cutouts, so the one being edited lies on top. The reference needs the
    // point that Draw returns and is left out when the fields do not evaluate.
    if (m_bEditing) {
        const CCutoutEditor::KFields f = Fields();
        dc.SetPen(KPen{KPen::Dot, 1, editColour});
        QPoint at;
        if (CCutoutEditor::Draw(dc, m_nType, f.expr, origin, scale, eval, &at)) {
            // The reference: a small circle at the origin, the line to (x, y), a circle there.
            dc.SetPen(KPen{KPen::Solid, 1, editColour});
            // Six device pixels turned into logical units, so the circles keep their size on
            // screen at any zoom.
            const QSize r = dc.DeviceToLogical(QSize(6, 6));
            auto circle = [&](QPoint p) {
                dc.Ellipse(p.x() - r.width() / 2, p.y() + r.height() / 2, p.x() + r.width() / 2, p.y() - r.height() / 2);
            };
            circle(origin);
            dc.Line(origin, at);
            circle(at);
        }
    }
    dc.SetBrush(brush);
    dc.SetPen(pen);
}

// --- the repeat dialog -----------------------------------------------------------------------------

CCutoutRepeatDlg::CCutoutRepeatDlg(QWidget* parent) : CDialog(314, QStringLiteral("Dialogs/Repeat_Cutout"), parent) {}

// The members are both the starting values and the result: they fill the controls here, and OnOK
// reads them back by the same ids. The spin box keeps the count from 1 to 100.
void CCutoutRepeatDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* x = new QLineEdit(m_sStepX, this);
    x->setObjectName(QStringLiteral("2058"));
    form->addRow(Text(2058), x);
    auto* y = new QLineEdit(m_sStepY, this);
    y->setObjectName(QStringLiteral("2059"));
    form->addRow(Text(2059), y);
    auto* count = new QSpinBox(this);
    count->setObjectName(QStringLiteral("2060"));
    count->setRange(1, 100);
    count->setValue(m_nCount);
    form->addRow(Text(2060), count);
    layout->addLayout(form);
    layout->addWidget(MakeButtons());
}

// The values are stored before EndDialog, since OnRepeat reads them as soon as DoModal returns.
// Without OK the members stay unchanged.
void CCutoutRepeatDlg::OnOK()
{
    m_sStepX = Control<QLineEdit>(2058)->text();
    m_sStepY = Control<QLineEdit>(2059)->text();
    m_nCount = Control<QSpinBox>(2060)->value();
    EndDialog(IDOK);
}
