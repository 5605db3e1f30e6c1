// The menu model and the readers of the menu, accelerator, tool-bar and dialog sections.
#include "host/Menu.h"
#include "platform/Language.h"

#include <QAction>
#include <QMap>
#include <algorithm>

// Assignment does the copying, so the rule that a pop-up's menu is never shared between two copies
// lives in one place.
CMenu::CMenu(const CMenu& other)
{
    *this = other;
}

CMenu& CMenu::operator=(const CMenu& other)
{
    if (this == &other)
        return *this;
    // The copy is built aside and stored last, because `other` may be a sub-menu held by this very
    // menu. In `menu = *menu.GetSubMenu(0)` an earlier change of m_items would free the source
    // while it is still being read.
    QVector<Item> items;
    items.reserve(other.m_items.size());
    for (const Item& i : other.m_items) {
        Item copy = i;
        // Copying an Item copies only the shared pointer. Without a new CMenu here both menus
        // would hold the same sub-menu, and an insertion into one would show up in the other. The
        // CMenu copy constructor brings the recursion down to every level.
        if (i.sub)
            copy.sub = std::make_shared<CMenu>(*i.sub);
        items.append(copy);
    }
    m_items = items;
    return *this;
}

UINT CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= m_items.size())
        return UINT(-1);
    const Item& i = m_items[pos];
    if (i.kind == Item::Separator)
        return 0;
    return i.kind == Item::Popup ? UINT(-1) : i.id;
}

QString CMenu::GetMenuString(int pos) const
{
    return pos >= 0 && pos < m_items.size() ? m_items[pos].text : QString();
}

// Null also for a command or separator, whose `sub` is empty. The menu stays owned by its item:
// the pointer survives insertions beside it, since the sub-menu has its own heap object, but not
// the removal of the item or a ModifyToPopup on it.
CMenu* CMenu::GetSubMenu(int pos)
{
    return pos >= 0 && pos < m_items.size() ? m_items[pos].sub.get() : nullptr;
}

const CMenu* CMenu::GetSubMenu(int pos) const
{
    return pos >= 0 && pos < m_items.size() ? m_items[pos].sub.get() : nullptr;
}

// The path {0, 3} takes the pop-up at 0 and then, inside it, the pop-up at 3. An empty path gives
// this menu itself.
CMenu* CMenu::SubMenuAt(std::initializer_list<int> path)
{
    CMenu* m = this;
    for (int pos : path) {
        m = m->GetSubMenu(pos);
        if (!m)
            return nullptr;
    }
    return m;
}

namespace {

// With 3 items, -1 and 7 both become 3 (append), while 0 to 3 stay as they are, so the insertions
// below cannot go out of range.
int InsertPosition(int pos, int count)
{
    return pos < 0 || pos > count ? count : pos;
}

} // namespace

void CMenu::InsertItem(int pos, UINT id, const QString& text)
{
    Item i;
    i.kind = Item::Command;
    i.id = id;
    i.text = text;
    m_items.insert(InsertPosition(pos, int(m_items.size())), i);
}

void CMenu::InsertSeparator(int pos)
{
    Item i;
    i.kind = Item::Separator;
    m_items.insert(InsertPosition(pos, int(m_items.size())), i);
}

// The item gets its own deep copy of `sub`. Later additions must go through the returned pointer,
// as changes to the argument no longer reach the menu.
CMenu* CMenu::InsertPopup(int pos, const QString& text, const CMenu& sub)
{
    Item i;
    i.kind = Item::Popup;
    i.text = text;
    i.sub = std::make_shared<CMenu>(sub);
    const int at = InsertPosition(pos, int(m_items.size()));
    m_items.insert(at, i);
    return m_items[at].sub.get();
}

bool CMenu::ModifyToPopup(int pos, const QString& text, const CMenu& sub)
{
    if (pos < 0 || pos >= m_items.size())
        return false;
    Item& i = m_items[pos];
    i.kind = Item::Popup;
    i.id = 0;
    i.text = text;
    // The new copy is complete before the old sub-menu is released, so `sub` may be the menu this
    // item already holds. Pointers taken earlier from GetSubMenu for this item are dead
    // afterwards.
    i.sub = std::make_shared<CMenu>(sub);
    return true;
}

void CMenu::RemoveItem(int pos)
{
    if (pos >= 0 && pos < m_items.size())
        m_items.removeAt(pos);
}

int CMenu::FindCommand(UINT id) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == Item::Command && m_items[i].id == id)
            return i;
    return -1;
}

// "&Open...\tCtrl+O" becomes "Open...". Every '&' goes, so a doubled one that stands for a visible
// '&' disappears as well.
QString CMenu::PlainText(const QString& text)
{
    QString t = text;
    const int tab = t.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        t.truncate(tab);
    t.remove(QLatin1Char('&'));
    return t.trimmed();
}

int CMenu::FindPopup(const QString& text) const
{
    // The wanted text is reduced in the same way as the items' texts, so a caller may pass it with
    // or without mnemonic and accelerator part.
    const QString wanted = PlainText(text);
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == Item::Popup && PlainText(m_items[i].text).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Goes depth first, putting a pop-up's commands where the pop-up stands. An id used twice is
// listed twice, and separators add nothing.
QVector<UINT> CMenu::Commands() const
{
    QVector<UINT> ids;
    for (const Item& i : m_items) {
        if (i.kind == Item::Command)
            ids.append(i.id);
        else if (i.sub)
            ids += i.sub->Commands();
    }
    return ids;
}

bool CMenu::ContainsCommand(UINT id) const
{
    return Commands().contains(id);
}

// Each pop-up's line comes before those of its contents, whose paths extend its own: "0 = popup:
// &File" is followed by "0.0 = ...". The comparison operators rest on this output, so whatever is
// left out here no longer counts as a difference.
void CMenu::DumpInto(const QString& prefix, QStringList& out) const
{
    for (int n = 0; n < m_items.size(); ++n) {
        const Item& i = m_items[n];
        const QString path = prefix.isEmpty() ? QString::number(n) : prefix + QLatin1Char('.') + QString::number(n);
        switch (i.kind) {
        case Item::Separator:
            out << path + QStringLiteral(" = -");
            break;
        case Item::Command:
            // The text is filled in last, so a "%1" inside it stays as written and is not taken
            // for a placeholder.
            out << QStringLiteral("%1 = %2: %3").arg(path).arg(i.id).arg(i.text);
            break;
        case Item::Popup:
            out << QStringLiteral("%1 = popup: %2").arg(path, i.text);
            if (i.sub)
                i.sub->DumpInto(path, out);
            break;
        }
    }
}

QStringList CMenu::Dump() const
{
    QStringList out;
    DumpInto(QString(), out);
    return out;
}

namespace {

QString FileLabel(const CLanguageFile& file)
{
    return file.Path().isEmpty() ? QStringLiteral("language file") : file.Path();
}

QString Problem(const CLanguageFile& file, const QString& section, const QString& key, const QString& what)
{
    return QStringLiteral("%1: [%2] %3: %4").arg(FileLabel(file), section, key, what);
}

// "0.10.2" gives {0, 10, 2}. On failure `path` may hold the parts read so far, so it counts only
// when the answer is true.
bool ParsePath(const QString& key, QVector<int>& path)
{
    path.clear();
    const QStringList parts = key.split(QLatin1Char('.'));
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        // toInt tolerates blanks around a number, so the comparison with the trimmed part is what
        // refuses "0. 3".
        if (!ok || n < 0 || p.trimmed() != p || p.isEmpty())
            return false;
        path.append(n);
    }
    return !path.isEmpty();
}

// Whether a value is one of the three entry forms; fills the item.
QString ParseEntry(const QString& value, CMenu::Item& item)
{
    // An empty answer means that the item is filled; otherwise the answer is the wording for the
    // problem list.
    const QString v = value.trimmed();
    if (v == QLatin1String("-")) {
        item.kind = CMenu::Item::Separator;
        return QString();
    }
    // Only the first colon divides, so "200: Scale 1:10" is command 200 with the text "Scale
    // 1:10".
    const int colon = v.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QStringLiteral("\"%1\" is neither \"popup: text\", \"id: text\" nor \"-\"").arg(v);
    const QString head = v.left(colon).trimmed();
    const QString text = v.mid(colon + 1).trimmed();
    if (head.compare(QLatin1String("popup"), Qt::CaseInsensitive) == 0) {
        item.kind = CMenu::Item::Popup;
        item.text = text;
        return QString();
    }
    bool ok = false;
    const uint id = head.toUInt(&ok);
    // Id 0 is refused because GetMenuItemID answers 0 for a separator.
    if (!ok || id == 0)
        return QStringLiteral("\"%1\" is not a command id").arg(head);
    item.kind = CMenu::Item::Command;
    item.id = id;
    item.text = text;
    return QString();
}

QString PathText(const QVector<int>& path)
{
    QStringList parts;
    for (int n : path)
        parts << QString::number(n);
    return parts.join(QLatin1Char('.'));
}

} // namespace

// Works in two passes: the readable entries are collected and sorted by path, then each is
// appended to the menu of its parent path. A bad entry is reported and skipped, so the result may
// be partial or empty.
CMenu CMenu::FromLanguage(const CLanguageFile& file, UINT menuId, QStringList* problems)
{
    const QString section = QStringLiteral("Menu %1").arg(menuId);
    auto report = [&](const QString& key, const QString& what) {
        if (problems)
            problems->append(Problem(file, section, key, what));
    };
    struct Entry {
        QVector<int> path;
        QString key;
        Item item;
    };
    QVector<Entry> entries;
    for (const QString& key : file.Keys(section)) {
        Entry e;
        e.key = key;
        if (!ParsePath(key, e.path)) {
            report(key, QStringLiteral("not a position path"));
            continue;
        }
        const QString what = ParseEntry(file.Text(section, key), e.item);
        if (!what.isEmpty()) {
            report(key, what);
            continue;
        }
        entries.append(e);
    }
    // Paths compare number by number, with a shorter path before its extensions. Keys in the order
    // "0.10", "0.2", "0" are therefore placed as 0, 0.2, 0.10: parents before children and
    // siblings in ascending order, whatever their order in the file. The placing loop depends on
    // both.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

    CMenu root;
    // The menu of each pop-up placed so far, by its path; the non-pop-up entries by path too.
    QMap<QVector<int>, CMenu*> popups;
    QMap<QVector<int>, bool> placed;
    // The empty path stands for the root, so top-level entries find their parent by the same
    // lookup as deeper ones.
    popups.insert(QVector<int>(), &root);
    for (const Entry& e : entries) {
        const QVector<int> parent = e.path.mid(0, e.path.size() - 1);
        CMenu* menu = popups.value(parent, nullptr);
        if (!menu) {
            // A parent that was placed but has no menu is a command or separator. One not placed
            // was absent or itself rejected, so rejecting a pop-up rejects everything below it,
            // with one report per entry.
            report(e.key, placed.contains(parent)
                              ? QStringLiteral("%1 is not a pop-up").arg(PathText(parent))
                              : QStringLiteral("there is no pop-up at %1").arg(PathText(parent)));
            continue;
        }
        const int pos = e.path.last();
        // Since entries arrive sorted, each must land exactly at the end of its menu. A rejected
        // entry does not move the count: if 0.2 was left out, 0.3 is refused too because position
        // 2 is still expected. A second key for the same path, such as "0.03" after "0.3", also
        // stops here.
        if (pos != menu->GetMenuItemCount()) {
            report(e.key, QStringLiteral("position %1 leaves a gap (next position is %2)").arg(pos).arg(menu->GetMenuItemCount()));
            continue;
        }
        switch (e.item.kind) {
        case Item::Separator: menu->InsertSeparator(-1); break;
        case Item::Command: menu->InsertItem(-1, e.item.id, e.item.text); break;
        // The stored pointer leads to the copy inside the menu and stays valid while further
        // siblings are appended.
        case Item::Popup: popups.insert(e.path, menu->InsertPopup(-1, e.item.text)); break;
        }
        placed.insert(e.path, true);
    }
    return root;
}

QVector<CAccelerator> LoadAccelerators(const CLanguageFile& file, UINT tableId, QStringList* problems)
{
    const QString section = QStringLiteral("Accelerators %1").arg(tableId);
    QVector<CAccelerator> table;
    for (const QString& key : file.Keys(section)) {
        bool ok = false;
        const uint id = key.trimmed().toUInt(&ok);
        if (!ok || id == 0) {
            if (problems)
                problems->append(Problem(file, section, key, QStringLiteral("\"%1\" is not a command id").arg(key)));
            continue;
        }
        const QString text = file.Text(section, key);
        CAccelerator a;
        a.id = id;
        // "Ctrl+S; F2" yields two sequences. Unusable alternatives are dropped, and the entry is
        // reported only when none is left.
        for (const QKeySequence& k : QKeySequence::listFromString(text, QKeySequence::PortableText))
            if (!k.isEmpty() && k[0].key() != Qt::Key_unknown)
                a.keys.append(k);
        if (a.keys.isEmpty()) {
            if (problems)
                problems->append(Problem(file, section, key, QStringLiteral("\"%1\" is not a key sequence").arg(text)));
            continue;
        }
        table.append(a);
    }
    return table;
}

QVector<UINT> LoadToolbarButtons(const CLanguageFile& file, UINT bitmapId, QStringList* problems)
{
    const QString section = QStringLiteral("Toolbar %1").arg(bitmapId);
    QVector<UINT> buttons;
    const QString list = file.Text(section, QStringLiteral("buttons"));
    if (list.trimmed().isEmpty()) {
        if (problems)
            problems->append(Problem(file, section, QStringLiteral("buttons"), QStringLiteral("no buttons")));
        return buttons;
    }
    for (const QString& part : list.split(QLatin1Char(','))) {
        bool ok = false;
        const uint id = part.trimmed().toUInt(&ok);
        // Unlike in menus and accelerators, 0 passes here, as it marks a separator. "100, 0, x,
        // 101" gives 100, 0, 101 and one problem; an empty part after a trailing comma is a
        // problem as well.
        if (!ok) {
            if (problems)
                problems->append(Problem(file, section, QStringLiteral("buttons"),
                                         QStringLiteral("\"%1\" is not a command id").arg(part.trimmed())));
            continue;
        }
        buttons.append(id);
    }
    return buttons;
}

QStringList CheckShellSections(const CLanguageFile& file)
{
    QStringList problems;
    for (UINT id : { 100u, 101u, 125u }) {
        // Without keys FromLanguage has nothing to complain about, so a missing menu must be
        // reported here. A tool bar without buttons is reported by its own loader, and accelerator
        // sections without keys add no problem.
        if (file.Keys(QStringLiteral("Menu %1").arg(id)).isEmpty())
            problems << Problem(file, QStringLiteral("Menu %1").arg(id), QStringLiteral("-"), QStringLiteral("the section is missing"));
        CMenu::FromLanguage(file, id, &problems);
    }
    for (UINT id : { 100u, 101u })
        LoadAccelerators(file, id, &problems);
    for (UINT id : { 110u, 145u, 160u, 162u, 193u })
        LoadToolbarButtons(file, id, &problems);
    return problems;
}

QStringList MissingShellSections(const CLanguageFile& file)
{
    QStringList missing;
    // The test is on the built result, so a section whose entries were all rejected counts as
    // missing too. A lone separator is enough to count as present.
    for (UINT id : { 100u, 101u, 125u })
        if (CMenu::FromLanguage(file, id).GetMenuItemCount() == 0)
            missing << QStringLiteral("[Menu %1]").arg(id);
    for (UINT id : { 110u, 145u, 160u, 162u, 193u })
        if (LoadToolbarButtons(file, id).isEmpty())
            missing << QStringLiteral("[Toolbar %1]").arg(id);
    return missing;
}

QString DialogText(UINT dialogId, const QString& key, const QString& fallback)
{
    const QString section = QStringLiteral("Dialog %1").arg(dialogId);
    const QString t = CurrentLanguage().Text(section, key);
    // An entry that is present but empty also gives the fallback.
    return t.isEmpty() ? fallback : t;
}

QString DialogText(UINT dialogId, UINT controlId, const QString& fallback)
{
    return DialogText(dialogId, QString::number(controlId), fallback);
}

// For "Opens a file\nOpen" the prompt is "Opens a file" and CommandTip gives "Open". Text without
// a line break serves as both.
QString CommandPrompt(UINT id)
{
    const QString s = _str(id);
    const int nl = s.indexOf(QLatin1Char('\n'));
    return nl < 0 ? s : s.left(nl);
}

QString CommandTip(UINT id)
{
    const QString s = _str(id);
    const int nl = s.indexOf(QLatin1Char('\n'));
    return nl < 0 ? s : s.mid(nl + 1);
}

void ConnectMenuCommand(QAction* entry, QObject* owner, std::function<void()> command)
{
    // `owner` is the context of both steps: its destruction cuts the connection and discards a
    // call already queued. The queued call carries its own copy of the command, so it still runs
    // when the action, and this lambda with it, has been deleted along with the menu. Running it
    // needs an event loop in the owner's thread.
    QObject::connect(entry, &QAction::triggered, owner, [owner, command = std::move(command)] {
        QMetaObject::invokeMethod(owner, command, Qt::QueuedConnection);
    });
}
