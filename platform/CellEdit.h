// The in-place edit of a grid cell and what it asks of its grid.
#pragma once
#include <QLineEdit>

class QKeyEvent;

// What a grid offers its in-place edit (the grid base class implements it).
class CCellEditHost {
public:
    virtual ~CCellEditHost() = default;
    virtual int GetCurrentCol() const = 0;
    virtual long GetCurrentRow() const = 0;
    // Asked for the characters '0'-'9' and 'A'-'z' before they are typed: false refuses the
    // character, and the grid may change it.
    virtual bool OnEditVerify(int col, long row, QChar& ch) = 0;
    // The edit ends with its text; cancel drops it, cont asks to go on editing in (col, row).
    // 0 refuses the text: the edit keeps the focus and the grid stays on its current cell.
    virtual int EditCtrlFinished(const QString& text, bool cancel, bool cont, int col, long row) = 0;
    // The grid itself or one of its children (focus there keeps the edit's text).
    virtual bool IsGridWidget(const QWidget* w) const = 0;
    // True while the grid's window is about to be activated again (just after a box): the
    // activation it loses meanwhile is not the user leaving it.
    virtual bool IsWindowComingBack() const { return false; }
    // Gives the focus back to the grid (ends the edit) / brings the grid to its current cell.
    virtual void FocusGrid() = 0;
    virtual void GotoCurrentCell() = 0;
};

class CCellEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CCellEdit(CCellEditHost* host, QWidget* parent = nullptr);
    CCellEditHost* Host() const { return m_pHost; }
    // The grid closed this editor: nothing it does any more reaches the grid.
    void Detach() { m_pHost = nullptr; }
    // The continue state after the last key (for tests).
    bool IsCancelled() const { return m_bCancel; }
    bool WillContinue() const { return m_bContinue; }
    int ContinueCol() const { return m_nContinueCol; }
    long ContinueRow() const { return m_nContinueRow; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // A widget of another window of a window area (a second job window opened over this one).
    bool IsInOtherAreaWindow(const QWidget* w) const;
    CCellEditHost* m_pHost;
    bool m_bCancel = false;
    bool m_bContinue = false;
    int m_nContinueCol = 0;
    long m_nContinueRow = 0;
    bool m_bFinishing = false;
};
