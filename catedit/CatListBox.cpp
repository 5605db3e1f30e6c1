// The catalogue tab's list: drawing in tab-stop columns and the drag source.
#include "catedit/CatListBox.h"
#include "host/Globals.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>

namespace {

// COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue; passing the
// number straight to QColor would swap the two.
QColor ToColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Draws an entry's text single-line and vertically centred with tabs expanded to the list's
// stops, so the columns of all entries line up.
class CTabbedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kIndent = 4;
    static QTextOption Option(const QFontMetrics& fm)
    {
        QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::NoWrap);
        // Stops lie every eight widths of "x" in the entry's own font: at 6 pixels each, 48, 96,
        // 144 from the indented left edge. sizeHint measures with the same distance, so change
        // both together.
        option.setTabStopDistance(fm.horizontalAdvance(QLatin1Char('x')) * 8);
        return option;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        QBrush back = selected ? pal.highlight() : index.data(Qt::BackgroundRole).value<QBrush>();
        // An entry without a background brush gets the palette's base colour.
        if (back.style() == Qt::NoBrush)
            back = pal.base();
        painter->fillRect(option.rect, back);
        QFont font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : option.font;
        painter->setFont(font);
        QColor fore = selected ? pal.highlightedText().color()
                               : index.data(Qt::ForegroundRole).value<QBrush>().color();
        // A missing foreground role yields a default brush, whose colour is black, so the
        // palette's text colour replaces it.
        if (!index.data(Qt::ForegroundRole).isValid() && !selected)
            fore = pal.text().color();
        painter->setPen(fore);
        const QRect r = option.rect.adjusted(kIndent, 0, 0, 0);
        painter->drawText(QRectF(r), index.data(Qt::DisplayRole).toString(), Option(QFontMetrics(font)));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QFont font = index.data(Qt::FontRole).isValid() ? index.data(Qt::FontRole).value<QFont>() : option.font;
        const QFontMetrics fm(font);
        // The oversized rectangle keeps the measurement from being limited by the list's width, so
        // long entries can be scrolled sideways.
        const QRect r = fm.boundingRect(QRect(0, 0, 100000, 1000), Qt::TextExpandTabs | Qt::TextSingleLine,
                                         index.data(Qt::DisplayRole).toString(), 8 * fm.horizontalAdvance(QLatin1Char('x')));
        // A text 120 wide gives 120 + 4 + 2 = 126. The font height is the minimum, so an empty
        // text still gets a full row.
        return QSize(int(r.width()) + kIndent + 2, qMax(int(r.height()), fm.height()) + 2);
    }
};

} // namespace

CCatListBox::CCatListBox(int controlID, QWidget* parent) : QListWidget(parent), m_nID(controlID)
{
    setObjectName(QString::number(controlID));
    // The view does not take ownership of a delegate; the parent passed here deletes it.
    setItemDelegate(new CTabbedDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each entry can bring its own font, so one row's size cannot stand for the others.
    setUniformItemSizes(false);
    setDragEnabled(false);   // the drag is started by hand in mousePressEvent
}

// Returns the row the entry got. With three entries, index -1, 3 or 8 appends and returns 3, while
// index 1 inserts there and moves the later rows down.
int CCatListBox::AddEntry(const QString& text, long itemData, COLORREF textColor, COLORREF backColor,
                          const QFont& font, int index)
{
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, qlonglong(itemData));
    item->setForeground(ToColor(textColor));
    item->setBackground(ToColor(backColor));
    item->setFont(font);
    if (index < 0 || index >= count()) {
        addItem(item);
        return count() - 1;
    }
    insertItem(index, item);
    return index;
}

void CCatListBox::SetEntryTip(int index, const QString& tip)
{
    if (QListWidgetItem* it = item(index))
        it->setToolTip(tip);
}

// Gives -1 for a row that does not exist, which a stored value of -1 would look the same as.
long CCatListBox::ItemData(int index) const
{
    const QListWidgetItem* it = item(index);
    return it ? long(it->data(Qt::UserRole).toLongLong()) : -1;
}

long CCatListBox::SelectedItemData() const
{
    return currentRow() < 0 ? -1 : ItemData(currentRow());
}

// Control 12 with item data 345 gives ">12, 345"; whoever takes the drop has to parse this form.
QString CCatListBox::DragText(int controlID, long itemData)
{
    return QStringLiteral(">%1, %2").arg(controlID).arg(itemData);
}

void CCatListBox::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first because it makes the pressed entry current, which the signal's
    // receivers and the drag text rely on.
    QListWidget::mousePressEvent(event);
    emit SelectionClicked(this);
    if (event->button() == Qt::LeftButton && g_bAllowDragDrop && currentRow() >= 0)
        RunDrag(DragText(m_nID, SelectedItemData()));
}

void CCatListBox::RunDrag(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Blocks until the drop or cancel, so mousePressEvent returns only then. The drag object owns
    // the mime data.
    drag->exec(Qt::CopyAction);
}
