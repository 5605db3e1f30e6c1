// The code editor control and its find and replace dialog.
#include "script/CodeEdit.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "platform/DrawSurface.h"
#include "platform/Language.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Implements a plain text editor for code, with its own Tab and Esc handling, context menu, find
// and replace, word pick-up and numbered printing. Menu items run through Command, which opens at
// most one modeless dialog at a time. The dialog's buttons call OnDialogAction, which copies the
// dialog's options into m_find before FindNext, Replace or ReplaceAll reads them. The dialog's
// destructor reports back through OnDialogClosed, which allows the next one to open. Screen and
// print fonts come from the same profile settings, while matching, tab width and page arithmetic
// are left to CCodeEditRules.
QString EditorFontName()
{
    return GetProfileString(QStringLiteral("Fonts"), QStringLiteral("Editor Font Name"), QStringLiteral("Courier New"));
}

int EditorFontSize()
{
    const int size = GetProfileInt(QStringLiteral("Fonts"), QStringLiteral("Editor Font Size"), 10);
    // A stored size of zero or below falls back to 10, as neither the screen font nor the print
    // height can work with it.
    return size > 0 ? size : 10;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The find and replace dialog

CCodeFindDlg::CCodeFindDlg(CCodeEdit* editor, bool replace)
    : QDialog(editor), m_pEditor(editor)
{
    // Closing destroys the dialog, and it is the destructor that tells the editor; without this
    // attribute m_bFindOpen would stay set and Find and Replace would remain greyed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The same text labels the Replace button, where the ampersand marks the shortcut key; a
    // window title would show it literally.
    setWindowTitle(_str(replace ? 60410 : 60409).remove(QLatin1Char('&')));
    setObjectName(replace ? QStringLiteral("CodeReplaceDialog") : QStringLiteral("CodeFindDialog"));

    auto* grid = new QGridLayout;
    m_pFindEdit = new QLineEdit(this);
    m_pFindEdit->setObjectName(QStringLiteral("FindText"));
    auto* findLabel = new QLabel(_str(60720), this);
    findLabel->setBuddy(m_pFindEdit);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(m_pFindEdit, 0, 1);
    if (replace) {
        m_pReplaceEdit = new QLineEdit(this);
        m_pReplaceEdit->setObjectName(QStringLiteral("ReplaceText"));
        auto* replaceLabel = new QLabel(_str(60721), this);
        replaceLabel->setBuddy(m_pReplaceEdit);
        grid->addWidget(replaceLabel, 1, 0);
        grid->addWidget(m_pReplaceEdit, 1, 1);
    }
    m_pMatchCase = new QCheckBox(_str(60411), this);
    m_pWholeWord = new QCheckBox(_str(60412), this);
    auto* direction = new QGroupBox(_str(60722), this);
    m_pUp = new QRadioButton(_str(60723), direction);
    m_pDown = new QRadioButton(_str(60724), direction);
    m_pDown->setChecked(true);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(m_pUp);
    dirLayout->addWidget(m_pDown);
    auto* options = new QVBoxLayout;
    options->addWidget(m_pWholeWord);
    options->addWidget(m_pMatchCase);

    auto* buttons = new QVBoxLayout;
    m_pFind = new QPushButton(_str(60725), this);
    m_pFind->setDefault(true);
    buttons->addWidget(m_pFind);
    if (replace) {
        m_pReplace = new QPushButton(_str(60410), this);
        m_pReplaceAll = new QPushButton(_str(60726), this);
        buttons->addWidget(m_pReplace);
        buttons->addWidget(m_pReplaceAll);
    }
    auto* close = new QPushButton(_str(60727), this);
    buttons->addWidget(close);
    buttons->addStretch();

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    auto* lower = new QHBoxLayout;
    lower->addLayout(options);
    // The group is a child of the dialog in both forms, so when it gets no place in the layout it
    // has to be hidden. Its radio buttons still exist then, and Options reads "down" from the
    // default set above.
    if (!replace)
        lower->addWidget(direction);
    else
        direction->hide();
    left->addLayout(lower);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);

    connect(m_pFindEdit, &QLineEdit::textChanged, this, &CCodeFindDlg::UpdateButtons);
    connect(m_pFind, &QPushButton::clicked, this, [this] {
        if (m_pEditor)
            m_pEditor->OnDialogAction(0);
    });
    if (replace) {
        connect(m_pReplace, &QPushButton::clicked, this, [this] {
            if (m_pEditor)
                m_pEditor->OnDialogAction(1);
        });
        connect(m_pReplaceAll, &QPushButton::clicked, this, [this] {
            if (m_pEditor)
                m_pEditor->OnDialogAction(2);
        });
    }
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // An empty field has sent no textChanged yet, so the buttons are disabled here for the first
    // time.
    UpdateButtons();
}

CCodeFindDlg::~CCodeFindDlg()
{
    // m_pEditor is a QPointer and turns null once the editor object is gone, so a dialog that
    // outlives it skips the call.
    if (m_pEditor)
        m_pEditor->OnDialogClosed();
}

KFindOptions CCodeFindDlg::Options() const
{
    KFindOptions o;
    o.find = m_pFindEdit->text();
    if (m_pReplaceEdit)
        o.replace = m_pReplaceEdit->text();
    o.matchCase = m_pMatchCase->isChecked();
    o.wholeWord = m_pWholeWord->isChecked();
    o.down = !m_pUp->isChecked();
    return o;
}

void CCodeFindDlg::SetOptions(const KFindOptions& options)
{
    m_pFindEdit->setText(options.find);
    if (m_pReplaceEdit)
        m_pReplaceEdit->setText(options.replace);
    m_pMatchCase->setChecked(options.matchCase);
    m_pWholeWord->setChecked(options.wholeWord);
    (options.down ? m_pDown : m_pUp)->setChecked(true);
    UpdateButtons();
}

void CCodeFindDlg::UpdateButtons()
{
    const bool any = !m_pFindEdit->text().isEmpty();
    m_pFind->setEnabled(any);
    // Both replace buttons are created together, so testing one pointer covers the pair; in the
    // plain find dialog both stay null.
    if (m_pReplace) {
        m_pReplace->setEnabled(any);
        m_pReplaceAll->setEnabled(any);
    }
}

// ---------------------------------------------------------------------------------------------
// The editor

CCodeEdit::CCodeEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab has to reach keyPressEvent as a key instead of moving the focus to the next control.
    setTabChangesFocus(false);
    setFont(EditorFont());
}

CCodeEdit::~CCodeEdit()
{
    if (m_pFindDialog) {
        // The dialog must not call back into a half-destroyed editor.
        CCodeFindDlg* dlg = m_pFindDialog;
        m_pFindDialog = nullptr;
        // Deleting the dialog in the destructor body, rather than leaving it to the parent's
        // clean-up of children, means it goes while the editor's own members still exist.
        delete dlg;
    }
}

QFont CCodeEdit::EditorFont()
{
    QFont font(EditorFontName(), EditorFontSize());
    // If the configured family is not installed, the hint and the fixed pitch steer Qt to another
    // monospaced font, so that columns of blanks still line up.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

KFont CCodeEdit::PrintFont()
{
    KFont font;
    font.family = EditorFontName();
    // Points in tenths of a millimetre (1 pt = 254/720 mm).
    font.height = int(std::lround(EditorFontSize() * 254.0 / 72.0));
    return font;
}

void CCodeEdit::keyPressEvent(QKeyEvent* event)
{
    // Accepting the key stops it from travelling on to a parent, where a surrounding dialog would
    // take Esc as a request to close.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Shift+Tab arrives as Key_Backtab and so goes to the base class, as do Ctrl and Alt
    // combinations.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->accept();
        // A cursor writes even into a read-only text: the blanks are typed only where typing is.
        if (isReadOnly())
            return;
        // The column is the number of characters before the caret in its line: at column 3 a
        // single blank reaches column 4.
        const int column = textCursor().positionInBlock();
        textCursor().insertText(QString(CCodeEditRules::TabBlanks(column), QLatin1Char(' ')));
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

std::unique_ptr<QMenu> CCodeEdit::MakeContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const bool ro = isReadOnly();
    const bool sel = textCursor().hasSelection();
    const QString text = toPlainText();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    const bool clipText = clip && clip->hasText();
    // Comparing lengths is enough, because a line break counts as one character in both strings:
    // "a", break, "b" is 3 either way.
    const bool allSelected = sel && textCursor().selectedText().size() == text.size();
    auto add = [&](UINT textId, UINT command, bool greyed) {
        QAction* a = menu->addAction(_str(textId));
        a->setData(int(command));
        a->setEnabled(!greyed);
        ConnectMenuCommand(a, this, [this, command] { Command(command); });
    };
    add(212, kUndo, !document()->isUndoAvailable() || ro);
    menu->addSeparator();
    add(213, kCut, !sel || ro);
    add(214, kCopy, !sel);
    add(215, kPaste, !clipText || ro);
    add(216, kDelete, !sel || ro);
    menu->addSeparator();
    add(217, kSelectAll, text.isEmpty() || allSelected);
    menu->addSeparator();
    add(218, kFind, text.isEmpty() || m_bFindOpen);
    add(219, kReplace, text.isEmpty() || m_bFindOpen);
    return menu;
}

void CCodeEdit::contextMenuEvent(QContextMenuEvent* event)
{
    setFocus();
    std::unique_ptr<QMenu> menu = MakeContextMenu();
    // exec returns only after the menu has closed, so the menu can be freed when this function
    // ends.
    menu->exec(event->globalPos());
}

bool CCodeEdit::Command(UINT id)
{
    switch (id) {
    case kUndo:
        undo();
        return true;
    case kCut:
        cut();
        return true;
    case kCopy:
        copy();
        return true;
    case kPaste:
        paste();
        return true;
    case kDelete:
        // Command can be called without the menu, so the greyed item is no protection here, and a
        // cursor would delete from a read-only text too.
        if (!isReadOnly())
            textCursor().removeSelectedText();
        return true;
    case kSelectAll:
        selectAll();
        return true;
    case kFind:
    case kReplace:
        // This repeats the menu's greying for direct calls; a second dialog would overwrite
        // m_pFindDialog, and closing either one would clear the state of both.
        if (m_bFindOpen)
            return false;
        OpenFindDialog(id == kReplace);
        return true;
    default:
        return false;
    }
}

void CCodeEdit::OpenFindDialog(bool replace)
{
    // Each dialog starts blank, so options set earlier through SetFindOptions are dropped here.
    m_find = KFindOptions();
    auto* dlg = new CCodeFindDlg(this, replace);
    m_pFindDialog = dlg;
    m_bFindOpen = true;
    dlg->show();
}

void CCodeEdit::OnDialogClosed()
{
    m_bFindOpen = false;
    m_pFindDialog = nullptr;
}

void CCodeEdit::OnDialogAction(int action)
{
    // The options are read afresh on every click, so edits made in the open dialog count at once.
    // Without a dialog the last m_find stays in force.
    if (m_pFindDialog)
        m_find = m_pFindDialog->Options();
    if (m_find.find.isEmpty())
        return;
    switch (action) {
    case 0:
        // Find returns without setFocus, which leaves the focus in the dialog for repeated
        // searches; the replace actions hand it to the editor.
        FindNext();
        return;
    case 1:
        Replace();
        break;
    default:
        ReplaceAll();
        break;
    }
    setFocus();
}

void CCodeEdit::SelectRange(int start, int length)
{
    QTextCursor c = textCursor();
    // The first call drops the old selection and sets the anchor, the second extends from it, so
    // the caret ends up behind the range.
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
}

bool CCodeEdit::FindNext()
{
    const QTextCursor c = textCursor();
    const QString text = toPlainText();
    // An index into toPlainText is also a document position, since each line break takes one
    // character in both, so the result can be selected directly.
    const int at = CCodeEditRules::Find(text, m_find, c.selectionStart(), c.selectionEnd());
    if (at >= 0) {
        SelectRange(at, int(m_find.find.size()));
        return true;
    }
    // A failed search drops the selection and parks the caret at the end of the text in the search
    // direction; it does not wrap around.
    QTextCursor end = textCursor();
    end.movePosition(m_find.down ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(end);
    ensureCursorVisible();
    return false;
}

void CCodeEdit::Replace()
{
    if (isReadOnly())
        return;
    // A match that is already selected is replaced as it stands; otherwise the next one is found
    // and replaced in the same click. The second test keeps a failed search from inserting
    // anything.
    if (!IsSelection(m_find.find))
        FindNext();
    if (IsSelection(m_find.find))
        textCursor().insertText(m_find.replace);
}

void CCodeEdit::ReplaceAll()
{
    if (m_find.find.isEmpty() || isReadOnly())
        return;
    QTextCursor c = textCursor();
    // The block joins all replacements into a single undo step, although they are made through
    // other cursors of the same document.
    c.beginEditBlock();
    c.movePosition(QTextCursor::Start);
    setTextCursor(c);
    // After each insertion the caret stands behind the new text with nothing selected, so
    // replacing "a" by "aa" does not find its own output again. The loop ends when FindNext finds
    // no more.
    while (FindNext()) {
        if (IsSelection(m_find.find))
            textCursor().insertText(m_find.replace);
    }
    c.endEditBlock();
}

QString CCodeEdit::GetSelText() const
{
    // Qt marks line breaks inside a selection with U+2029.
    QString s = textCursor().selectedText();
    s.replace(QChar(0x2029), QLatin1Char('\n'));
    return s;
}

bool CCodeEdit::IsSelection(const QString& text) const
{
    // Only the text is exchanged; match case and whole word still come from the current find
    // options.
    KFindOptions o = m_find;
    o.find = text;
    return CCodeEditRules::IsFindText(GetSelText(), o);
}

QString CCodeEdit::GetWordAtCaret() const
{
    const QTextCursor c = textCursor();
    const QTextBlock block = document()->findBlock(c.selectionStart());
    if (!block.isValid())
        return QString();
    const QString line = block.text().left(255);
    const int base = block.position();
    // Offsets become relative to the line. With the line at 10, 8 characters long, and a selection
    // from 12 to 40, they are 2 and 30, and the end is then cut to 8.
    int selStart = c.selectionStart() - base, selEnd = c.selectionEnd() - base;
    if (selEnd > line.size())
        selEnd = int(line.size());
    // Without a selection the start is passed twice, because the cut-off end could lie before it:
    // a caret at column 300 would give 255.
    return CCodeEditRules::WordAtCaret(line, c.position() - base, selStart, c.hasSelection() ? selEnd : selStart);
}

bool CCodeEdit::SelectLine(int line)
{
    // Lines count from 0 here, unlike the printed numbers, which start at 1.
    const QTextBlock block = document()->findBlockByNumber(line);
    if (line < 0 || !block.isValid())
        return false;
    QString text = block.text();
    // A carriage return kept in the text belongs to the line break.
    int length = int(text.size());
    while (length > 0 && text.at(length - 1) == QLatin1Char('\r'))
        --length;
    setFocus();
    SelectRange(block.position(), length);
    // SelectRange scrolls only as far as needed; centring also shows the lines around the selected
    // one.
    centerCursor();
    return true;
}

namespace {

int AreaHeight(const KRect& area)
{
    return std::abs(area.bottom - area.top);
}

} // namespace

int CCodeEdit::GetPageCount(CDrawSurface& dc, const KRect& area) const
{
    const KFont font = PrintFont();
    // Font and sample letter must match those in PrintPage, or the page count would not fit the
    // pages actually printed. An empty document still has one block and counts as one line.
    const int perPage = CCodeEditRules::LinesPerPage(AreaHeight(area), dc.TextExtent(QStringLiteral("X"), font).height());
    return CCodeEditRules::PageCount(document()->blockCount(), perPage);
}

bool CCodeEdit::PrintPage(CDrawSurface& dc, const KRect& area, int page) const
{
    const KFont font = PrintFont();
    const KFont previous = dc.Font();
    dc.SetFont(font);
    const int lineHeight = dc.TextExtent(QStringLiteral("X"), font).height();
    const int perPage = CCodeEditRules::LinesPerPage(AreaHeight(area), lineHeight);
    // Where y grows upwards, bottom is less than top and the step must be negative to move down
    // the page.
    const int step = area.bottom >= area.top ? lineHeight : -lineHeight;
    const int numberEnd = area.left + dc.TextExtent(QStringLiteral("99999:"), font).width();
    const int textLeft = area.left + dc.TextExtent(QStringLiteral("99999:__"), font).width();
    // Pages below 1 are treated as page 1. With 60 lines a page, page 3 starts at index 120,
    // printed as 121.
    const int first = (qMax(1, page) - 1) * perPage;
    const int count = document()->blockCount();
    int y = area.top;
    // The last page stops at the end of the text, and a page beyond it draws nothing but still
    // returns true.
    for (int n = first; n < count && n < first + perPage; ++n, y += step) {
        const QString number = QStringLiteral("%1:").arg(n + 1);
        // Subtracting the number's own width aligns it to the right, so the colons stand in one
        // column.
        dc.Text(numberEnd - dc.TextExtent(number, font).width(), y, number, font);
        QString line = document()->findBlockByNumber(n).text();
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        dc.Text(textLeft, y, CCodeEditRules::PrintedLine(line), font);
    }
    // The surface belongs to the caller, so its earlier font is put back.
    dc.SetFont(previous);
    return true;
}
