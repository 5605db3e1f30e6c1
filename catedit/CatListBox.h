// The list of one catalogue tab: tab-separated entries in columns, each with its own colours,
// font and tooltip; the item data of an entry is the id of what it shows. A press on an entry
// shows it again and, while drag and drop is allowed, drags ">list, id" to the sheet.
#pragma once
#include "platform/KTypes.h"
#include <QListWidget>

class CCatListBox : public QListWidget {
    Q_OBJECT
public:
    CCatListBox(int controlID, QWidget* parent = nullptr);
    int ControlID() const { return m_nID; }

    // Adds (index -1: appends) an entry; returns its index.
    int AddEntry(const QString& text, long itemData, COLORREF textColor, COLORREF backColor,
                 const QFont& font, int index = -1);
    void SetEntryTip(int index, const QString& tip);
    long ItemData(int index) const;
    // The item data of the selected entry; -1 (LB_ERR) when nothing is selected.
    long SelectedItemData() const;
    void SetTipBackground(COLORREF color) { m_tipBack = color; }

    // The text a drag of this list's entry carries.
    static QString DragText(int controlID, long itemData);

signals:
    // Sent on every press, even on the selected entry, so that it is shown again.
    void SelectionClicked(CCatListBox* list);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Runs the drag; tests replace it so that no drag loop starts.
    virtual void RunDrag(const QString& text);

private:
    int m_nID;
    COLORREF m_tipBack = RGB(255, 255, 180);
};
