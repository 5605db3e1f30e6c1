// Menus, accelerators and tool bars as the language file describes them, held as a headless
// model that the start-up, the tool entries and the print menus change and the main frame
// renders into Qt widgets.
//
// Language-file sections (keys case-blind and unique within a section):
//   [Menu <id>]          key = position path ("0", "0.3", "0.10.2", positions from 0 without a
//                        gap on each level); value = "popup: <text>", "<command id>: <text>" or
//                        "-" for a separator. "\t" in a text precedes the accelerator text.
//   [Accelerators <id>]  "<command id> = <key sequence>" in Qt's portable text; alternatives
//                        separated by "; ".
//   [Toolbar <bitmap>]   "buttons = <id>, <id>, 0, ..." (0 is a separator and counts as a button).
//   [Dialog <id>]        "caption = ..." and "<control id> = ..." (see DialogText).
// Entries that cannot be used are reported as "<file>: [Menu 100] 0.12: <what>" and left out.
#pragma once
#include "platform/KTypes.h"
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <initializer_list>
#include <memory>

class CLanguageFile;
class QAction;
class QObject;

class CMenu {
public:
    struct Item {
        enum Kind { Command, Popup, Separator };
        Kind kind = Command;
        UINT id = 0;                     // Command only
        QString text;                    // Command and Popup
        std::shared_ptr<CMenu> sub;      // Popup only
    };

    CMenu() = default;
    CMenu(const CMenu& other);           // deep copy
    CMenu& operator=(const CMenu& other);
    CMenu(CMenu&&) = default;
    CMenu& operator=(CMenu&&) = default;

    int GetMenuItemCount() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    const Item& ItemAt(int pos) const { return m_items.at(pos); }
    // The command id at a position: 0 for a separator, UINT(-1) for a pop-up or no item.
    UINT GetMenuItemID(int pos) const;
    QString GetMenuString(int pos) const;
    CMenu* GetSubMenu(int pos);
    const CMenu* GetSubMenu(int pos) const;
    // The sub-menu reached by following pop-ups at these positions; null when a level is missing.
    CMenu* SubMenuAt(std::initializer_list<int> path);

    // Insertions by position; a position beyond the end (or -1) appends.
    void InsertItem(int pos, UINT id, const QString& text);
    void InsertSeparator(int pos);
    CMenu* InsertPopup(int pos, const QString& text, const CMenu& sub = CMenu());
    // Turns the item at pos into a pop-up with that text and sub-menu; false when pos is missing.
    bool ModifyToPopup(int pos, const QString& text, const CMenu& sub);
    void RemoveItem(int pos);
    void RemoveAll() { m_items.clear(); }

    // The position of the first item of that command id on this level; -1 when none.
    int FindCommand(UINT id) const;
    // The first pop-up on this level whose text matches (case-blind, '&' dropped, text after a
    // tab ignored); -1 when none.
    int FindPopup(const QString& text) const;
    // Every command id at any depth, in menu order.
    QVector<UINT> Commands() const;
    bool ContainsCommand(UINT id) const;

    // The menu written back in the language file's form, one "path = value" line per entry.
    QStringList Dump() const;
    bool operator==(const CMenu& other) const { return Dump() == other.Dump(); }
    bool operator!=(const CMenu& other) const { return !(*this == other); }

    // Builds [Menu <menuId>] of a language file.
    static CMenu FromLanguage(const CLanguageFile& file, UINT menuId, QStringList* problems = nullptr);

    // The text of a menu entry without '&' mnemonics and without the accelerator part.
    static QString PlainText(const QString& text);

private:
    void DumpInto(const QString& prefix, QStringList& out) const;

    QVector<Item> m_items;
};

struct CAccelerator {
    UINT id = 0;
    QList<QKeySequence> keys;
};
// [Accelerators <tableId>] in file order.
QVector<CAccelerator> LoadAccelerators(const CLanguageFile& file, UINT tableId, QStringList* problems = nullptr);
// [Toolbar <bitmapId>] "buttons": the command ids, 0 for a separator.
QVector<UINT> LoadToolbarButtons(const CLanguageFile& file, UINT bitmapId, QStringList* problems = nullptr);

// The sections the program reads at start: menus 100, 101 and 125, accelerators 100 and 101,
// tool bars 110, 145, 160, 162 and 193. Returns the problems found in them.
QStringList CheckShellSections(const CLanguageFile& file);
// Of those, the ones the main window cannot be built without that give it nothing: the three
// menus without an entry and the five tool bars without a button, as "[Menu 100]" and
// "[Toolbar 110]". Empty when the file has them all.
QStringList MissingShellSections(const CLanguageFile& file);

// A text of [Dialog <dialogId>] of the current language ("caption" or a control id); the
// fallback when the file has none.
QString DialogText(UINT dialogId, const QString& key, const QString& fallback = QString());
QString DialogText(UINT dialogId, UINT controlId, const QString& fallback = QString());

// The status prompt of a command (its string text up to "\n") and its tool tip (after "\n",
// else the prompt).
QString CommandPrompt(UINT id);
QString CommandTip(UINT id);

// Ties an entry of a context menu to its command: the command runs once the menu has closed and
// the menu's own mouse or key handler has returned, queued on `owner` (and dropped when `owner` is
// gone by then). A command may process events (a run's progress window) or close windows, and a
// menu deleted on close would otherwise be freed under its own handler.
void ConnectMenuCommand(QAction* entry, QObject* owner, std::function<void()> command);
