// The splash window, the tips file and the tips dialog.
#include "app/Splash.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "app/MainFrame.h"
#include "platform/Codec1252.h"
#include "platform/FileOpen.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "app/AppCommandIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <ctime>

namespace {

// Puts a picture over the main window at start-up and afterwards serves tips from a text file in a
// dialog. `g_pSplash` is the one shared state: `ShowSplashScreen` sets it, `Hide` clears it, and
// the event hooks act only while it is set. A key, a click, the timer or a modal window ends in
// `Hide`, which may queue the tips command on the main frame. The dialog reads through its own
// `CTipsFile`, whose place in the file goes from `Close` to the next `Open` by way of the profile.
// The splash is off until `EnableSplashScreen(true)` has run, so that call must come before
// `ShowSplashScreen`.
bool g_bSplashEnabled = false;
CSplashScreen* g_pSplash = nullptr;

const QString kTip = QStringLiteral("Tip");

// The tips follow once no box or dialog waits for an answer, so that they never cover one.
void ShowTipsWhenFree(const QPointer<CMainFrame>& frame)
{
    // The frame may be gone or closing by the time a queued call or a timer gets here; the tips
    // are then dropped, not tried again.
    if (!frame || frame->IsClosed() || !frame->isVisible())
        return;
    // Looks again every 100 ms while a modal widget is up. The frame is the timer's context
    // object, so a pending call dies with it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(100, frame, [frame] { ShowTipsWhenFree(frame); });
        return;
    }
    frame->ExecuteCommand(ID_TIP_OF_THE_DAY);
}

} // namespace

// --- splash --------------------------------------------------------------------------------------

void CSplashScreen::EnableSplashScreen(bool enable)
{
    g_bSplashEnabled = enable;
}

CSplashScreen* CSplashScreen::Current()
{
    return g_pSplash;
}

// The window has no Qt parent, so nothing deletes it along with the owner. The constructor does
// not make it the current splash; `ShowSplashScreen` does that once the picture proves usable.
CSplashScreen::CSplashScreen(QWidget* owner)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_pOwner(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor);
    m_picture = QPixmap(QStringLiteral(":/pictures/283.png"));
    setFixedSize(m_picture.size());
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [] { HideSplashScreen(); });
}

CSplashScreen::~CSplashScreen()
{
    // `Hide` clears the pointer well before the deferred deletion runs, so another splash may be
    // current by now and must keep its entry.
    if (g_pSplash == this)
        g_pSplash = nullptr;
}

bool CSplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only a modal window that is being shown counts. `isWidgetType` has to be tested before the
    // cast, as an application-wide filter sees every kind of object. The event itself is passed
    // on, so the box appears as usual.
    if (event->type() == QEvent::Show && g_pSplash == this && watched != this && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->windowModality() != Qt::NonModal)
            Hide(true, false);   // the box is about to take the keyboard itself
    }
    return false;
}

void CSplashScreen::ShowSplashScreen(QWidget* parent)
{
    if (!g_bSplashEnabled || g_pSplash)
        return;
    auto* splash = new CSplashScreen(parent);
    // Without a picture the window would have no size. It is deleted before it becomes current, so
    // a later call can try again.
    if (splash->m_picture.isNull()) {
        delete splash;
        return;
    }
    g_pSplash = splash;
    // Centred on the screen of its owner.
    QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect r = screen->availableGeometry();
        // With an available area of 1920 x 1040 at (0, 0) the centre is (959, 519); a picture of
        // 400 x 300 would go to (759, 369).
        splash->move(r.center() - QPoint(splash->width() / 2, splash->height() / 2));
    }
    splash->show();
    // Paints at once instead of waiting for the event loop, which start-up may not reach for a
    // while.
    splash->repaint();
    // The timeout is delivered by the event loop, so a long start-up without one keeps the splash
    // up for more than the 4 seconds.
    splash->m_timer.start(4000);
    qApp->installEventFilter(splash);
}

void CSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
    QFont big(QStringLiteral("Arial"));
    big.setPointSize(14);
    p.setFont(big);
    p.setPen(Qt::white);
    const QString title = _str(1015).section(QLatin1Char('\n'), 0, 0);
    // `drawText` takes the baseline; adding the ascent makes 160 the top edge of the text.
    p.drawText(QPoint(10, 160 + QFontMetrics(big).ascent()), title);
    QFont small(QStringLiteral("Arial"));
    small.setPointSize(10);
    p.setFont(small);
    p.setPen(QColor(240, 240, 240));
    p.drawText(QPoint(10, 180 + QFontMetrics(small).ascent()), _str(166) + QStringLiteral(" 1.109"));
}

bool CSplashScreen::PreTranslateAppMessage(QObject* target, QEvent* event)
{
    if (!g_pSplash)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        HideSplashScreen();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: {
        // A click on the splash only closes it; a click beside it (a menu title of the main
        // window) closes it and goes on to what was clicked, so that no first click is lost.
        const bool onSplash = target == g_pSplash
                              || (target && target->isWidgetType() && g_pSplash->isAncestorOf(static_cast<QWidget*>(target)));
        // This clears `g_pSplash`, so `onSplash` has to be worked out before it.
        HideSplashScreen();
        return onSplash;
    }
    case QEvent::ShortcutOverride:
        // The key that closes the splash is not a shortcut either.
        event->accept();
        // Qt sends this event ahead of the key press. Once it is accepted, the key arrives as a
        // plain `KeyPress`, and that one hides the splash.
        return true;
    default:
        return false;
    }
}

void CSplashScreen::HideSplashScreen(bool showTips)
{
    Hide(showTips, true);
}

void CSplashScreen::Hide(bool showTips, bool activateOwner)
{
    CSplashScreen* splash = g_pSplash;
    if (!splash)
        return;
    // Cleared before anything else happens, so that a nested call finds no splash and returns, and
    // the tips are queued once only.
    g_pSplash = nullptr;
    QWidget* owner = splash->m_pOwner;
    qApp->removeEventFilter(splash);
    splash->m_timer.stop();
    splash->hide();
    // Deletion is deferred because this can run inside the splash's own timer signal or event
    // filter.
    splash->deleteLater();
    if (owner) {
        owner->update();
        // The splash may have held the keyboard; without a window manager nobody hands it on.
        if (activateOwner && owner->isVisible() && !QApplication::activeWindow())
            owner->activateWindow();
    }
    // A missing entry reads as 0, so tips show until the user turns them off.
    if (showTips && GetProfileInt(kTip, QStringLiteral("StartUp"), 0) == 0) {
        if (CMainFrame* frame = CMainFrame::Get())
            QMetaObject::invokeMethod(frame, [frame = QPointer<CMainFrame>(frame)] { ShowTipsWhenFree(frame); },
                                      Qt::QueuedConnection);
    }
}

// --- tips file -----------------------------------------------------------------------------------

QString CTipsFile::TimeStampOf(const QString& path)
{
    // The stamp has whole seconds in local time, and is empty when the file is missing. The text
    // is only compared for equality, never parsed back.
    const QFileInfo fi(path);
    if (!fi.exists())
        return QString();
    const std::time_t t = std::time_t(fi.lastModified().toSecsSinceEpoch());
    char buffer[64] = {};
    if (!ctime_r(&t, buffer))
        return QString();
    return QString::fromLatin1(buffer).trimmed();
}

bool CTipsFile::Open(const QString& path, QString* why)
{
    // A file still open stores its position here, before "FilePos" is read below.
    Close();
    m_bPositionOK = true;
    if (why)
        why->clear();
    // Read when the program starts: a pipe or a device under the name would hold it for ever.
    QString refusal;
    if (!OpenRegularFile(m_file, path, &refusal)) {
        if (why && NamePresent(path))
            *why = refusal;
        return false;
    }
    qint64 pos = GetProfileInt(kTip, QStringLiteral("FilePos"), 0);
    // The position belongs to one file: another file (the tips of another language, copied in
    // the same second) or a new version of it starts at its beginning.
    const QString stamp = TimeStampOf(path);
    const QString name = QFileInfo(path).fileName();
    if (stamp != GetProfileString(kTip, QStringLiteral("TimeStamp"))
        || name.compare(GetProfileString(kTip, QStringLiteral("File")), Qt::CaseInsensitive) != 0) {
        WriteProfileString(kTip, QStringLiteral("TimeStamp"), stamp);
        WriteProfileString(kTip, QStringLiteral("File"), name);
        pos = 0;
    }
    // A file just opened stands at its beginning already.
    if (pos < 0 || (pos != m_file.pos() && !m_file.seek(pos)))
        m_bPositionOK = false;
    // A position that cannot be taken still counts as opened; the caller has to ask `PositionOK`
    // before it reads.
    return true;
}

// The line feed stays in the piece. A longer line goes on in the next call: 1500 plain ASCII bytes
// with the line feed come as 999 and 501.
bool CTipsFile::ReadPiece(QByteArray& piece)
{
    piece.clear();
    char c = 0;
    while (piece.size() < 999 && m_file.getChar(&c)) {
        piece.append(c);
        if (c == '\n')
            break;
    }
    if (!piece.isEmpty() && piece.size() == 999 && piece.back() != '\n') {
        // Never cut a UTF-8 sequence in two: its rest starts the next piece.
        int cut = int(piece.size());
        // Steps back over continuation bytes (10xxxxxx) to the byte that leads them. If byte 999
        // is C3, the first half of a two-byte character, the piece is cut to 998 bytes and the
        // file goes back by one. A sequence that just fits is moved to the next piece as well,
        // which loses nothing.
        while (cut > 0 && (uchar(piece[cut - 1]) & 0xC0) == 0x80)
            --cut;
        if (cut > 0 && (uchar(piece[cut - 1]) & 0xC0) == 0xC0) {
            m_file.seek(m_file.pos() - (piece.size() - (cut - 1)));
            piece.truncate(cut - 1);
        }
    }
    return !piece.isEmpty();
}

QString CTipsFile::NextTip()
{
    if (!m_file.isOpen())
        return QString();
    m_bRewindFailed = false;
    // The search runs to the end of the file, rewinds once and stops when it is back at this
    // point. In a file of 300 bytes with start 200 it reads 200 to 300, then 0 to 200.
    const qint64 start = m_file.pos();
    bool wrapped = false;
    QByteArray piece;
    for (;;) {
        if (wrapped && m_file.pos() >= start)
            return QString();   // one full pass without a tip
        if (!ReadPiece(piece)) {
            if (wrapped)
                return QString();
            if (!m_file.seek(0)) {
                m_bRewindFailed = true;
                return QString();
            }
            wrapped = true;
            // The pass began at the top, so the whole file has been seen already.
            if (start == 0)
                return QString();
            continue;
        }
        const char first = piece.at(0);
        if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == ';')
            continue;
        while (piece.endsWith('\n') || piece.endsWith('\r'))
            piece.chop(1);
        // Stateless decoding reports a sequence cut off at the end as an error instead of holding
        // it for a later call. One bad byte sends the whole piece to Windows-1252.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(piece);
        return utf8.hasError() ? CCodec1252::Decode(piece) : text;
    }
}

// Writes the position only while the file is open, so a second call cannot overwrite it.
void CTipsFile::Close()
{
    if (m_file.isOpen()) {
        WriteProfileInt(kTip, QStringLiteral("FilePos"), int(m_file.pos()));
        m_file.close();
    }
}

// --- tips dialog ---------------------------------------------------------------------------------

QString CTipsDlg::TipsFileName()
{
    return QDir::current().filePath(QStringLiteral("tips_%1.txt").arg(g_sLang));
}

// The first tip is read before the widgets exist; `OnInitDialog` puts `m_sTip` into the label
// later. With a bad position the text stays empty, but the button for the next tip remains usable.
CTipsDlg::CTipsDlg(QWidget* parent) : CDialog(194, QStringLiteral("Dialogs/Tips_and_Tricks"), parent)
{
    m_bStartup = GetProfileInt(kTip, QStringLiteral("StartUp"), 0) == 0;
    QString why;
    if (m_tips.Open(TipsFileName(), &why)) {
        if (!m_tips.PositionOK())
            Ask(203, 194, MB_OK | MB_ICONWARNING);
        else
            ShowNextTip();
    } else {
        // A file that stands there but cannot be read is named where its tip would stand.
        m_sTip = why.isEmpty() ? _str(201) : why;
        m_bHasTips = false;
    }
}

// Saves the place however the dialog was ended, not just after OK.
CTipsDlg::~CTipsDlg()
{
    m_tips.Close();
}

void CTipsDlg::ShowNextTip()
{
    const QString tip = m_tips.NextTip();
    // Must be tested before the empty text, since a failed rewind returns "" too and would be
    // taken for a file without tips.
    if (m_tips.RewindFailed()) {
        // The tip shown stays; the file cannot give another.
        Ask(203, 194, MB_OK | MB_ICONWARNING);
        return;
    }
    if (tip.isEmpty()) {
        m_sTip = _str(201);
        m_bHasTips = false;
    } else {
        m_sTip = tip;
    }
    // Both widgets are null when the constructor calls this.
    if (m_pText)
        m_pText->setText(m_sTip);
    if (m_pNext)
        m_pNext->setEnabled(m_bHasTips && m_tips.IsOpen());
}

bool CTipsDlg::NextEnabled() const
{
    // Until the button exists, the answer is the condition it will be created with.
    return m_pNext ? m_pNext->isEnabled() : (m_bHasTips && m_tips.IsOpen());
}

void CTipsDlg::OnInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    // The band at the top: picture 192 and "Did you know ...".
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("1000"));
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    band->setPalette(white);
    auto* bandLayout = new QHBoxLayout(band);
    auto* picture = new QLabel(band);
    picture->setPixmap(QPixmap(QStringLiteral(":/pictures/192.png")));
    auto* heading = new QLabel(_str(199), band);
    QFont hf = heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.4);
    hf.setBold(true);
    heading->setFont(hf);
    bandLayout->addWidget(picture);
    bandLayout->addWidget(heading, 1);
    layout->addWidget(band);

    m_pText = new QLabel(m_sTip, this);
    m_pText->setObjectName(QStringLiteral("1007"));
    m_pText->setWordWrap(true);
    m_pText->setAutoFillBackground(true);
    m_pText->setPalette(white);
    m_pText->setMargin(12);
    m_pText->setMinimumSize(420, 140);
    m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_pText, 1);

    auto* row = new QHBoxLayout;
    m_pStartup = new QCheckBox(Text(1001, QStringLiteral("&Show tips at start-up")), this);
    m_pStartup->setObjectName(QStringLiteral("1001"));
    m_pStartup->setChecked(m_bStartup);
    row->addWidget(m_pStartup, 1);
    m_pNext = new QPushButton(Text(1003, QStringLiteral("&Next tip")), this);
    m_pNext->setObjectName(QStringLiteral("1003"));
    m_pNext->setEnabled(m_bHasTips && m_tips.IsOpen());
    connect(m_pNext, &QPushButton::clicked, this, [this] { ShowNextTip(); });
    row->addWidget(m_pNext);
    QDialogButtonBox* buttons = MakeButtons(true, false);
    row->addWidget(buttons);
    layout->addLayout(row);
}

void CTipsDlg::OnOK()
{
    // The stored value is the reverse of the box: ticked writes 0, cleared writes 1. Only OK gets
    // here, so cancelling keeps the old choice.
    WriteProfileInt(kTip, QStringLiteral("StartUp"), m_pStartup && m_pStartup->isChecked() ? 0 : 1);
    EndDialog(IDOK);
}
