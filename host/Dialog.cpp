// The dialog base: texts, control look-up, help key and the modal seam.
#include "host/Dialog.h"
#include "host/HostHelpers.h"
#include "host/Menu.h"
#include "platform/Language.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace {

CDialog::ModalHandler& Handler()
{
    static CDialog::ModalHandler handler;
    return handler;
}

} // namespace

CDialog::CDialog(UINT templateId, const QString& helpTopic, QWidget* parent)
    : QDialog(parent), m_nTemplate(templateId), m_sHelpTopic(helpTopic)
{
    setObjectName(QStringLiteral("Dialog%1").arg(templateId));
    const QString caption = Text(QStringLiteral("caption"));
    if (!caption.isEmpty())
        setWindowTitle(caption);
}

CDialog::~CDialog() = default;

void CDialog::SetModalHandler(ModalHandler handler)
{
    Handler() = std::move(handler);
}

bool CDialog::HasModalHandler()
{
    return bool(Handler());
}

QString CDialog::Text(const QString& key, const QString& fallback) const
{
    return DialogText(m_nTemplate, key, fallback);
}

QString CDialog::Text(UINT controlId, const QString& fallback) const
{
    return DialogText(m_nTemplate, controlId, fallback);
}

void CDialog::Initialize()
{
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    OnInitDialog();
    // A dialog is as large as its content and no larger: a window manager then gives it no
    // resize frame (the strip below its buttons) and no maximise button. The windows of lists and
    // grids, which choose their size or have a size grip, grow with the window instead.
    if (layout() && !isSizeGripEnabled() && !testAttribute(Qt::WA_Resized))
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

int CDialog::DoModal()
{
    Initialize();
    m_bEnded = false;
    m_nEnd = IDCANCEL;
    if (Handler()) {
        // Answered by the test: whatever it pressed decides; nothing pressed is Cancel.
        ModalHandler h = Handler();
        h(*this);
        if (!m_bEnded)
            EndDialog(IDCANCEL);
        return m_nEnd;
    }
    QPointer<QWidget> before = QApplication::activeWindow();
    if (!before && parentWidget())
        before = parentWidget()->window();
    exec();
    // The window that was active gets the keyboard back; a desktop without a window manager
    // would leave it with none.
    if (before && before != this && before->isVisible())
        before->activateWindow();
    return m_bEnded ? m_nEnd : IDCANCEL;
}

void CDialog::EndDialog(int result)
{
    m_bEnded = true;
    m_nEnd = result;
    QDialog::done(result == IDOK ? QDialog::Accepted : QDialog::Rejected);
}

void CDialog::OnHelp()
{
    if (!m_sHelpTopic.isEmpty())
        ShowHelpTopic(m_sHelpTopic, QString());
}

void CDialog::Press(int button)
{
    Initialize();
    switch (button) {
    case IDOK: OnOK(); return;
    case IDCANCEL: OnCancel(); return;
    case IDHELP: OnHelp(); return;
    default:
        if (auto* b = Control<QAbstractButton>(UINT(button)))
            b->click();
        return;
    }
}

QDialogButtonBox* CDialog::MakeButtons(bool withHelp, bool withCancel)
{
    QDialogButtonBox::StandardButtons which = QDialogButtonBox::Ok;
    if (withCancel)
        which |= QDialogButtonBox::Cancel;
    if (withHelp)
        which |= QDialogButtonBox::Help;
    auto* box = new QDialogButtonBox(which, this);
    const struct { QDialogButtonBox::StandardButton b; UINT text; int id; } names[] = {
        { QDialogButtonBox::Ok, 60100, IDOK }, { QDialogButtonBox::Cancel, 60101, IDCANCEL },
        { QDialogButtonBox::Help, 60107, IDHELP },
    };
    for (const auto& n : names)
        if (QPushButton* b = box->button(n.b)) {
            const QString t = _str(n.text);
            if (!t.isEmpty())
                b->setText(t);
            b->setObjectName(QString::number(n.id));
        }
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(box, &QDialogButtonBox::helpRequested, this, [this] { OnHelp(); });
    return box;
}

void CDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::showEvent(QShowEvent* event)
{
    Initialize();
    QDialog::showEvent(event);
}

int CaptionWidth(const QString& caption)
{
    // The bar's font is the window manager's: Qt's title-bar font, in bold as bars mostly are,
    // stands for it; the icon and the buttons are each about as wide as the bar is high.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(caption) + 7 * metrics.height();
}

bool StandOverModalDialog(QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!window || !modal || modal == window || !window->isWindow() || window->isAncestorOf(modal))
        return false;
    // A window system keeps a window over the one it belongs to only for a window of a dialog
    // kind (X11 gets WM_TRANSIENT_FOR only for those), so a plain window becomes a dialog
    // window, keeping the buttons of its title bar. Changing the kind hides it; it is shown
    // again when it was shown.
    if (window->windowType() == Qt::Window) {
        const bool shown = window->isVisible();
        window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog | Qt::WindowTitleHint
                               | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        if (shown)
            window->show();
    }
    // Both native windows exist from here on; the transient link is what Qt's modality and the
    // window manager's stacking look at.
    window->winId();
    modal->winId();
    QWindow* own = window->windowHandle();
    QWindow* over = modal->windowHandle();
    if (!own || !over)
        return false;
    own->setTransientParent(over);
    return true;
}
