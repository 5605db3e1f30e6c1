// Host helper functions offered to every subsystem and module: message boxes, progress,
// status and error texts, sounds, help, and small conversions.
#pragma once

#include "platform/KTypes.h"
#include <QString>
#include <QVariant>

class QPaintDevice;
class CCatalogView;
class CView;

// --- Message boxes ---------------------------------------------------------------------------
// A box with text and caption (string ids or texts; const char* is UTF-8) and MB_* type bits;
// returns the ID* answer. Sound 172 plays first unless the information icon is set. In
// command-line mode nothing is shown: the text goes to standard error and the answer is OK
// for an OK-only box, else the box's Cancel, else its No.
int Ask(UINT textId, UINT captionId, UINT type);
int Ask(const QString& text, UINT captionId, UINT type);
int Ask(const QString& text, const QString& caption, UINT type);
int Ask(const char* text, UINT captionId, UINT type);
int Ask(const char* text, const char* caption, UINT type);

// By g_nConfirmDelete: 0 never asks, 1 asks when count is not 1, 2 always asks
// (1011 with caption 1012, OK/Cancel and the question icon). True to delete.
bool ConfirmDelete(int count);

// --- Progress and status ---------------------------------------------------------------------
// Starts the progress display (range total, position 0) with the text in the message pane,
// begins the wait cursor and clears the error pane. Pair every call with one EndProgress.
void InitProgress(UINT textId, DWORD total);
void InitProgress(const QString& text, DWORD total);
// Position min(pos, total); a non-empty text or non-zero id replaces the message text.
void ShowProgress(DWORD pos, const QString& text);
void ShowProgress(DWORD pos, UINT textId);
// Hides the progress display, empties the message pane and ends the wait cursor.
void EndProgress();

// InitProgress now, EndProgress when the scope ends (also when an exception leaves it).
class CProgressScope {
public:
    CProgressScope(const QString& text, DWORD total) { InitProgress(text, total); }
    CProgressScope(UINT textId, DWORD total) { InitProgress(textId, total); }
    ~CProgressScope() { EndProgress(); }
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;
};

// The wait cursor for the length of a scope (Restore ends it earlier).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor() { Restore(); }
    void Restore();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
private:
    bool m_bOn = true;
};

void ShowStatus(const QString& text);
void ClearStatus();

// --- Errors ----------------------------------------------------------------------------------
// g_sLastError = text, the error pane shows it and sound 165 plays. The pane keeps one entry per
// cause: reported while the pane's entry is of the same cause (by default, the same text), the
// entry takes the new text with the number of reports (60991), and no sound plays.
void ReportError(const QString& text);
void ReportError(const QString& text, const QString& cause);
// A command that failed on its way from the user: message 60760 with the engine's text. Every
// command that ends on an error shows it so, whatever road it took (menu, tool bar, key,
// context menu, dialog).
void ShowCommandFailure(const QString& engineText);
// Empties g_sLastError and the error pane (back to the notice that stands, when one does).
void ClearError();
// What the pane's entry of that cause said holds no longer: the pane and g_sLastError are
// emptied when the pane shows that entry, and stay when it shows another. A notice of the cause
// ends.
void WithdrawError(const QString& cause);
// A state the user must hear of that no command of theirs caused (the claims of the sheet locks
// cannot be told): the error pane shows it, with sound 165 for a new entry, and keeps it until
// WithdrawError of its cause; the pane's clears meanwhile come back to it. g_sLastError stays.
void ReportNotice(const QString& text, const QString& cause);
QString GetErrorText();
// The text of a script error: "<kind> Line <n>, <message>" (kind by script id: 152 2D, 154 3D,
// 156 Macro, 184 Tests, 10021 Shape), the line only when not negative; without a kind
// "Line <n>, <message>" or the message alone.
QString ScriptErrorText(int scriptId, int line, const QString& message);
// ReportError of a script or formula error: script/ScriptError.h.

// --- Sounds, events, folders -----------------------------------------------------------------
// Plays the file that machine section "Sounds" names for the id; nothing in command-line
// mode, with g_bUseSounds off, or when no file is configured.
void PlayMySound(UINT soundId);
void AppDoEvents();
// The folder chooser, starting at folder; a chosen folder replaces it and gives true.
bool BrowseForFolder(QString& folder, const QString& title);

// --- Help --------------------------------------------------------------------------------------
// Local HTML pages in <working folder>/kestrin-<catalogue language> when that folder exists,
// else the folder named by Config "Help Language File" without ".chm". Each first offers the
// request to the matching event hook. A missing page gives false and message 60001 in the
// error pane.
QString HelpFolder();
bool ShowHelpTopic(const QString& topic, const QString& anchor = QString());
// The same for the pages of another folder (a module's own help).
bool ShowHelpTopicIn(const QString& folder, const QString& topic, const QString& anchor = QString());
bool ShowContextHelp(DWORD contextId);     // help.ini [context] id = topic
bool ShowHelpKeyword(const QString& keyword);   // help.ini [keywords] keyword = topic

// --- Windows of the main frame (null / nothing while there is none) ---------------------------
// The catalogue bar is null while a preview stands in for the main window.
CCatalogView* GetCatalogView();
// A bar that GetCatalogView answers instead of the main frame's (tests, headless runs); null:
// the main frame's again. Not owned.
void SetCatalogView(CCatalogView* bar);
CView* GetActiveMDIView();
// No caller here; kept for modules through the host interface.
void SetActiveMDIView(CView* view);

// --- Small conversions -----------------------------------------------------------------------
// A database value as text, locale-free: integers and bytes in decimal (true is "-1"),
// floating point "%f", dates "dd.mm.yy", texts as they are, null and other kinds "".
QString VarToString(const QVariant& value);
// "d.m.y" becomes "m/d/y"; a text with fewer than two dots becomes "1/1/2001".
void ConvertDottedDate(QString& date);

// A rectangle with Windows RECT meaning (right and bottom are coordinates, not sizes).
struct KRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// r holds margins in millimetres; it becomes the printable device rectangle in pixels. 0 and
// r unchanged for a null device (or one without a size), else 1.
int MarginsToDeviceRect(QPaintDevice* device, KRect* r);
