// The window back end: boxes, panes, cursor, sounds and dialogs on the main frame.
#include "app/WindowUI.h"
#include "jobs/windows/JobDialogs.h"
#include "app/MainFrame.h"
#include "host/Dialog.h"
#include "app/Splash.h"
#include "host/PrinterSettings.h"
#include "host/ProgressDlg.h"
#include "platform/Language.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

CUserInterface* CreateGuiUI()
{
    return new CWindowUI;
}

namespace {

// Keeps Escape and the window's close button away from a box that has no Cancel answer.
class CNoEscapeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close && !watched->property("kestrinClosing").toBool()) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// What the print dialog's completion of the output file asks of each file: its name. Qt's own
// answer looks the entry's MIME type and themed icon up on the program's thread, some thousand
// file checks a file. The type is never shown but must not be empty: the model takes an entry
// without one for one it has listed already and never shows it.
class CNamesOnlyIcons : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType) const override { return QIcon(); }
    QIcon icon(const QFileInfo&) const override { return QIcon(); }
    QString type(const QFileInfo& info) const override
    {
        return info.isFile() ? QStringLiteral("File") : QAbstractFileIconProvider::type(info);
    }
};

struct ButtonSpec {
    int answer;
    UINT textId;
    const char* fallback;
    QMessageBox::ButtonRole role;
};

QVector<ButtonSpec> ButtonsOf(UINT type)
{
    const ButtonSpec ok{ IDOK, 60100, "OK", QMessageBox::AcceptRole };
    const ButtonSpec cancel{ IDCANCEL, 60101, "Cancel", QMessageBox::RejectRole };
    const ButtonSpec abort{ IDABORT, 60102, "Abort", QMessageBox::DestructiveRole };
    const ButtonSpec retry{ IDRETRY, 60103, "Retry", QMessageBox::AcceptRole };
    const ButtonSpec ignore{ IDIGNORE, 60104, "Ignore", QMessageBox::AcceptRole };
    const ButtonSpec yes{ IDYES, 60105, "Yes", QMessageBox::YesRole };
    const ButtonSpec no{ IDNO, 60106, "No", QMessageBox::NoRole };
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return { ok, cancel };
    case MB_ABORTRETRYIGNORE: return { abort, retry, ignore };
    case MB_YESNOCANCEL: return { yes, no, cancel };
    case MB_YESNO: return { yes, no };
    case MB_RETRYCANCEL: return { retry, cancel };
    default: return { ok };
    }
}

} // namespace

CWindowUI::CWindowUI()
{
    qApp->installEventFilter(this);
}

CWindowUI::~CWindowUI()
{
    if (qApp)
        qApp->removeEventFilter(this);
    StopSound();
    while (m_nWait > 0)
        EndWaitCursor();
}

QWidget* CWindowUI::BoxParent() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    CMainFrame* frame = CMainFrame::Get();
    if (frame && frame->isVisible())
        return frame;
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

QMessageBox* CWindowUI::CreateMessageBox(const QString& text, const QString& caption, UINT type, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(caption);
    box->setText(text);
    box->setProperty("kestrinType", type);
    switch (type & MB_ICONMASK) {
    case MB_ICONSTOP: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon); break;
    }
    QList<QPushButton*> buttons;
    QPushButton* escape = nullptr;
    for (const ButtonSpec& button : ButtonsOf(type)) {
        QString t = _str(button.textId);
        if (t.isEmpty())
            t = QString::fromLatin1(button.fallback);
        QPushButton* b = box->addButton(t, button.role);
        b->setProperty("kestrinAnswer", button.answer);
        buttons << b;
        if (button.answer == IDCANCEL || (button.answer == IDNO && (type & MB_ESCAPENO)))
            escape = b;
    }
    if ((type & MB_TYPEMASK) == MB_OK || buttons.size() == 1)
        escape = buttons.first();
    if (escape)
        box->setEscapeButton(escape);
    else
        box->installEventFilter(new CNoEscapeFilter(box));
    const int def = int((type & MB_DEFMASK) >> 8);
    box->setDefaultButton(buttons.value(def < buttons.size() ? def : 0));
    // The box takes the width of its content; a row as wide as the caption needs keeps a long
    // caption over a short text whole on the title bar.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

int CWindowUI::BoxAnswer(const QMessageBox& box)
{
    if (QAbstractButton* b = box.clickedButton()) {
        const QVariant v = b->property("kestrinAnswer");
        if (v.isValid())
            return v.toInt();
    }
    return UnattendedAnswer(box.property("kestrinType").toUInt());
}

void CWindowUI::CancelBox(QMessageBox* box)
{
    if (!box)
        return;
    const int answer = UnattendedAnswer(box->property("kestrinType").toUInt());
    for (QAbstractButton* b : box->buttons())
        if (b->property("kestrinAnswer").toInt() == answer) {
            b->click();
            return;
        }
    box->setProperty("kestrinClosing", true);
    box->close();
}

int CWindowUI::MessageBox(const QString& text, const QString& caption, UINT type)
{
    // A box waits for the user: the splash, which stands over every window, goes first.
    if (CSplashScreen::Current())
        CSplashScreen::HideSplashScreen();
    QMessageBox* box = CreateMessageBox(text, caption, type, BoxParent());
    box->exec();
    const int answer = BoxAnswer(*box);
    delete box;
    return answer;
}

// --- panes ---------------------------------------------------------------------------------------

void CWindowUI::StartProgress(const QString& text, DWORD total)
{
    if (CMainFrame* f = CMainFrame::Get())
        f->InitProgress(text, total);
}

void CWindowUI::MoveProgress(DWORD pos, const QString& text)
{
    if (CMainFrame* f = CMainFrame::Get())
        f->ShowProgress(pos, text);
}

void CWindowUI::EndProgress()
{
    if (CMainFrame* f = CMainFrame::Get())
        f->EndProgress();
}

void CWindowUI::ShowMessage(const QString& text)
{
    if (CMainFrame* f = CMainFrame::Get())
        f->ShowStatus(text);
}

void CWindowUI::ShowError(const QString& text)
{
    ForgetErrorEntry();
    if (CMainFrame* f = CMainFrame::Get())
        f->ShowError(text);
}

void CWindowUI::UpdateError(const QString& text, int)
{
    // The pane shows one entry: the new text replaces it.
    if (CMainFrame* f = CMainFrame::Get())
        f->ShowError(text);
}

void CWindowUI::ClearError()
{
    ForgetErrorEntry();
    if (CMainFrame* f = CMainFrame::Get())
        f->ClearError();
}

void CWindowUI::BeginWaitCursor()
{
    ++m_nWait;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CWindowUI::EndWaitCursor()
{
    if (m_nWait <= 0)
        return;
    --m_nWait;
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// --- sounds --------------------------------------------------------------------------------------

QStringList CWindowUI::SoundPlayers()
{
    return { QStringLiteral("paplay"), QStringLiteral("pw-play"), QStringLiteral("aplay") };
}

void CWindowUI::StopSound()
{
    if (m_pSound) {
        QProcess* p = m_pSound;
        m_pSound = nullptr;
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(500);
        }
        delete p;
    }
}

void CWindowUI::PlaySoundFile(const QString& file)
{
    StopSound();
    QString player;
    for (const QString& name : SoundPlayers()) {
        player = QStandardPaths::findExecutable(name);
        if (!player.isEmpty())
            break;
    }
    if (player.isEmpty())
        return;   // no player, no sound
    auto* p = new QProcess(this);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->setStandardOutputFile(QProcess::nullDevice());
    connect(p, &QProcess::finished, this, [this, p] {
        if (m_pSound == p)
            m_pSound = nullptr;
        p->deleteLater();
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            if (m_pSound == p)
                m_pSound = nullptr;
            p->deleteLater();
        }
    });
    m_pSound = p;
    p->start(player, { file });
}

bool CWindowUI::IsSoundPlaying() const
{
    return m_pSound && m_pSound->state() != QProcess::NotRunning;
}

void CWindowUI::WaitForSound(int maxMs)
{
    if (!IsSoundPlaying())
        return;
    BeginWaitCursor();
    QElapsedTimer t;
    t.start();
    while (IsSoundPlaying() && t.elapsed() < maxMs) {
        // Paint and the sound's own signals go on; clicks and keys wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        if (m_pSound)
            m_pSound->waitForFinished(20);
    }
    EndWaitCursor();
}

// --- pages, folders, files, printers -------------------------------------------------------------

bool CWindowUI::OpenLocalPage(const QString& file, const QString& anchor)
{
    QUrl url = QUrl::fromLocalFile(file);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return QDesktopServices::openUrl(url);
}

bool CWindowUI::BrowseForFolder(QString& folder, const QString& title)
{
    const QString chosen = QFileDialog::getExistingDirectory(BoxParent(), title, folder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

QString CWindowUI::QtFilter(const QString& filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        if (!text.contains(QLatin1Char('(')))
            text += QStringLiteral(" (") + patterns + QLatin1Char(')');
        else
            text = text.left(text.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
        out << text;
    }
    return out.join(QStringLiteral(";;"));
}

QString CWindowUI::OpenFileDialog(const QString& defaultExt, const QString& filter, const QString& folder,
                                  bool mustExist)
{
    QFileDialog dlg(BoxParent(), QString(), folder, QtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QString ext = defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.selectedFiles().value(0);
}

QString CWindowUI::SaveFileDialog(const QString& fileName, const QString& defaultExt, const QString& filter,
                                  const QString& folder)
{
    QFileDialog dlg(BoxParent(), QString(), folder, QtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // The caller asks about an existing file, with the program's own question.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    QString ext = defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
    dlg.selectFile(fileName);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.selectedFiles().value(0);
}

bool CWindowUI::PrintDialog(KPrintDialogRequest& request)
{
    QPrinter printer(QPrinter::HighResolution);
    ApplyPrinterDescription(request.printer, printer);
    if (request.offerFile && !request.outputFile.isEmpty())
        printer.setOutputFileName(request.outputFile);
    CNamesOnlyIcons names;   // outlives the dialog
    QPrintDialog dlg(&printer, BoxParent());
    // The output file's completion reads the home folder: with Qt's icons a folder of a few
    // thousand entries kept the dialog busy for seconds, before and after Print.
    for (QFileSystemModel* model : dlg.findChildren<QFileSystemModel*>())
        model->setIconProvider(&names);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    // A machine without a printer reaches paper only through a file.
    if (request.offerFile)
        options |= QAbstractPrintDialog::PrintToFile;
    if (request.pageRange) {
        options |= QAbstractPrintDialog::PrintPageRange;
        dlg.setMinMax(request.minPage, request.maxPage);
        printer.setFromTo(request.minPage, request.maxPage);
    }
    dlg.setOptions(options);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    request.printer = DescribePrinter(printer);
    request.fromPage = request.toPage = 0;
    if (request.pageRange && printer.printRange() == QPrinter::PageRange) {
        request.fromPage = printer.fromPage();
        request.toPage = printer.toPage();
    }
    request.outputFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
    return true;
}

// --- Escape and events ---------------------------------------------------------------------------

bool CWindowUI::eventFilter(QObject* watched, QEvent* event)
{
    // A run starts with its progress window: an Esc pressed before it (a cell edit cancelled, a
    // menu closed) is no stop of the run.
    if (event->type() == QEvent::Show && qobject_cast<CProgressDlg*>(watched))
        m_nEscape = 0;
    // Noted only: the key goes on to its window. (A press passed on to the parents counts more
    // than once; the poll only asks whether there was one.) While a run's progress window shows,
    // that window takes the Esc meant for the run itself.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !CProgressDlg::Running())
        ++m_nEscape;
    return false;
}

bool CWindowUI::EscapePressed()
{
    const bool pressed = m_nEscape > 0 && !CProgressDlg::Running();
    m_nEscape = 0;
    return pressed;
}

void CWindowUI::ForgetEscape()
{
    m_nEscape = 0;
}

void CWindowUI::DoEvents()
{
    QCoreApplication::processEvents();
}

bool CWindowUI::InputText(const QString& caption, const QString& prompt, QString& text, const QString& forbidden,
                          const QString& helpTopic)
{
    return RunInputDialog(caption, prompt, text, forbidden, helpTopic);
}
