// The modeless progress window.
#include "app/ProgressDlg.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Shows the progress of a computation that keeps the event loop waiting, and collects the wish to
// cancel. Create builds the window and disables the owner; the caller then steps with StepIt and
// polls IsCancelled, and both let events through. DestroyWindow, which the destructor also calls,
// gives the owner back. Two positions are kept: m_nPos wraps round for the bar, m_nShown does not
// and feeds the percent text.
CProgressDlg::CProgressDlg(UINT captionId) : QDialog(nullptr), m_nCaption(captionId ? captionId : 168)
{
    setObjectName(QStringLiteral("Dialog166"));
}

CProgressDlg::~CProgressDlg()
{
    DestroyWindow();
}

bool CProgressDlg::Create(QWidget* parent)
{
    QWidget* owner = parent ? parent->window() : CMainFrame::Get();
    // Only an owner that is enabled now is disabled and remembered; one that was disabled already
    // is left so by DestroyWindow.
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_bOwnerDisabled = true;
        m_pOwner = owner;
    }
    setWindowTitle(_str(m_nCaption));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("1008"));
    layout->addWidget(m_pStatus);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("1005"));
    m_pBar->setTextVisible(false);
    m_pBar->setRange(m_nLower, m_nUpper);
    m_pBar->setValue(m_nLower);
    layout->addWidget(m_pBar);
    m_pPercent = new QLabel(this);
    m_pPercent->setObjectName(QStringLiteral("1006"));
    m_pPercent->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pPercent);
    auto* cancel = new QPushButton(DialogText(166, QStringLiteral("cancel"), _str(60101)), this);
    cancel->setObjectName(QString::number(2));
    connect(cancel, &QPushButton::clicked, this, [this] { m_bCancel = true; });
    layout->addWidget(cancel, 0, Qt::AlignCenter);
    m_nPos = m_nShown = m_nLower;
    UpdatePercent();
    resize(320, sizeHint().height());
    show();
    return true;
}

void CProgressDlg::SetStatusText(const QString& text)
{
    if (m_pStatus)
        m_pStatus->setText(text);
}

void CProgressDlg::SetRange(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = m_nShown = lower;
    if (m_pBar) {
        // An upper end below the lower one gives the bar an empty range, while PercentText sees
        // the original ends and shows 0%.
        m_pBar->setRange(lower, qMax(lower, upper));
        m_pBar->setValue(lower);
    }
    UpdatePercent();
}

void CProgressDlg::SetStep(int step)
{
    m_nStep = step;
}

int CProgressDlg::StepIt()
{
    QCoreApplication::processEvents();
    const int previous = m_nPos;
    // The text shows previous + step; the bar wraps at its end as a stepping bar does.
    m_nShown = m_nPos + m_nStep;
    m_nPos = m_nShown;
    // With range 0 to 100, position 95 and step 10, m_nShown becomes 105 and the bar wraps to 5;
    // 95 is returned. Exactly 100 does not wrap, so the bar can show full.
    if (m_nUpper > m_nLower && m_nPos > m_nUpper)
        m_nPos = m_nLower + (m_nPos - m_nUpper);
    if (m_pBar)
        m_pBar->setValue(qBound(m_pBar->minimum(), m_nPos, m_pBar->maximum()));
    UpdatePercent();
    return previous;
}

QString CProgressDlg::PercentText() const
{
    if (m_nUpper <= m_nLower)
        return QStringLiteral("0%");   // no range to measure against
    const int percent = (m_nShown - m_nLower) * 100 / (m_nUpper - m_nLower);
    // Past the end the text starts again like the bar: 105 shows as 5%, while exactly 100 stays
    // 100%.
    return QStringLiteral("%1%").arg(percent == 100 ? 100 : percent % 100);
}

void CProgressDlg::UpdatePercent()
{
    if (m_pPercent) {
        const QString t = PercentText();
        if (m_pPercent->text() != t)
            m_pPercent->setText(t);
    }
}

bool CProgressDlg::IsCancelled()
{
    QCoreApplication::processEvents();
    const bool c = m_bCancel;
    m_bCancel = false;
    return c;
}

// QDialog sends Esc and the window's close button here; its own reject would hide the window while
// the owner stays disabled.
void CProgressDlg::reject()
{
    // Esc only notes the wish; the window stays.
    m_bCancel = true;
}

void CProgressDlg::DestroyWindow()
{
    // The owner may have been deleted meanwhile, which the QPointer shows as null. Clearing the
    // flag lets the destructor call this again without enabling an owner that others have disabled
    // since.
    if (m_bOwnerDisabled && m_pOwner)
        m_pOwner->setEnabled(true);
    m_bOwnerDisabled = false;
    hide();
}
