// The main window: bars, panes, menus, command routing and the layout guard.
#include "app/MainFrame.h"
#include "catedit/CatalogBar.h"
#include "host/Document.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "app/KestrinApp.h"
#include "host/ProgressDlg.h"
#include "app/Splash.h"
#include "app/WindowUI.h"
#include "catalog/Catalog.h"
#include "script/ScriptError.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/db/DbException.h"
#include "app/AppCommandIds.h"
#include "host/HostCommandIds.h"

#include <QAction>
#include <climits>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyleOptionProgressBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

// The status bar's height with one line in each pane.
constexpr int kStatusBarHeight = 20;

// The lines a text takes in a width, broken at word boundaries (within a word only where a word is
// wider than the line), at most `most` of them: where more would be needed the last one ends in
// "…" with what is left of the text.
QStringList WrappedLines(const QString& text, const QFont& font, int width, int most)
{
    QStringList lines;
    QVector<int> starts;   // where each line begins in the text, for the rest of a cut one
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    int offset = 0;
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            lines << QString();
            starts << offset;
            ++offset;
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
            starts << offset + line.textStart();
        }
        layout.endLayout();
        offset += int(paragraph.size()) + 1;
    }
    if (lines.size() > most) {
        QString rest = text.mid(starts.at(most - 1));
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines = lines.mid(0, most - 1);
        lines << QFontMetrics(font).elidedText(rest.trimmed(), Qt::ElideRight, width);
    }
    return lines;
}

// A status-bar pane that shows its text where it is read. It asks for no width of its text, so
// that a long message never widens the window. A one-line pane shows as much as fits and ends it
// in "…", never cutting a letter; a wrapping pane (the error pane) breaks the text into lines and
// grows in height to show it whole, up to a fifth of the window's height, so that a small screen
// keeps its work area (beyond that its last line ends in "…"). The tip holds the whole text. The
// text is laid out again whenever the pane's width changes.
class CElidedLabel : public QLabel {
public:
    CElidedLabel(QWidget* parent, bool wrap) : QLabel(parent), m_bWrap(wrap)
    {
        // A file name or a reason that looks like markup is shown as it is written.
        setTextFormat(Qt::PlainText);
    }
    void SetFullText(const QString& text)
    {
        m_sFull = text;
        setToolTip(text);
        Fit();
    }
    const QString& FullText() const { return m_sFull; }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Fit();
    }
    void showEvent(QShowEvent* event) override
    {
        QLabel::showEvent(event);
        Fit();
    }

private:
    void Fit()
    {
        // A pane not yet laid out has no width of its own to cut to.
        QString shown = m_sFull;
        const int width = contentsRect().width();
        if (isVisible() && width > 0) {
            if (m_bWrap) {
                const int room = window() ? window()->height() / 5 : 0;
                const int most = qMax(1, room / qMax(1, fontMetrics().lineSpacing()));
                shown = WrappedLines(m_sFull, font(), width, most).join(QLatin1Char('\n'));
            } else {
                shown = fontMetrics().elidedText(m_sFull, Qt::ElideRight, width);
            }
        }
        if (text() == shown)
            return;
        const bool taller = text().count(QLatin1Char('\n')) != shown.count(QLatin1Char('\n'));
        setText(shown);
        // The status bar holds the lines: the window lays it out again at its new height (the
        // bar's own layout would keep its old height until the window's next resize).
        if (QWidget* bar = parentWidget(); bar && m_bWrap && taller)
            bar->setMinimumHeight(qMax(kStatusBarHeight, QLabel::sizeHint().height() + 5));
    }
    QString m_sFull;
    bool m_bWrap;
};


CMainFrame* g_pFrame = nullptr;

const UINT kFirstWindowId = 0xFF00;   // the window list of the Window menu

QIcon CommandIcon(UINT id)
{
    const QString path = QStringLiteral(":/pictures/%1.png").arg(id);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap Picture(UINT id)
{
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(id));
}

UINT ActionId(const QAction* a)
{
    return a ? a->data().toUInt() : 0;
}

// Enter in an editable tool-bar combo runs a command once. It watches the combo, which holds the
// keyboard focus for its line edit (a key sent to the line edit itself reaches it too, as the line
// edit passes Enter on); taken here, the key never goes back to the line edit, which would signal
// a second time.
class CEnterFilter : public QObject {
public:
    CEnterFilter(QObject* parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_run();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
private:
    std::function<void()> m_run;
};

// Calls back after each resize of the watched widget.
class CResizeFilter : public QObject {
public:
    CResizeFilter(QObject* parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        return QObject::eventFilter(watched, event);
    }
private:
    std::function<void()> m_resized;
};

} // namespace

const CMainFrame::ToolBarInfo CMainFrame::kToolBars[5] = {
    { ID_VIEW_CATALOG_TOOLS, 162, 105 }, { ID_VIEW_STANDARD_BAR, 110, 103 }, { ID_VIEW_SHEET_BAR, 160, 104 },
    { ID_VIEW_PRODUCTION_BAR, 193, 108 }, { ID_VIEW_EDITING_BAR, 145, 102 },
};

// --- CComboToolBar -------------------------------------------------------------------------------

CComboToolBar::CComboToolBar(const QString& title, QWidget* parent) : QToolBar(title, parent) {}

bool CComboToolBar::AddCombo(int index, UINT id, bool editable, const QString& tip)
{
    const QList<QAction*> all = actions();
    if (index < 0 || index >= all.size() || m_pCombo)
        return false;
    QAction* button = all[index];
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QString::number(id));
    m_pCombo->setEditable(editable);
    m_pCombo->setFixedWidth(180);
    m_pCombo->setMaxVisibleItems(10);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.5);
    m_pCombo->setFont(f);
    m_pCombo->setToolTip(tip);
    insertWidget(button, m_pCombo);
    removeAction(button);
    delete button;
    return true;
}

bool CComboToolBar::EnableCombo(bool enable)
{
    if (!m_pCombo)
        return false;
    const bool was = m_pCombo->isEnabled();
    m_pCombo->setEnabled(enable);
    return was;
}

// --- CProgressPane -------------------------------------------------------------------------------

CProgressPane::CProgressPane(QWidget* parent) : QWidget(parent) {}

void CProgressPane::SetRange(DWORD total)
{
    if (m_nTotal == total && m_nPos == 0)
        return;
    m_nTotal = total;
    m_nPos = 0;
    update();
}

void CProgressPane::SetPos(DWORD pos)
{
    if (pos == m_nPos)
        return;
    m_nPos = pos;
    update();
}

void CProgressPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionProgressBar o;
    o.initFrom(this);
    o.minimum = 0;
    o.maximum = int(qMin<DWORD>(m_nTotal, 0x7FFFFFFF));
    o.progress = int(qMin<DWORD>(m_nPos, 0x7FFFFFFF));
    o.textVisible = false;
    o.state |= QStyle::State_Horizontal;
    style()->drawControl(QStyle::CE_ProgressBar, &o, &p, this);
}

// --- CMainFrame ----------------------------------------------------------------------------------

CMainFrame::CMainFrame(CKestrinApp* app) : m_pApp(app)
{
    g_pFrame = this;
    CHostFrame::Install(this);
    setObjectName(QStringLiteral("KestrinFactoryClass"));
    setWindowTitle(QStringLiteral("Kestrin 3D Factory"));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/100.png")));
    setAcceptDrops(true);
    setDockNestingEnabled(true);
    m_pArea = new QMdiArea(this);
    m_pArea->setObjectName(QStringLiteral("MdiArea"));
    m_pArea->setBackground(QColor(0x80, 0x80, 0x80));
    setCentralWidget(m_pArea);
    connect(m_pArea, &QMdiArea::subWindowActivated, this, &CMainFrame::OnChildActivated);
    resize(1100, 760);

    // The frame's own commands.
    OnCommand(ID_APP_EXIT, [this] { close(); });
    OnCommand(ID_VIEW_STATUS_BAR, [this] { ToggleBar(ID_VIEW_STATUS_BAR); });
    OnUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) { ui->SetCheck(statusBar()->isVisible()); });
    for (UINT id : { ID_VIEW_TABLE_EDITOR, ID_VIEW_SHAPES, ID_VIEW_SHEET_BAR, ID_VIEW_CATALOG_TOOLS, ID_VIEW_STANDARD_BAR,
                     ID_VIEW_PRODUCTION_BAR, ID_VIEW_CATALOG_BAR, ID_VIEW_2D, ID_VIEW_3D, ID_VIEW_PARTS_EDITOR }) {
        OnCommand(id, [this, id] { ToggleBar(id); });
        OnUpdate(id, [this, id](CCmdUI* ui) {
            QWidget* bar = nullptr;
            if (id >= ID_VIEW_SHEET_BAR && id <= ID_VIEW_PRODUCTION_BAR)
                bar = ToolBar(id);
            else if (id == ID_VIEW_CATALOG_BAR)
                bar = m_pCatalogBar;
            else if (m_pCatalogBar) {
                const CCatalogBar::SubBar which = id == ID_VIEW_TABLE_EDITOR ? CCatalogBar::BarTable
                                                  : id == ID_VIEW_SHAPES ? CCatalogBar::BarShapes
                                                  : id == ID_VIEW_2D ? CCatalogBar::Bar2D
                                                  : id == ID_VIEW_3D ? CCatalogBar::Bar3D : CCatalogBar::BarEditor;
                bar = m_pCatalogBar->GetSubBar(which);
            }
            ui->Enable(bar != nullptr);
            ui->SetCheck(bar && bar->isVisible() ? 1 : 0);
        });
    }
    OnCommand(ID_WINDOW_ARRANGE, [this] { ArrangeIcons(); });
    OnCommand(ID_WINDOW_CASCADE, [this] { m_pArea->cascadeSubWindows(); });
    OnCommand(ID_WINDOW_TILE_HORZ, [this] { Tile(true); });
    OnCommand(ID_WINDOW_TILE_VERT, [this] { Tile(false); });
    for (UINT id = ID_WINDOW_ARRANGE; id <= ID_WINDOW_TILE_VERT; ++id)
        OnUpdate(id, [this](CCmdUI* ui) { ui->Enable(!m_pArea->subWindowList().isEmpty()); });
    // Help: the index page (a full-text search has no counterpart).
    OnCommand(ID_HELP, [] { ShowHelpTopic(QString(), QString()); });
    OnCommand(ID_HELP_USING, [] { ShowHelpTopic(QString(), QString()); });
    OnCommand(ID_DEFAULT_HELP, [] { ShowHelpTopic(QString(), QString()); });
}

CMainFrame::~CMainFrame()
{
    if (g_pFrame == this)
        g_pFrame = nullptr;
    CHostFrame::Uninstall(this);
}

CMainFrame* CMainFrame::Get()
{
    return g_pFrame;
}

bool CMainFrame::Create()
{
    CSplashScreen::ShowSplashScreen(this);
    PlayMySound(167);
    if (!CreateToolBars())
        return false;
    CreateStatusBar();
    if (!CreateCatalogBar())
        return false;
    DockBars();
    if (QToolBar* edit = ToolBar(ID_VIEW_EDITING_BAR))
        edit->hide();
    m_pArea->setVisible(true);
    // F6 and Shift+F6 move the keyboard between the job window and the bars, as desktop programs
    // do; from a floating bar too, never past a modal dialog.
    for (const bool forward : { true, false }) {
        auto* key = new QShortcut(QKeySequence(forward ? Qt::Key_F6 : Qt::SHIFT | Qt::Key_F6), this);
        key->setContext(Qt::ApplicationShortcut);
        connect(key, &QShortcut::activated, this, [this, forward] { MovePaneFocus(forward); });
    }
    return true;
}

QList<QWidget*> CMainFrame::FocusPanes() const
{
    QList<QWidget*> panes;
    if (QMdiSubWindow* child = m_pArea->activeSubWindow(); child && child->widget())
        panes << child->widget();
    QList<QDockWidget*> bars;
    if (m_pCatalogBar)
        bars << m_pCatalogBar;
    for (QDockWidget* bar : findChildren<QDockWidget*>())
        if (!bars.contains(bar))
            bars << bar;
    for (QDockWidget* bar : bars)
        if (bar->isVisible() && bar->widget())
            panes << bar->widget();
    return panes;
}

// The widget of a pane that takes the keyboard: the one that had it last, else the first that
// takes it by Tab; null when none does (a bar that only shows a picture).
static QWidget* PaneFocusTarget(QWidget* pane)
{
    if (QWidget* last = pane->focusWidget(); last && last->isVisible() && last->isEnabled())
        return last;
    if ((pane->focusPolicy() & Qt::TabFocus) && pane->isEnabled())
        return pane;
    for (QWidget* w : pane->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    return nullptr;
}

void CMainFrame::MovePaneFocus(bool forward)
{
    const QList<QWidget*> panes = FocusPanes();
    if (panes.isEmpty())
        return;
    const QWidget* focus = QApplication::focusWidget();
    int at = -1;
    for (int i = 0; i < panes.size() && at < 0; ++i)
        if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus)))
            at = i;
    const int n = int(panes.size());
    for (int step = 1; step <= n; ++step) {
        const int i = ((at < 0 ? (forward ? -1 : 0) : at) + (forward ? step : -step) % n + n) % n;
        if (QWidget* target = PaneFocusTarget(panes[i])) {
            target->window()->activateWindow();
            target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// --- tool bars -----------------------------------------------------------------------------------

bool CMainFrame::CreateToolBars()
{
    // Created in this order; each carries the buttons of its bitmap's section.
    const UINT order[5] = { ID_VIEW_STANDARD_BAR, ID_VIEW_SHEET_BAR, ID_VIEW_EDITING_BAR, ID_VIEW_PRODUCTION_BAR,
                            ID_VIEW_CATALOG_TOOLS };
    for (UINT controlId : order) {
        const ToolBarInfo* info = nullptr;
        for (const ToolBarInfo& t : kToolBars)
            if (t.id == controlId)
                info = &t;
        const QString title = _str(info->title);
        QToolBar* bar = (info->bitmap == 145 || info->bitmap == 160) ? new CComboToolBar(title, this)
                                                                      : new QToolBar(title, this);
        bar->setObjectName(QString::number(controlId));
        bar->setIconSize(QSize(22, 22));
        bar->setProperty("kestrinBitmap", info->bitmap);
        const QVector<UINT> buttons = LoadToolbarButtons(CurrentLanguage(), info->bitmap);
        if (buttons.isEmpty())
            return false;
        for (UINT id : buttons) {
            if (id == 0) {
                bar->addSeparator();
                continue;
            }
            QAction* a = CommandAction(id, CommandTip(id), bar);
            a->setIcon(CommandIcon(id));
            a->setToolTip(CommandTip(id));
            a->setStatusTip(CommandPrompt(id));
            bar->addAction(a);
        }
        m_toolBars.insert(controlId, bar);
    }
    UpdateToolBarSizes();

    if (CComboToolBar* edit = ComboToolBar(145)) {
        edit->AddCombo(10, ID_MACRO_LIST, false, _str(106));
        edit->EnableCombo(false);
        // Its selection change is a command (routed to the catalogue bar).
        connect(edit->Combo(), qOverload<int>(&QComboBox::activated), this, [this] { RouteCmdMsg(ID_MACRO_LIST, nullptr); });
    }
    if (CComboToolBar* search = ComboToolBar(160)) {
        search->AddCombo(13, ID_SEARCH_TEXT, true, _str(107));
        const int count = GetProfileInt(QStringLiteral("Search"), QStringLiteral("Count"), 4);
        for (int i = 1; i <= count; ++i) {
            const QString s = GetProfileString(QStringLiteral("Search"), QStringLiteral("String%1").arg(i));
            if (!s.isEmpty())
                search->Combo()->addItem(s);
        }
        search->Combo()->setCurrentIndex(-1);
        search->EnableCombo(true);
        // The find keeps the history itself; Enter finds in the current column of the sheet.
        search->Combo()->setInsertPolicy(QComboBox::NoInsert);
        search->Combo()->installEventFilter(new CEnterFilter(search->Combo(), [this] { ExecuteCommand(ID_EDIT_FIND); }));
    }
    // The buttons whose states the idle pass keeps (a combo took the place of one button each).
    for (QToolBar* bar : m_toolBars)
        for (QAction* a : bar->actions())
            if (ActionId(a))
                m_toolActions << a;
    ApplyToolBarTitles();
    return true;
}

QAction* CMainFrame::CommandAction(UINT id, const QString& text, QObject* owner)
{
    auto* a = new QAction(text, owner);
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
    return a;
}

QToolBar* CMainFrame::ToolBar(UINT controlId) const
{
    return m_toolBars.value(controlId, nullptr);
}

CComboToolBar* CMainFrame::ComboToolBar(UINT bitmapId) const
{
    for (const ToolBarInfo& t : kToolBars)
        if (t.bitmap == bitmapId)
            return qobject_cast<CComboToolBar*>(ToolBar(t.id));
    return nullptr;
}

QComboBox* CMainFrame::GetToolBarCombo(UINT bitmapId) const
{
    if (bitmapId != 145 && bitmapId != 160)
        return nullptr;
    CComboToolBar* bar = ComboToolBar(bitmapId);
    return bar ? bar->Combo() : nullptr;
}

void CMainFrame::UpdateToolBarSizes()
{
    // A fixed button width only with texts under the pictures (from the next start).
    for (QToolBar* bar : m_toolBars)
        for (QAction* a : bar->actions())
            if (QWidget* w = bar->widgetForAction(a))
                if (qobject_cast<QToolButton*>(w)) {
                    if (g_bShowToolbarTitles)
                        w->setFixedWidth(90);
                }
}

void CMainFrame::ApplyToolBarTitles()
{
    for (QToolBar* bar : m_toolBars) {
        bar->setToolButtonStyle(g_bShowToolbarTitles ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        bar->adjustSize();
    }
}

void CMainFrame::UpdateEditToolBar()
{
    if (QToolBar* edit = ToolBar(ID_VIEW_EDITING_BAR))
        edit->setVisible(m_pCatalogBar && m_pCatalogBar->IsEditorVisible());
}

// --- status bar ----------------------------------------------------------------------------------

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("59393"));
    bar->setMinimumHeight(kStatusBarHeight);
    m_pMessage = new CElidedLabel(bar, false);
    m_pMessage->setObjectName(QStringLiteral("0"));
    bar->addWidget(m_pMessage, 1);
    m_pProgress = new CProgressPane(bar);
    m_pProgress->setObjectName(QStringLiteral("59144"));
    m_pProgress->setFixedWidth(kProgressPaneWidth);
    // One line high, centred, when the error pane's lines make the bar taller.
    m_pProgress->setMaximumHeight(kStatusBarHeight - 5);
    bar->addWidget(m_pProgress);
    m_pErrorIcon = new QLabel(bar);
    m_pErrorIcon->setObjectName(QStringLiteral("59143"));
    m_pErrorIcon->setFixedWidth(20);
    m_pErrorIcon->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pErrorIcon);
    m_pErrorText = new CElidedLabel(bar, true);
    m_pErrorText->setObjectName(QStringLiteral("59142"));
    m_pErrorText->setFixedWidth(kErrorPaneWidth);
    QPalette red = m_pErrorText->palette();
    red.setColor(QPalette::WindowText, QColor(220, 0, 0));
    m_pErrorText->setPalette(red);
    bar->addWidget(m_pErrorText);
    const UINT indicators[3] = { 59137, 59138, 59139 };
    const char* fallback[3] = { "CAP", "NUM", "SCRL" };
    for (int i = 0; i < 3; ++i) {
        QString t = _str(indicators[i]);
        m_pIndicators[i] = new QLabel(t.isEmpty() ? QString::fromLatin1(fallback[i]) : t, bar);
        m_pIndicators[i]->setObjectName(QString::number(indicators[i]));
        m_pIndicators[i]->setAlignment(Qt::AlignCenter);
        m_pIndicators[i]->setMinimumWidth(40);
        bar->addWidget(m_pIndicators[i]);
    }
    EndProgress();
    ClearError();
    bar->installEventFilter(new CResizeFilter(bar, [this] { FitStatusPanes(); }));
}

void CMainFrame::FitStatusPanes()
{
    QStatusBar* bar = statusBar();
    if (!bar->layout())
        return;
    // What the bar needs besides the message, progress and error-text panes: the error icon, the
    // indicators, the spaces between panes and the size grip.
    const int others = bar->layout()->minimumSize().width() - m_pProgress->minimumWidth() - m_pErrorText->minimumWidth()
                       - m_pMessage->minimumWidth();
    const int room = std::max(0, bar->width() - others);
    int progress = kProgressPaneWidth, error = kErrorPaneWidth;
    if (room < kProgressPaneWidth + kErrorPaneWidth + kMessagePaneWidth) {
        const int message = std::min(kMessagePaneWidth, room / 3);
        const int share = room - message;
        progress = share * kProgressPaneWidth / (kProgressPaneWidth + kErrorPaneWidth);
        error = share - progress;
    }
    if (m_pProgress->width() != progress || m_pProgress->minimumWidth() != progress)
        m_pProgress->setFixedWidth(progress);
    if (m_pErrorText->width() != error || m_pErrorText->minimumWidth() != error)
        m_pErrorText->setFixedWidth(error);
}

QWidget* CMainFrame::StatusPane(int index) const
{
    switch (index) {
    case 0: return m_pMessage;
    case 1: return m_pProgress;
    case 2: return m_pErrorIcon;
    case 3: return m_pErrorText;
    case 4:
    case 5:
    case 6: return m_pIndicators[index - 4];
    default: return nullptr;
    }
}

void CMainFrame::InitProgress(const QString& text, DWORD total)
{
    m_pProgress->SetRange(total);
    ShowStatus(text);
}

void CMainFrame::ShowProgress(DWORD pos, const QString& text)
{
    m_pProgress->SetPos(pos);
    if (text != m_sMessage)
        ShowStatus(text);
}

void CMainFrame::EndProgress()
{
    m_pProgress->SetRange(100);
    m_pProgress->SetPos(0);
    ShowStatus(QString());
}

void CMainFrame::ShowStatus(const QString& text)
{
    m_sMessage = text;
    if (m_pMessage)
        static_cast<CElidedLabel*>(m_pMessage)->SetFullText(text);
}

void CMainFrame::ShowError(const QString& text)
{
    m_pErrorIcon->setPixmap(Picture(163));
    m_sError = text;
    static_cast<CElidedLabel*>(m_pErrorText)->SetFullText(text);
}

void CMainFrame::ClearError()
{
    m_pErrorIcon->setPixmap(Picture(164));
    m_sError.clear();
    static_cast<CElidedLabel*>(m_pErrorText)->SetFullText(QString());
}

void CMainFrame::ShowScriptError(const CScriptError& error)
{
    ReportError(error);
}

void CMainFrame::WaitForSound(int maxMs)
{
    if (g_bCommandLineMode || !g_bUseSounds)
        return;
    if (auto* ui = dynamic_cast<CWindowUI*>(GetUI()))
        ui->WaitForSound(maxMs);
}

QString CMainFrame::GetErrorText() const
{
    return m_sError;
}

// --- catalogue bar and docking -------------------------------------------------------------------

bool CMainFrame::CreateCatalogBar()
{
    m_pCatalogBar = CCatalogBar::Make(this);
    if (!m_pCatalogBar || !m_pCatalogBar->Create(QStringLiteral("Katalog"), ID_VIEW_CATALOG_BAR))
        return false;
    return true;
}

void CMainFrame::DockBars()
{
    setDockOptions(dockOptions() | QMainWindow::AllowNestedDocks);
    m_pCatalogBar->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::TopDockWidgetArea, m_pCatalogBar);
    // The 2D, 3D and shapes bars line up after the catalogue bar; the editors go right.
    QDockWidget* previous = m_pCatalogBar;
    for (CCatalogBar::SubBar which : { CCatalogBar::Bar2D, CCatalogBar::Bar3D, CCatalogBar::BarShapes }) {
        if (QDockWidget* bar = m_pCatalogBar->GetSubBar(which)) {
            addDockWidget(Qt::TopDockWidgetArea, bar);
            splitDockWidget(previous, bar, Qt::Horizontal);
            previous = bar;
        }
    }
    for (CCatalogBar::SubBar which : { CCatalogBar::BarEditor, CCatalogBar::BarTable })
        if (QDockWidget* bar = m_pCatalogBar->GetSubBar(which))
            addDockWidget(Qt::RightDockWidgetArea, bar);

    for (QToolBar* bar : m_toolBars)
        bar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, ToolBar(ID_VIEW_STANDARD_BAR));
    if (g_bShowToolbarTitles) {
        for (UINT id : { ID_VIEW_CATALOG_TOOLS, ID_VIEW_PRODUCTION_BAR, ID_VIEW_EDITING_BAR })
            addToolBar(Qt::TopToolBarArea, ToolBar(id));
        addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, ToolBar(ID_VIEW_SHEET_BAR));
    } else {
        // A bar that would not fit beside the others on the screen starts a new row, so that no
        // button falls into an overflow menu.
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int room = s ? s->availableGeometry().width() - 16 : INT_MAX;
        int used = ToolBar(ID_VIEW_STANDARD_BAR)->sizeHint().width();
        for (UINT id : { ID_VIEW_SHEET_BAR, ID_VIEW_CATALOG_TOOLS, ID_VIEW_PRODUCTION_BAR, ID_VIEW_EDITING_BAR }) {
            const int w = ToolBar(id)->sizeHint().width();
            if (used > 0 && used + w > room) {
                addToolBarBreak(Qt::TopToolBarArea);
                used = 0;
            }
            addToolBar(Qt::TopToolBarArea, ToolBar(id));
            used += w;
        }
    }
}

CCatalogBar* CMainFrame::GetCatalogBar() const
{
    if (m_bPreviewMode || (m_pApp && m_pApp->IsPreviewOpen()))
        return nullptr;
    return m_pCatalogBar;
}

CCatalogView* CMainFrame::CatalogView() const
{
    return GetCatalogBar();
}

void CMainFrame::ToggleBar(UINT id)
{
    QWidget* bar = nullptr;
    if (id == ID_VIEW_STATUS_BAR)
        bar = statusBar();
    else if (id >= ID_VIEW_SHEET_BAR && id <= ID_VIEW_PRODUCTION_BAR)
        bar = ToolBar(id);
    else if (id == ID_VIEW_CATALOG_BAR)
        bar = m_pCatalogBar;
    else if (m_pCatalogBar)
        bar = m_pCatalogBar->GetSubBar(id == ID_VIEW_TABLE_EDITOR ? CCatalogBar::BarTable : id == ID_VIEW_SHAPES ? CCatalogBar::BarShapes
                                        : id == ID_VIEW_2D ? CCatalogBar::Bar2D : id == ID_VIEW_3D ? CCatalogBar::Bar3D
                                                                                         : CCatalogBar::BarEditor);
    if (bar)
        bar->setVisible(!bar->isVisible());
    UpdateEditToolBar();
}

// --- menus and routing ---------------------------------------------------------------------------

QMenuBar* CMainFrame::MenuBarWidget() const
{
    return menuBar();
}

void CMainFrame::RenderMenu(QMenu* target, const CMenu& model)
{
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        switch (item.kind) {
        case CMenu::Item::Separator:
            target->addSeparator();
            break;
        case CMenu::Item::Command: {
            QAction* a = CommandAction(item.id, item.text, target);
            a->setStatusTip(CommandPrompt(item.id));
            QString help;
            if (m_pApp && m_pApp->GetToolMessage(item.id, help))
                a->setStatusTip(help);
            target->addAction(a);
            break;
        }
        case CMenu::Item::Popup: {
            QMenu* sub = target->addMenu(item.text);
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenu(sub); });
            if (item.sub)
                RenderMenu(sub, *item.sub);
            break;
        }
        }
    }
}

void CMainFrame::DrawMenuBar()
{
    if (!m_pApp)
        return;
    const CMenu& model = m_nMenuId == 101 ? m_pApp->JobMenu() : m_pApp->MainMenu();
    QMenuBar* bar = menuBar();
    // The menus of the last rendering go with it (the bar only forgets their actions).
    for (QMenu* m : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        m->deleteLater();
    bar->clear();
    for (int i = 0; i < model.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = model.ItemAt(i);
        if (item.kind == CMenu::Item::Popup) {
            QMenu* m = bar->addMenu(item.text);
            connect(m, &QMenu::aboutToShow, this, [this, m] { UpdateMenu(m); });
            if (item.sub)
                RenderMenu(m, *item.sub);
        } else if (item.kind == CMenu::Item::Command) {
            bar->addAction(CommandAction(item.id, item.text, bar));
        }
    }
    InstallAccelerators(m_nMenuId);
}

void CMainFrame::InstallAccelerators(UINT tableId)
{
    // The old keys stop at once; the actions go later, since the menu can change while Qt walks
    // the window's children (hiding the window deactivates the job window in front).
    for (QAction* a : m_accelerators) {
        removeAction(a);
        a->deleteLater();
    }
    m_accelerators.clear();
    for (const CAccelerator& acc : LoadAccelerators(CurrentLanguage(), tableId)) {
        QAction* a = CommandAction(acc.id, QString(), this);
        a->setShortcuts(acc.keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        m_accelerators << a;
    }
}

void CMainFrame::OnChildActivated(QMdiSubWindow* window)
{
    UINT menu = 100;
    if (auto* child = qobject_cast<CMDIChildFrame*>(window))
        if (child->GetDocTemplate())
            menu = child->GetDocTemplate()->GetMenuID();
    if (m_pApp && menu == 101 && m_pApp->JobMenu().IsEmpty())
        menu = 100;
    if (menu != m_nMenuId) {
        m_nMenuId = menu;
        RedrawMenuBarLater();
    }
}

void CMainFrame::RedrawMenuBarLater()
{
    // Inside a modal window's loop a menu of the bar may still be running the command that opened
    // that window: the old menus' deletion would run in that loop, under the command. The bar
    // changes once no modal window is left.
    if (!QApplication::activeModalWidget()) {
        DrawMenuBar();
        return;
    }
    if (m_bMenuPending)
        return;
    m_bMenuPending = true;
    QTimer::singleShot(100, this, [this] {
        m_bMenuPending = false;
        RedrawMenuBarLater();
    });
}

CMDIChildFrame* CMainFrame::ActiveChildFrame() const
{
    return qobject_cast<CMDIChildFrame*>(m_pArea->activeSubWindow());
}

bool CMainFrame::RouteCmdMsg(UINT id, CCmdUI* ui)
{
    if (m_pCatalogBar && !m_bPreviewMode && m_pCatalogBar->OnCmdMsg(id, ui))
        return true;
    if (m_pApp && m_pApp->FindTool(id)) {
        if (ui) {
            ui->Enable(true);
            ui->m_bHandled = true;
        } else {
            m_pApp->ExecuteToolCommand(id);
        }
        return true;
    }
    if (CMDIChildFrame* child = ActiveChildFrame()) {
        if (child->OnCmdMsg(id, ui))
            return true;
        if (CView* view = child->GetActiveView()) {
            if (view->OnCmdMsg(id, ui))
                return true;
            if (CDocument* doc = view->GetDocument())
                if (doc->OnCmdMsg(id, ui))
                    return true;
        }
    }
    if (CCmdTarget::OnCmdMsg(id, ui))
        return true;
    return m_pApp && m_pApp->OnCmdMsg(id, ui);
}

bool CMainFrame::IsCommandEnabled(UINT id, int* check)
{
    CCmdUI ui(id);
    if (!RouteCmdMsg(id, &ui))
        ui.m_bEnabled = false;
    if (check)
        *check = ui.m_nCheck;
    return ui.m_bEnabled;
}

void CMainFrame::ExecuteCommand(UINT id)
{
    if (id >= kFirstWindowId)
        return;
    if (!IsCommandEnabled(id))
        return;
    // An error no handler caught ends the command with its text, never in the event loop.
    try {
        RouteCmdMsg(id, nullptr);
    } catch (const std::exception& e) {
        ShowCommandFailure(ExceptionText(e));
    }
}

void CMainFrame::UpdateToolBars()
{
    for (QAction* a : m_toolActions) {
        int check = -1;
        const bool on = IsCommandEnabled(ActionId(a), &check);
        if (a->isEnabled() != on)
            a->setEnabled(on);
        if (check >= 0) {
            if (!a->isCheckable())
                a->setCheckable(true);
            if (a->isChecked() != (check > 0))
                a->setChecked(check > 0);
        } else if (a->isCheckable()) {
            a->setChecked(false);
            a->setCheckable(false);
        }
    }
}

void CMainFrame::UpdateMenu(QMenu* menu)
{
    FillRecentList(menu);
    FillWindowList(menu);
    for (QAction* a : menu->actions()) {
        const UINT id = ActionId(a);
        if (a->menu() || a->isSeparator() || id == 0 || id >= kFirstWindowId)
            continue;
        CCmdUI ui(id);
        if (!RouteCmdMsg(id, &ui))
            ui.m_bEnabled = false;
        a->setEnabled(ui.m_bEnabled);
        a->setCheckable(ui.m_nCheck >= 0);
        if (ui.m_nCheck >= 0)
            a->setChecked(ui.m_nCheck > 0);
        if (ui.m_bTextSet)
            a->setText(ui.m_sText);
    }
}

void CMainFrame::FillRecentList(QMenu* menu)
{
    // The item ID_FILE_MRU_FIRST of the model stands for the recent-job list.
    QAction* anchor = nullptr;
    QList<QAction*> old;
    for (QAction* a : menu->actions()) {
        if (a->property("kestrinRecent").toBool())
            old << a;
        else if (ActionId(a) == ID_FILE_MRU_FIRST && !anchor)
            anchor = a;
    }
    if (!anchor && old.isEmpty())
        return;
    if (!anchor) {
        anchor = old.takeFirst();
        anchor->setProperty("kestrinRecent", false);
    }
    for (QAction* a : old) {
        menu->removeAction(a);
        a->deleteLater();
    }
    if (!anchor->property("kestrinModelText").isValid())
        anchor->setProperty("kestrinModelText", anchor->text());
    const QStringList recent = m_pApp ? m_pApp->RecentFiles() : QStringList();
    if (recent.isEmpty()) {
        anchor->setText(anchor->property("kestrinModelText").toString());
        return;
    }
    anchor->setText(QStringLiteral("&1 %1").arg(recent[0]));
    QAction* before = nullptr;
    const QList<QAction*> all = menu->actions();
    const int at = int(all.indexOf(anchor));
    if (at + 1 < all.size())
        before = all[at + 1];
    for (int i = 1; i < recent.size() && i < 4; ++i) {
        QAction* a = CommandAction(ID_FILE_MRU_FIRST + UINT(i), QStringLiteral("&%1 %2").arg(i + 1).arg(recent[i]), menu);
        a->setProperty("kestrinRecent", true);
        a->setStatusTip(CommandPrompt(ID_FILE_MRU_FIRST));
        menu->insertAction(before, a);
    }
}

void CMainFrame::FillWindowList(QMenu* menu)
{
    bool windowMenu = false;
    for (QAction* a : menu->actions()) {
        if (a->property("kestrinWindowList").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        } else if (ActionId(a) == ID_WINDOW_CASCADE) {
            windowMenu = true;
        }
    }
    if (!windowMenu)
        return;
    const QList<QMdiSubWindow*> windows = m_pArea->subWindowList();
    if (windows.isEmpty())
        return;
    QAction* sep = menu->addSeparator();
    sep->setProperty("kestrinWindowList", true);
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(w->windowTitle()), menu);
        a->setData(kFirstWindowId + UINT(n - 1));
        a->setCheckable(true);
        a->setChecked(w == m_pArea->activeSubWindow());
        a->setProperty("kestrinWindowList", true);
        QPointer<QMdiSubWindow> target = w;
        connect(a, &QAction::triggered, this, [this, target] {
            if (target) {
                if (target->isMinimized())
                    target->showNormal();
                m_pArea->setActiveSubWindow(target);
            }
        });
        menu->addAction(a);
    }
}

void CMainFrame::ArrangeIcons()
{
    int x = 0;
    for (QMdiSubWindow* w : m_pArea->subWindowList())
        if (w->isMinimized()) {
            w->move(x, m_pArea->viewport()->height() - w->height());
            x += w->width();
        }
}

void CMainFrame::Tile(bool horizontal)
{
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : m_pArea->subWindowList())
        if (!w->isMinimized())
            windows << w;
    if (windows.isEmpty())
        return;
    const QRect r = m_pArea->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized())
            w->showNormal();
        if (horizontal)
            w->setGeometry(0, r.height() * i / n, r.width(), r.height() / n);
        else
            w->setGeometry(r.width() * i / n, 0, r.width() / n, r.height());
    }
}

// --- layout guard ----------------------------------------------------------------------------------

void CMainFrame::RestoreLayout()
{
    const QString boot = QStringLiteral("Boot");
    const int state = GetProfileInt(boot, QStringLiteral("Workspace State"), 1);
    if (state == 1) {
        // The last restore did not finish: that layout is not tried again.
        WriteProfileString(boot, QStringLiteral("SizeBarState"), QString());
        WriteProfileString(boot, QStringLiteral("Window Placement"), QString());
    } else if (state == 0 && g_bSaveState) {
        WriteProfileInt(boot, QStringLiteral("Workspace State"), 1);
        FlushSettings();   // on the disk before a layout that may bring the program down is tried
        const QByteArray bars = QByteArray::fromBase64(GetProfileString(boot, QStringLiteral("SizeBarState")).toLatin1());
        const QByteArray place = QByteArray::fromBase64(GetProfileString(boot, QStringLiteral("Window Placement")).toLatin1());
        if (!bars.isEmpty() && restoreState(bars) && !place.isEmpty())
            m_bPlacementRestored = restoreGeometry(place);
        UpdateEditToolBar();
    }
    WriteProfileInt(boot, QStringLiteral("Workspace State"), 0);
}

void CMainFrame::ShowFrame()
{
    if (m_bPlacementRestored) {
        show();
        return;
    }
    if (QScreen* s = screen())
        setGeometry(s->availableGeometry());
    showMaximized();
}

void CMainFrame::SaveLayout()
{
    const QString boot = QStringLiteral("Boot");
    if (!g_bSaveState) {
        WriteProfileInt(boot, QStringLiteral("Workspace State"), 2);
        return;
    }
    const bool a = WriteProfileString(boot, QStringLiteral("SizeBarState"), QString::fromLatin1(saveState().toBase64()));
    const bool b = WriteProfileString(boot, QStringLiteral("Window Placement"), QString::fromLatin1(saveGeometry().toBase64()));
    if (!a || !b)
        WriteProfileInt(boot, QStringLiteral("Workspace State"), 2);
}

// --- events ----------------------------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Not under a preview.
    if (m_bPreviewMode || (m_pApp && m_pApp->IsPreviewOpen())) {
        event->ignore();
        return;
    }
    // A run works (it holds the documents and the catalogue): its progress window shows, or it
    // holds the input in the moments before the window shows. The close stops it as Cancel and
    // SIGTERM stop it, and the program closes once it has ended.
    if (CProgressDlg::Running() || CInputHold::Active()) {
        event->ignore();
        if (m_pApp)
            m_pApp->RequestClose();
        return;
    }
    // What the job windows' cell editors hold is stored first; a text a sheet refuses keeps the
    // program open, as Tab keeps the cell.
    if (m_pApp && !m_pApp->CommitJobEdits()) {
        event->ignore();
        return;
    }
    SaveLayout();
    PlayMySound(169);
    if (m_pApp)
        m_pApp->CloseAllDocuments();
    GetCatalog().Close(true);
    if (m_pCatalogBar)
        m_pCatalogBar->ClearCatalog();
    // The closing sound may finish; clicks and keys wait meanwhile, at most 3 s.
    WaitForSound(3000);
    m_bClosed = true;
    event->accept();
    QCoreApplication::quit();
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // Fly-by prompts go into the message pane; leaving an item shows its text again.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (m_pMessage)
            static_cast<CElidedLabel*>(m_pMessage)->SetFullText(tip.isEmpty() ? m_sMessage : tip);
        return true;
    }
    return QMainWindow::event(event);
}

QMenu* CMainFrame::createPopupMenu()
{
    auto* menu = new QMenu(this);
    bool any = false;
    for (const ToolBarInfo& t : kToolBars) {
        QToolBar* bar = ToolBar(t.id);
        if (!bar || bar->windowTitle().isEmpty())
            continue;
        QAction* a = menu->addAction(bar->windowTitle());
        a->setData(t.id);
        a->setCheckable(true);
        a->setChecked(bar->isVisible());
        QPointer<QToolBar> target = bar;
        ConnectMenuCommand(a, this, [target] {
            if (target)
                target->setVisible(!target->isVisible());
        });
        any = true;
    }
    if (any)
        menu->addSeparator();
    QAction* options = menu->addAction(_str(60836));
    options->setData(ID_OPTIONS);
    ConnectMenuCommand(options, this, [this] { ExecuteCommand(ID_OPTIONS); });
    return menu;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    if (!m_pApp)
        return;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            m_pApp->OpenDocumentFile(url.toLocalFile());
    event->acceptProposedAction();
}
