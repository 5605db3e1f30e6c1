// The in-place edit of a grid cell.
#include "platform/CellEdit.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>

namespace {

QMdiSubWindow* AreaWindowOf(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(const_cast<QWidget*>(w)))
            return sub;
    return nullptr;
}

} // namespace

// --- CCellEdit -----------------------------------------------------------------------------------

bool CCellEdit::IsInOtherAreaWindow(const QWidget* w) const
{
    QMdiSubWindow* there = AreaWindowOf(w);
    return there && there != AreaWindowOf(this);
}

CCellEdit::CCellEdit(CCellEditHost* host, QWidget* parent) : QLineEdit(parent), m_pHost(host)
{
    if (m_pHost) {
        m_nContinueCol = m_pHost->GetCurrentCol();
        m_nContinueRow = m_pHost->GetCurrentRow();
    }
}

bool CCellEdit::event(QEvent* e)
{
    // Tab and Shift+Tab belong to the edit (a dialog would move the focus instead).
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CCellEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool moves = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return
                       || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down;
    // Every key starts the continue state afresh from the grid's current cell.
    m_bCancel = false;
    m_bContinue = true;
    if (m_pHost) {
        m_nContinueCol = m_pHost->GetCurrentCol();
        m_nContinueRow = m_pHost->GetCurrentRow();
    }
    if (moves) {
        switch (key) {
        case Qt::Key_Tab: m_nContinueCol += shift ? -1 : 1; break;
        case Qt::Key_Backtab: m_nContinueCol -= 1; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: m_nContinueCol += 1; break;
        case Qt::Key_Escape: m_bCancel = true; m_bContinue = false; break;
        case Qt::Key_Up: m_nContinueRow -= 1; break;
        case Qt::Key_Down: m_nContinueRow += 1; break;
        default: break;
        }
        if (m_pHost)
            m_pHost->FocusGrid();
        return;
    }
    const QString text = e->text();
    if (text.size() == 1 && m_pHost) {
        QChar c = text[0];
        const ushort u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'z')) {
            if (!m_pHost->OnEditVerify(m_pHost->GetCurrentCol(), m_pHost->GetCurrentRow(), c))
                return;   // refused: swallowed
            if (c != text[0]) {
                QKeyEvent changed(e->type(), e->key(), e->modifiers(), QString(c), e->isAutoRepeat(), e->count());
                QLineEdit::keyPressEvent(&changed);
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(e);
}

void CCellEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // An edit starts afresh: nothing cancelled, no move asked for yet.
    if (e->reason() != Qt::PopupFocusReason && !m_bFinishing) {
        m_bCancel = false;
        m_bContinue = false;
        if (m_pHost) {
            m_nContinueCol = m_pHost->GetCurrentCol();
            m_nContinueRow = m_pHost->GetCurrentRow();
        }
    }
    selectAll();
}

void CCellEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A pop-up of the edit's own (completion list, context menu) does not end the edit.
    if (e->reason() == Qt::PopupFocusReason || m_bFinishing || !m_pHost)
        return;
    // Another window coming to the front (a dialog, another program, a second window of the main
    // window's area) ends the edit as Tab would, so that what was typed is kept; the focus going
    // elsewhere in the window drops it.
    QWidget* to = QApplication::focusWidget();
    // A click into the grid: its press ends the edit, as Tab would, or is refused with it.
    if (e->reason() == Qt::MouseFocusReason && to && to != this && m_pHost->IsGridWidget(to))
        return;
    const bool windowLeft = e->reason() == Qt::ActiveWindowFocusReason || IsInOtherAreaWindow(to);
    if (e->reason() == Qt::ActiveWindowFocusReason && m_pHost->IsWindowComingBack())
        return;
    if (!windowLeft && (!to || (to != this && !m_pHost->IsGridWidget(to))))
        m_bCancel = true;
    m_bFinishing = true;
    const int accepted = m_pHost->EditCtrlFinished(text(), m_bCancel, m_bContinue, m_nContinueCol, m_nContinueRow);
    m_bFinishing = false;
    if (!accepted) {
        m_pHost->GotoCurrentCell();
        setFocus(Qt::OtherFocusReason);
    }
}
