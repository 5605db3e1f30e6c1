// Small controls the windows share: a combo box of a catalogue choice list, the in-place cell
// edit of the grids, a static text in the scheme's colours, a tree with a sort callback per
// column, the tab container of the catalogue bar, a colour-picker button and the per-user
// completion lists of edit fields.
#pragma once
#include "host/CmdTarget.h"
#include "platform/CellEdit.h"
#include "platform/KTypes.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

class QKeyEvent;

// A combo box whose entries are the texts of a choice list and whose item data are the ids.
class CChoiceCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CChoiceCombo(QWidget* parent = nullptr) : QComboBox(parent) {}
    // Refills the box from choice-list text: lines "id<TAB>text" separated by LF (the last LF
    // may be missing); the id is read as atoi does (a non-number gives 0); a line without a
    // tab ends the list.
    void FillChoiceText(const QString& lines);
    // The selected entry's id; -1 when nothing is selected.
    int GetSelectedID() const;
    // Selects the first entry of that id; none: no selection.
    void SelectID(int id);
};

// A static text drawn in g_clrTextOnDark on g_clrBackground_Dark (taken when it is made).
class CColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    explicit CColorStatic(const QString& text, QWidget* parent = nullptr);
    bool SetBackColor(COLORREF color);
    void SetTextColor(COLORREF color);
    COLORREF BackColor() const { return m_back; }
    COLORREF TextColor() const { return m_text; }

private:
    void Apply();
    COLORREF m_back;
    COLORREF m_text;
};

// A tree with columns whose items carry a number (item data, Qt::UserRole) and which sorts a
// column with the callback stored for it.
class CSortTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Negative, 0 or positive as a sorts before, with or after b.
    using CompareFn = int (*)(QTreeWidgetItem* a, QTreeWidgetItem* b, CSortTreeCtrl* tree);

    explicit CSortTreeCtrl(QWidget* parent = nullptr);
    // Stores fn for a column below 10 (else nothing); returns the column.
    int SetCompareFunc(int column, CompareFn fn);
    // Sorts every level by the column with its stored callback, else with fn (ascending).
    void SortColumn(int column, CompareFn fn = nullptr);
    // The first child of parent (of the top level when null) whose data equals data; only that
    // level is searched; null when none.
    QTreeWidgetItem* FindItemByData(quint32 data, QTreeWidgetItem* parent = nullptr) const;
    // FindItemByData, then that item is selected (nothing is selected when none).
    QTreeWidgetItem* SelectItemByData(quint32 data, QTreeWidgetItem* parent = nullptr);
    void ClearSelection();

    static quint32 ItemData(const QTreeWidgetItem* item);
    static void SetItemData(QTreeWidgetItem* item, quint32 data);

private:
    void SortLevel(QTreeWidgetItem* parent, int column, CompareFn fn);
    CompareFn m_compare[10] = {};
};

// The tab container of the catalogue bar: commands it does not handle go to its parent.
class CMy3dTabView : public QTabWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CMy3dTabView(QWidget* parent = nullptr);
    bool OnCmdMsg(UINT id, CCmdUI* ui) override;
};

// A button showing a colour; a click opens the colour dialog. Used by the colour dialogs.
class CColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);
    COLORREF Color() const { return m_color; }
    void SetColor(COLORREF color);
signals:
    void ColorChanged(COLORREF color);
private:
    void Choose();
    COLORREF m_color = 0;
};

// Makes an edit field read-only or writable, and look it: a field that refuses input has the
// background of a field that is switched off, not the white of one that takes typing.
void SetFieldReadOnly(QLineEdit* edit, bool readOnly);

// Attaches the per-user completion list listName (profile section "AutoComplete", value
// <listName>: the entries newest first, separated by tabs, at most 50) to an edit field while
// g_bUseAutoComplete is set. A text left in the field is added to the list. While the list of
// proposals shows, its keys pass AutoCompleteKeyFilter first.
void AttachAutoComplete(QLineEdit* edit, const QString& listName);
// The entries of a completion list, newest first.
QStringList AutoCompleteEntries(const QString& listName);
// Puts a text at the top of a completion list (an equal entry, case-blind, moves).
void AddAutoCompleteEntry(const QString& listName, const QString& text);
// For key presses in an edit field with completion: Tab and Enter take the proposed text (the
// one picked in the list, else the first that completes what was typed) and close the list, Esc
// closes it. Always false: the key goes on (Enter to the field, Tab to the next field).
bool AutoCompleteKeyFilter(QLineEdit* edit, QKeyEvent* key);
