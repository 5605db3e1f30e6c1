// The editor of every script, formula, report and library text: a plain text control in which
// Esc does nothing, Tab inserts blanks up to the next even column, the context menu offers the
// edit commands with find and replace, the text prints with line numbers and the word at the
// caret is picked up for context help. The rules themselves are CCodeEditRules'.
#pragma once
#include "platform/KTypes.h"
#include "script/CodeEditRules.h"
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>

class CDrawSurface;
class CCodeEdit;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
struct KFont;
struct KRect;

// The modeless find (or find and replace) dialog of one editor; it deletes itself on closing.
class CCodeFindDlg : public QDialog {
    Q_OBJECT
public:
    CCodeFindDlg(CCodeEdit* editor, bool replace);
    ~CCodeFindDlg() override;
    // The options as the dialog shows them.
    KFindOptions Options() const;
    void SetOptions(const KFindOptions& options);
    // The buttons are usable only with a find text (replace all with nothing to find would
    // never end).
    void UpdateButtons();
    QPushButton* FindButton() const { return m_pFind; }
    QPushButton* ReplaceAllButton() const { return m_pReplaceAll; }
    QLineEdit* FindEdit() const { return m_pFindEdit; }

private:
    QPointer<CCodeEdit> m_pEditor;
    QLineEdit* m_pFindEdit = nullptr;
    QLineEdit* m_pReplaceEdit = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QCheckBox* m_pWholeWord = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QPushButton* m_pFind = nullptr;
    QPushButton* m_pReplace = nullptr;
    QPushButton* m_pReplaceAll = nullptr;
};

class CCodeEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // Command ids of the context menu.
    enum { kUndo = 199, kCut = 768, kCopy = 769, kPaste = 770, kDelete = 771, kSelectAll = 10338, kFind = 10339,
           kReplace = 10340 };

    explicit CCodeEdit(QWidget* parent = nullptr);
    ~CCodeEdit() override;

    // A context-menu command; false for one the editor does not have or that is greyed.
    bool Command(UINT id);
    // The context menu as it shows (texts 212-219, greyed items disabled, command id as data).
    std::unique_ptr<QMenu> MakeContextMenu();

    // Find and replace, with the options of the open dialog (or those last set).
    void SetFindOptions(const KFindOptions& options) { m_find = options; }
    bool FindNext();
    void Replace();
    void ReplaceAll();
    CCodeFindDlg* FindDialog() const { return m_pFindDialog; }
    bool IsFindOpen() const { return m_bFindOpen; }

    QString GetSelText() const;
    bool IsSelection(const QString& text) const;
    QString GetWordAtCaret() const;

    // Printing with line numbers onto a surface: area in the surface's logical units (left,
    // top, right, bottom; y may run either way). Pages count from 1.
    int GetPageCount(CDrawSurface& dc, const KRect& area) const;
    bool PrintPage(CDrawSurface& dc, const KRect& area, int page) const;
    // The print font: profile "Fonts" "Editor Font Name"/"Editor Font Size", height in tenths
    // of a millimetre.
    static KFont PrintFont();
    // The screen font of the same settings.
    static QFont EditorFont();

    // Selects a line's text without its line break (whatever ends it) and shows it; false for
    // a line the text does not have.
    bool SelectLine(int line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class CCodeFindDlg;
    void OpenFindDialog(bool replace);
    void OnDialogAction(int action);   // 0 find, 1 replace, 2 replace all
    void OnDialogClosed();
    void SelectRange(int start, int length);

    KFindOptions m_find;
    QPointer<CCodeFindDlg> m_pFindDialog;
    bool m_bFindOpen = false;
};
