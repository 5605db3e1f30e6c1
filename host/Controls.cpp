// The shared controls.
#include "host/Controls.h"
#include "host/Globals.h"
#include "platform/Settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStringListModel>
#include <QTabBar>
#include <algorithm>

// --- CChoiceCombo --------------------------------------------------------------------------------

void CChoiceCombo::FillChoiceText(const QString& lines)
{
    clear();
    int pos = 0;
    // Each pass takes one line: pos is its start, tab its separator, end its LF. For "3<TAB>Oak"
    // LF "7<TAB>Ash" the first pass adds id 3 with "Oak" and moves pos to 6; the second finds no
    // LF, adds id 7 with the rest and stops.
    while (pos < lines.size()) {
        const int tab = lines.indexOf(QLatin1Char('\t'), pos);
        const int lineEnd = lines.indexOf(QLatin1Char('\n'), pos);
        // The search for the tab runs past the end of the line, so an LF before it shows that the
        // tab belongs to a later line.
        if (tab < 0 || (lineEnd >= 0 && lineEnd < tab))
            break;   // a line without a tab ends the list
        const int end = lines.indexOf(QLatin1Char('\n'), tab);
        QString text = lines.mid(tab + 1, (end < 0 ? lines.size() : end) - tab - 1);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // atoi: leading blanks, a sign and the digits that follow; anything else gives 0.
        const QByteArray head = lines.mid(pos, tab - pos).toLatin1();
        addItem(text, std::atoi(head.constData()));
        if (end < 0)
            break;
        pos = end + 1;
    }
}

int CChoiceCombo::GetSelectedID() const
{
    // The index is tested first because currentData() without a selection converts to 0, which is
    // also a possible id.
    return currentIndex() < 0 ? -1 : currentData().toInt();
}

void CChoiceCombo::SelectID(int id)
{
    // findData gives -1 for an id the box does not hold, and index -1 clears the selection.
    setCurrentIndex(findData(id));
}

// --- CColorStatic --------------------------------------------------------------------------------

CColorStatic::CColorStatic(QWidget* parent) : CColorStatic(QString(), parent) {}

CColorStatic::CColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_back(g_clrBackground_Dark), m_text(g_clrTextOnDark)
{
    // Without this the label does not paint its Window colour, and m_back would not show.
    setAutoFillBackground(true);
    Apply();
}

bool CColorStatic::SetBackColor(COLORREF color)
{
    m_back = color;
    Apply();
    return true;
}

void CColorStatic::SetTextColor(COLORREF color)
{
    m_text = color;
    Apply();
}

void CColorStatic::Apply()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFromRef(m_back));
    p.setColor(QPalette::WindowText, ColorFromRef(m_text));
    setPalette(p);
}

// --- CSortTreeCtrl -------------------------------------------------------------------------------

CSortTreeCtrl::CSortTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

int CSortTreeCtrl::SetCompareFunc(int column, CompareFn fn)
{
    // The bound is the size of m_compare; SortColumn makes the same test before it reads the
    // array.
    if (column >= 0 && column < 10)
        m_compare[column] = fn;
    return column;
}

quint32 CSortTreeCtrl::ItemData(const QTreeWidgetItem* item)
{
    // A null item and an item without a number both give 0, so a search for 0 also stops at an
    // item whose number was not set.
    return item ? item->data(0, Qt::UserRole).toUInt() : 0;
}

void CSortTreeCtrl::SetItemData(QTreeWidgetItem* item, quint32 data)
{
    if (item)
        item->setData(0, Qt::UserRole, data);
}

void CSortTreeCtrl::SortLevel(QTreeWidgetItem* parent, int column, CompareFn fn)
{
    // The items are taken out of the tree with their subtrees, sorted as a plain list and put back
    // below. In between the tree does not own them, so a return before they are added again would
    // leak them.
    QList<QTreeWidgetItem*> items = parent ? parent->takeChildren() : QList<QTreeWidgetItem*>();
    if (!parent)
        while (topLevelItemCount())
            items.append(takeTopLevelItem(0));
    // The sort is stable: sorted by column 1 and then by column 0, rows with equal column 0 stay
    // in the order of column 1.
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        if (fn)
            return fn(a, b, this) < 0;
        // Plain text order by character code: "10" comes before "9" and "Z" before "a". Numbers
        // and dates need a callback.
        return a->text(column) < b->text(column);
    });
    if (parent)
        parent->addChildren(items);
    else
        addTopLevelItems(items);
    // Each level is sorted for itself, so an item keeps its parent.
    for (QTreeWidgetItem* i : items)
        if (i->childCount())
            SortLevel(i, column, fn);
}

void CSortTreeCtrl::SortColumn(int column, CompareFn fn)
{
    // A stored callback wins over fn. With neither, SortLevel falls back to the text of the
    // column.
    CompareFn use = (column >= 0 && column < 10 && m_compare[column]) ? m_compare[column] : fn;
    SortLevel(nullptr, column, use);
}

QTreeWidgetItem* CSortTreeCtrl::FindItemByData(quint32 data, QTreeWidgetItem* parent) const
{
    const int n = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : topLevelItem(i);
        if (ItemData(item) == data)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem* CSortTreeCtrl::SelectItemByData(quint32 data, QTreeWidgetItem* parent)
{
    QTreeWidgetItem* item = FindItemByData(data, parent);
    if (item) {
        setCurrentItem(item);
        item->setSelected(true);
    }
    return item;
}

void CSortTreeCtrl::ClearSelection()
{
    // selectedItems() returns a list of its own, so deselecting does not disturb the loop.
    for (QTreeWidgetItem* i : selectedItems())
        i->setSelected(false);
}

// --- CMy3dTabView --------------------------------------------------------------------------------

CMy3dTabView::CMy3dTabView(QWidget* parent) : QTabWidget(parent)
{
    // Dragging over the tabs does not switch pages.
    tabBar()->setChangeCurrentOnDrag(false);
}

bool CMy3dTabView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    // The page in front is asked first, so its handler wins over one for the same id in the
    // container or its parent. A page that is no CCmdTarget, or no page at all, gives null and is
    // passed over.
    if (auto* page = dynamic_cast<CCmdTarget*>(currentWidget()))
        if (page->OnCmdMsg(id, ui))
            return true;
    if (CCmdTarget::OnCmdMsg(id, ui))
        return true;
    // The parent's OnCmdMsg must not offer the id back to this container, or the two would call
    // each other without end.
    if (auto* parent = dynamic_cast<CCmdTarget*>(parentWidget()))
        return parent->OnCmdMsg(id, ui);
    return false;
}

// --- CColorButton --------------------------------------------------------------------------------

CColorButton::CColorButton(QWidget* parent) : QToolButton(parent)
{
    setIconSize(QSize(18, 18));
    setMinimumWidth(40);
    connect(this, &QToolButton::clicked, this, &CColorButton::Choose);
    SetColor(0);
}

void CColorButton::SetColor(COLORREF color)
{
    // Only the three colour bytes are kept: 0xFF102030 is stored as 0x102030.
    m_color = color & 0xFFFFFF;
    QPixmap swatch(18, 18);
    swatch.fill(ColorFromRef(m_color));
    QPainter p(&swatch);
    p.setPen(Qt::black);
    // A one-pixel pen draws the outline on pixels 0 to 17, the outermost ones of the 18-pixel
    // swatch.
    p.drawRect(0, 0, 17, 17);
    setIcon(QIcon(swatch));
    setToolTip(QStringLiteral("#%1").arg(ColorFromRef(m_color).name().mid(1).toUpper()));
}

void CColorButton::Choose()
{
    const QColor c = QColorDialog::getColor(ColorFromRef(m_color), window());
    // A cancelled dialog returns an invalid colour: the old one stays and no signal goes out.
    if (!c.isValid())
        return;
    // The colour is stored before the signal, so a slot that calls Color() reads the new one.
    // SetColor itself emits nothing, so setting a colour from code stays silent.
    SetColor(ColorToRef(c));
    emit ColorChanged(m_color);
}

// --- auto-complete -------------------------------------------------------------------------------

namespace {

// One profile value per list: the entries, newest first, separated by tabs.
const int kAutoCompleteMax = 50;
const QString kAutoCompleteSection = QStringLiteral("AutoComplete");

} // namespace

QStringList AutoCompleteEntries(const QString& listName)
{
    QStringList entries = GetProfileString(kAutoCompleteSection, listName).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    while (entries.size() > kAutoCompleteMax)
        entries.removeLast();
    return entries;
}

void AddAutoCompleteEntry(const QString& listName, const QString& text)
{
    QString t = text.trimmed();
    // The tab separates the stored entries; one inside the text would split it in two at the next
    // reading.
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (t.isEmpty())
        return;
    QStringList entries = AutoCompleteEntries(listName);
    // Saves a write when the text is on top already. The test is exact, so "oak" after "Oak" goes
    // on and replaces the old spelling.
    if (!entries.isEmpty() && entries.first() == t)
        return;
    // Runs backwards so that a removal does not shift the entries still to be looked at.
    for (int i = int(entries.size()) - 1; i >= 0; --i)
        if (entries[i].compare(t, Qt::CaseInsensitive) == 0)
            entries.removeAt(i);
    entries.prepend(t);
    while (entries.size() > kAutoCompleteMax)
        entries.removeLast();
    WriteProfileString(kAutoCompleteSection, listName, entries.join(QLatin1Char('\t')));
}

namespace {

// While the list of proposals shows, the keys go to it (not to the field): Tab and Enter pass
// here first, so that they take the proposal even when none was picked with the arrow keys.
class CAutoCompleteKeys : public QObject {
public:
    CAutoCompleteKeys(QLineEdit* edit, QObject* parent) : QObject(parent), m_pEdit(edit) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && m_pEdit)
            AutoCompleteKeyFilter(m_pEdit, static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    // Becomes null when the field is destroyed, which eventFilter tests before it uses the field.
    QPointer<QLineEdit> m_pEdit;
};

} // namespace

void AttachAutoComplete(QLineEdit* edit, const QString& listName)
{
    // The setting is read when the list is attached; a field made while it is off gets no
    // completer later by itself.
    if (!edit || !g_bUseAutoComplete)
        return;
    // Model and completer are children of the field and are deleted with it.
    auto* model = new QStringListModel(AutoCompleteEntries(listName), edit);
    auto* completer = new QCompleter(model, edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    edit->setCompleter(completer);
    // Installed after the completer's own filter, so it runs before it.
    completer->popup()->installEventFilter(new CAutoCompleteKeys(edit, completer));
    // Runs when Return is pressed or the focus leaves. The model is refilled so that this field
    // proposes the new text at once; another field on the same list keeps its old proposals until
    // its own editing ends.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, listName, model] {
        AddAutoCompleteEntry(listName, edit->text());
        model->setStringList(AutoCompleteEntries(listName));
    });
}

bool AutoCompleteKeyFilter(QLineEdit* edit, QKeyEvent* key)
{
    if (!g_bUseAutoComplete || !edit || !key || key->type() != QEvent::KeyPress)
        return false;
    QCompleter* c = edit->completer();
    // With no proposals showing, the keys keep their ordinary meaning.
    if (!c || !c->popup() || !c->popup()->isVisible())
        return false;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The entry picked with the arrow keys, else the first that completes the typed text.
        // The pick is cleared quietly before the completer sees the key: it would complete the
        // picked row against the list filtered by the picked text, and put the typed text back.
        QAbstractItemView* popup = c->popup();
        const QModelIndex index = popup->currentIndex();
        // Must be read before the selection model is cleared, since that also drops the current
        // index.
        const QString text = index.isValid() ? index.data().toString() : c->currentCompletion();
        if (index.isValid() && popup->selectionModel()) {
            const QSignalBlocker quiet(popup->selectionModel());
            popup->selectionModel()->clear();
        }
        // With no proposal to take, the typed text stays.
        if (!text.isEmpty())
            edit->setText(text);
        popup->hide();
        break;
    }
    case Qt::Key_Escape:
        c->popup()->hide();
        break;
    default:
        break;
    }
    return false;
}

void SetFieldReadOnly(QLineEdit* edit, bool readOnly)
{
    edit->setReadOnly(readOnly);
    // Taken from the application and not from the field, whose own palette an earlier call may
    // have changed; this is how a writable field gets its normal background back.
    const QPalette standard = QApplication::palette(edit);
    QPalette p = edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setBrush(group, QPalette::Base, standard.brush(readOnly ? QPalette::Disabled : group, QPalette::Base));
    edit->setPalette(p);
}
