// A small modeless progress window with a cancel button for long computations (the plate
// production). Its owner window is disabled while it shows; Cancel and Esc only note the wish,
// the caller asks IsCancelled.
#pragma once
#include "platform/KTypes.h"
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(UINT captionId = 0);
    ~CProgressDlg() override;

    // Shows the window; the owner (parent's window, else the main window) is disabled. False
    // when it cannot be made.
    bool Create(QWidget* parent = nullptr);
    void SetStatusText(const QString& text);
    void SetRange(int lower, int upper);
    void SetStep(int step);
    // Lets waiting events through, steps the bar and its percent text; the previous position.
    int StepIt();
    // Lets waiting events through; true once after Cancel or Esc.
    bool IsCancelled();
    // Enables the owner again and closes the window.
    void DestroyWindow();

    QString PercentText() const;
    int Position() const { return m_nPos; }
    bool IsOwnerDisabled() const { return m_bOwnerDisabled; }

protected:
    void reject() override;

private:
    void UpdatePercent();

    UINT m_nCaption;
    QProgressBar* m_pBar = nullptr;
    QLabel* m_pPercent = nullptr;
    QLabel* m_pStatus = nullptr;
    int m_nLower = 0, m_nUpper = 100, m_nStep = 10, m_nPos = 0, m_nShown = 0;
    bool m_bCancel = false;
    bool m_bOwnerDisabled = false;
    QPointer<QWidget> m_pOwner;
};
