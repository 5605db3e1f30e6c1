// Host helpers: thin front ends over the user interface, plus a few conversions.
#include "host/HostHelpers.h"
#include "host/ShortDate.h"
#include "host/DatabaseNames.h"
#include "host/Globals.h"
#include "host/CatalogView.h"
#include "host/Document.h"
#include "host/Hooks.h"
#include "host/HostApp.h"
#include "host/HostFrame.h"
#include "host/StartUp.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "platform/UserInterface.h"
#include "platform/IniSections.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPaintDevice>

namespace {

// The progress display in force: its range and the message text it keeps.
struct ProgressState {
    // Guards total and text. The functions below copy what they need under the lock and release it
    // before they call the user interface.
    QMutex mutex;
    // Upper limit for the position. It is 0 outside a run, so a late ShowProgress sends position
    // 0.
    DWORD total = 0;
    QString text;
};

// The static is built on first use, so the state exists however early a caller asks for it.
ProgressState& Progress()
{
    static ProgressState p;
    return p;
}

// Every Ask overload ends here, so the unattended answer and the warning sound are decided in one
// place. The result is the id of the chosen button, as ConfirmDelete expects.
int ShowBox(const QString& text, const QString& caption, UINT type)
{
    // In command-line mode nobody can click, so the headless interface supplies the answer; no
    // sound is played and no box opens.
    if (g_bCommandLineMode)
        return GetHeadlessUI()->Unattended(text, caption, type);
    // Boxes with the information icon stay silent. Warnings, errors, questions and boxes without
    // an icon play sound 172 before the box blocks.
    if (!(type & MB_ICONINFORMATION))
        PlayMySound(172);
    return GetUI()->MessageBox(text, caption, type);
}

} // namespace

// --- Message boxes -----------------------------------------------------------------------------

int Ask(UINT textId, UINT captionId, UINT type)
{
    return ShowBox(FormatStr(textId, QStringList()), _str(captionId), type);
}

int Ask(const QString& text, UINT captionId, UINT type)
{
    return ShowBox(text, _str(captionId), type);
}

int Ask(const QString& text, const QString& caption, UINT type)
{
    return ShowBox(text, caption, type);
}

// The bytes are read as UTF-8, so a literal with umlauts must be stored in that encoding.
int Ask(const char* text, UINT captionId, UINT type)
{
    return ShowBox(QString::fromUtf8(text), _str(captionId), type);
}

int Ask(const char* text, const char* caption, UINT type)
{
    return ShowBox(QString::fromUtf8(text), QString::fromUtf8(caption), type);
}

// With setting 1, a count of 1 passes unasked while 3 brings up the question; a count of 0 asks as
// well. Setting 2 reaches the box for each count. Anything but OK means the caller must not
// delete.
bool ConfirmDelete(int count)
{
    if (g_nConfirmDelete == 0 || (g_nConfirmDelete == 1 && count == 1))
        return true;
    return Ask(1011, 1012, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// --- Progress and status -----------------------------------------------------------------------

void InitProgress(UINT textId, DWORD total)
{
    InitProgress(_str(textId), total);
}

// Starts a run: it stores the range and text that ShowProgress relies on, then opens the display.
// Each call needs a matching EndProgress, which gives back the wait cursor taken here.
void InitProgress(const QString& text, DWORD total)
{
    {
        ProgressState& p = Progress();
        QMutexLocker lock(&p.mutex);
        p.total = total;
        p.text = text;
    }
    // Old errors go before the work starts, so what GetErrorText returns afterwards was reported
    // since this point.
    ClearError();
    CUserInterface* ui = GetUI();
    ui->StartProgress(text, total);
    ui->BeginWaitCursor();
}

// Moves the display and optionally changes its message. An empty text keeps the previous one, so a
// loop can name its step once and then pass positions alone.
void ShowProgress(DWORD pos, const QString& text)
{
    DWORD shown;
    QString current;
    {
        ProgressState& p = Progress();
        QMutexLocker lock(&p.mutex);
        // Work that runs past its estimate stays at the end of the bar: with a total of 50,
        // position 70 is shown as 50.
        shown = qMin(pos, p.total);
        if (!text.isEmpty())
            p.text = text;
        current = p.text;
    }
    // Called after the lock is released: the mutex is not recursive, so an interface call that led
    // back into ShowProgress on this thread would otherwise deadlock.
    GetUI()->MoveProgress(shown, current);
}

// Text id 0 stands for no new text and keeps the current message.
void ShowProgress(DWORD pos, UINT textId)
{
    ShowProgress(pos, textId ? _str(textId) : QString());
}

// Resets the stored range and text first, then closes the display, empties the status message and
// releases the wait cursor from InitProgress.
void EndProgress()
{
    {
        ProgressState& p = Progress();
        QMutexLocker lock(&p.mutex);
        p.total = 0;
        p.text.clear();
    }
    CUserInterface* ui = GetUI();
    ui->EndProgress();
    ui->ShowMessage(QString());
    ui->EndWaitCursor();
}

CWaitCursor::CWaitCursor()
{
    GetUI()->BeginWaitCursor();
}

// m_bOn makes repeated calls harmless: the begin made in the constructor is matched by one end, so
// an outer wait cursor is not released by mistake.
void CWaitCursor::Restore()
{
    if (m_bOn)
        GetUI()->EndWaitCursor();
    m_bOn = false;
}

void ShowStatus(const QString& text)
{
    GetUI()->ShowMessage(text);
}

void ClearStatus()
{
    GetUI()->ShowMessage(QString());
}

// --- Errors ------------------------------------------------------------------------------------

void ReportError(const QString& text)
{
    // The text serves as its own cause, so repeating the same message counts as the same error.
    ReportError(text, text);
}

void ReportError(const QString& text, const QString& cause)
{
    // Set before the pane is asked, so a repeated cause still updates the text that GetErrorText
    // returns.
    g_sLastError = text;
    // The same cause again only counts in its entry, without another sound.
    if (GetUI()->ReportError(text, cause))
        PlayMySound(165);
}

void ShowCommandFailure(const QString& engineText)
{
    Ask(FormatStr(60760, engineText), 60761, MB_OK | MB_ICONERROR);
}

void ClearError()
{
    g_sLastError.clear();
    GetUI()->ClearErrorPane();
}

// Unlike ReportError this leaves g_sLastError alone, so a notice never shows up as the last error.
void ReportNotice(const QString& text, const QString& cause)
{
    if (GetUI()->ReportNotice(text, cause))
        PlayMySound(165);
}

void WithdrawError(const QString& cause)
{
    // The kept text is cleared only if the interface confirms that it withdrew something for this
    // cause.
    if (GetUI()->WithdrawError(cause))
        g_sLastError.clear();
}

QString GetErrorText()
{
    return g_sLastError;
}

QString ScriptErrorText(int scriptId, int line, const QString& message)
{
    QString kind;
    switch (scriptId) {
    case 152: kind = QStringLiteral("2D"); break;
    case 154: kind = QStringLiteral("3D"); break;
    case 156: kind = QStringLiteral("Macro"); break;
    case 184: kind = QStringLiteral("Tests"); break;
    case 10021: kind = QStringLiteral("Shape"); break;
    default: break;
    }
    // Lines count from 0; -1 means none.
    if (line >= 0)
        return (kind.isEmpty() ? QString() : kind + QLatin1Char(' '))
               + QStringLiteral("Line %1, ").arg(line) + message;
    if (!kind.isEmpty())
        return kind + QStringLiteral(", ") + message;
    return message;
}

// --- Sounds, events, folders -------------------------------------------------------------------

void PlayMySound(UINT soundId)
{
    if (g_bCommandLineMode || !g_bUseSounds)
        return;
    // The key is the sound id in decimal, such as "172"; a missing or blank entry means no sound.
    const QString file = GetMachineString(QStringLiteral("Sounds"), QString::number(soundId), QString());
    if (!file.trimmed().isEmpty())
        GetUI()->PlaySoundFile(file.trimmed());
}

void AppDoEvents()
{
    if (CHostApp* app = CHostApp::Get())
        app->DoEvents();
    else
        GetUI()->DoEvents();
}

bool BrowseForFolder(QString& folder, const QString& title)
{
    return GetUI()->BrowseForFolder(folder, title);
}

// --- Help --------------------------------------------------------------------------------------

QString HelpFolder()
{
    QDir work(g_sWorkingDir);
    // The folder for the interface language wins if it exists. Underscores become hyphens, the
    // form the default name below also has.
    const QString own = MakeLangField(QStringLiteral("kestrin")).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (QFileInfo(work.filePath(own)).isDir())
        return work.filePath(own);
    QString name = GetMachineString(QStringLiteral("Config"), QStringLiteral("Help Language File"),
                                    QStringLiteral("kestrin-deu.chm")).trimmed();
    // The setting names a .chm file, but the pages lie in a folder of the same name:
    // "kestrin-deu.chm" becomes "kestrin-deu". Its existence is not checked here; OpenHelpAddress
    // reports a missing page.
    if (name.endsWith(QLatin1String(".chm"), Qt::CaseInsensitive))
        name.chop(4);
    return work.filePath(name);
}

namespace {

// Opens "<file>#<anchor>" when the file exists; else message 60001 in the error pane.
bool OpenHelpAddress(const QString& address)
{
    QString file = address;
    QString anchor;
    // Searching from the end keeps an earlier # in the folder path intact when an anchor follows.
    const int hash = address.lastIndexOf(QLatin1Char('#'));
    if (hash >= 0) {
        file = address.left(hash);
        anchor = address.mid(hash + 1);
    }
    if (!QFileInfo(file).isFile()) {
        ReportError(FormatStr(60001, QDir::toNativeSeparators(file)));
        return false;
    }
    return GetUI()->OpenLocalPage(file, anchor);
}

// Topic "jobs" with anchor "new" gives "jobs.htm#new" inside the folder. Without a topic the index
// page is returned and the anchor is dropped.
QString TopicAddress(const QString& folder, const QString& topic, const QString& anchor)
{
    if (topic.isEmpty())
        return QDir(folder).filePath(QStringLiteral("index.htm"));
    QString address = QDir(folder).filePath(topic + QStringLiteral(".htm"));
    if (!anchor.isEmpty())
        address += QLatin1Char('#') + anchor;
    return address;
}

// A topic from help.ini: "[section] key = topic[#anchor]"; "" when missing.
QString LookupHelpIni(const QString& folder, const QString& section, const QString& key)
{
    // The file is read afresh for each lookup. An unreadable file and a missing key both give an
    // empty topic, which leads to the index.
    CIniSections ini;
    if (!ini.ReadFile(QDir(folder).filePath(QStringLiteral("help.ini"))))
        return QString();
    return ini.GetValue(section, key);
}

bool ShowIniTopic(const QString& folder, const QString& entry)
{
    QString topic = entry;
    QString anchor;
    // The entry is split because TopicAddress has to put ".htm" between topic and anchor.
    const int hash = entry.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        topic = entry.left(hash);
        anchor = entry.mid(hash + 1);
    }
    return OpenHelpAddress(TopicAddress(folder, topic, anchor));
}

} // namespace

bool ShowHelpTopic(const QString& topic, const QString& anchor)
{
    return ShowHelpTopicIn(HelpFolder(), topic, anchor);
}

bool ShowHelpTopicIn(const QString& folder, const QString& topic, const QString& anchor)
{
    const QString address = TopicAddress(folder, topic, anchor);
    // The hook receives a bare pointer to these bytes, so the array has to live until CallHook
    // returns.
    const QByteArray topicText = topic.toUtf8();
    CHookText buffer(address);
    if (CallHook(QStringLiteral("ShowHelpTopic"), reinterpret_cast<intptr_t>(topicText.constData()),
                 buffer.Record()) > 0)
        return true;
    // The address is read back from the buffer because a hook that returns 0 or less may still
    // have redirected it.
    return OpenHelpAddress(buffer.Text());
}

bool ShowContextHelp(DWORD contextId)
{
    const QString folder = HelpFolder();
    CHookText buffer(folder);
    // Only the result counts here: above 0 the hook has shown the help itself, otherwise the
    // lookup goes on with the original folder.
    if (CallHook(QStringLiteral("ShowContextHelp"), intptr_t(contextId), buffer.Record()) > 0)
        return true;
    const QString topic = LookupHelpIni(folder, QStringLiteral("context"), QString::number(contextId));
    return ShowIniTopic(folder, topic);   // an unknown id shows the index
}

bool ShowHelpKeyword(const QString& keyword)
{
    const QString folder = HelpFolder();
    const QByteArray keywordText = keyword.toUtf8();
    CHookText buffer(folder);
    if (CallHook(QStringLiteral("ShowHelpKeyword"), reinterpret_cast<intptr_t>(keywordText.constData()),
                 buffer.Record()) > 0)
        return true;
    // The lookup uses the trimmed keyword, while the hook above got it as passed in.
    const QString topic = LookupHelpIni(folder, QStringLiteral("keywords"), keyword.trimmed());
    return ShowIniTopic(folder, topic);   // an unknown keyword shows the index
}

// --- Windows of the main frame -----------------------------------------------------------------

namespace {
CCatalogView* g_pCatalogView = nullptr;
}

void SetCatalogView(CCatalogView* bar)
{
    g_pCatalogView = bar;
}

CCatalogView* GetCatalogView()
{
    // A bar registered through SetCatalogView takes precedence; the frame is asked only without
    // one, and the result can be null.
    if (g_pCatalogView)
        return g_pCatalogView;
    CHostFrame* frame = CHostFrame::Get();
    return frame ? frame->CatalogView() : nullptr;
}

// Null when there is no frame, no active job window or no active view, so callers must check.
CView* GetActiveMDIView()
{
    CHostFrame* frame = CHostFrame::Get();
    CMDIChildFrame* child = frame ? frame->ActiveChildFrame() : nullptr;
    return child ? child->GetActiveView() : nullptr;
}

void SetActiveMDIView(CView* view)
{
    CHostFrame* frame = CHostFrame::Get();
    CMDIChildFrame* child = frame ? frame->ActiveChildFrame() : nullptr;
    if (child && view)
        child->SetActiveView(view);
}

// --- Small conversions -------------------------------------------------------------------------

QString VarToString(const QVariant& value)
{
    // Invalid and null values become an empty string, not "0", so a missing number stays
    // distinguishable from zero.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        // True is written as -1, not 1; code that compares or parses the text must expect that.
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        // Unsigned types go their own way because a value above the signed 64-bit range would come
        // out negative.
        return QString::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return NumberToText(value.toDouble(), 6);
    case QMetaType::QDate:
        // Two-digit year: 5 March 2024 gives "05.03.24", so the century cannot be recovered from
        // the text.
        return value.toDate().toString(QStringLiteral("dd.MM.yy"));
    case QMetaType::QDateTime:
        return value.toDateTime().date().toString(QStringLiteral("dd.MM.yy"));
    case QMetaType::QString:
        return value.toString();
    default:
        return QString();
    }
}

// Reorders day.month.year into month/day/year in place: "24.12.2023" becomes "12/24/2023". Text
// with fewer than two dots is replaced by a fixed date; the parts themselves are not checked.
void ConvertDottedDate(QString& date)
{
    const int first = date.indexOf(QLatin1Char('.'));
    const int second = first < 0 ? -1 : date.indexOf(QLatin1Char('.'), first + 1);
    if (second < 0) {
        date = QStringLiteral("1/1/2001");
        return;
    }
    const QString day = date.left(first);
    const QString month = date.mid(first + 1, second - first - 1);
    const QString year = date.mid(second + 1);
    date = month + QLatin1Char('/') + day + QLatin1Char('/') + year;
}

// On entry r holds margins in millimetres, on return the printable rectangle in pixels. At 2100
// pixels for 210 mm, a left margin of 15 gives 150 and a right margin of 20 gives 1900.
int MarginsToDeviceRect(QPaintDevice* device, KRect* r)
{
    // A device without a physical size would cause a division by zero; 0 is returned and r stays
    // unchanged.
    if (!device || !r || device->widthMM() <= 0 || device->heightMM() <= 0)
        return 0;
    const float pxX = float(device->width()) / float(device->widthMM());
    const float pxY = float(device->height()) / float(device->heightMM());
    const KRect m = *r;
    r->left = int(float(m.left) * pxX);
    r->top = int(float(m.top) * pxY);
    r->right = int(float(device->width()) - float(m.right) * pxX);
    r->bottom = int(float(device->height()) - float(m.bottom) * pxY);
    return 1;
}

QLocale LanguageLocale()
{
    const int id = LocaleIdOfCode(g_sLang);
    // A language code without a locale id falls back to US English, so the date functions below
    // still get a usable locale.
    return id ? LocaleOfId(id) : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString ShortDateText(const QDate& date)
{
    return date.isValid() ? LanguageLocale().toString(date, QLocale::ShortFormat) : QString();
}

// In US English, 5 March 2024 gives "05-Mar-24", or "05-Mar-2024" with wholeYear. An invalid date
// gives an empty string.
QString DayMonthText(const QDate& date, bool wholeYear)
{
    if (!date.isValid())
        return QString();
    QString month = LanguageLocale().standaloneMonthName(date.month(), QLocale::ShortFormat);
    // Some languages abbreviate months with a dot, which would stand awkwardly before the hyphen.
    month.remove(QLatin1Char('.'));
    // The remainder is padded to two digits, so 2007 gives "07" and not "7".
    const QString year = wholeYear ? QString::number(date.year()) : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3").arg(date.day(), 2, 10, QLatin1Char('0')).arg(month, year);
}
