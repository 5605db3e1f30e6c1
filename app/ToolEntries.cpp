// Tool entries: menu items a site adds in machine section "Plugins", run as a module function
// or as a program with the placeholders %1 (shop number), %2 (data path), %3 (working folder)
// and %4 (catalogue folder).
#include "app/KestrinApp.h"
#include "host/Hooks.h"
#include "host/HostHelpers.h"
#include "host/SiteModule.h"
#include "platform/Excerpt.h"
#include "platform/Language.h"
#include "platform/Module.h"
#include "platform/RunProgram.h"
#include "platform/Settings.h"
#include "platform/Tokenizer.h"
#include "script/ScriptError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>


// Adds menu items described in the machine settings and runs what they name. `InstallToolMenus`
// walks the sections and passes each match to `InstallMenu`, which builds the pop-ups and records
// the entry in `m_tools` under a fresh id. `FindTool` and `FindHotKey` search that list, so they
// find nothing before installation. `ExecuteToolCommand` takes such an id and either calls a
// module function or leaves the command line to `RunApplication`. Hot keys share one code, the key
// in the low 16 bits and the modifiers above: "Ctrl+F5" is 0x20000 | 0x74 = 0x20074.
DWORD MakeVirtualKey(const QString& keys)
{
    static const struct { const char* name; DWORD value; } names[] = {
        { "SHIFT", 0x10000 }, { "CTRL", 0x20000 }, { "ALT", 0x40000 }, { "TAB", 9 }, { "ESC", 27 },
        { "SPACE", 32 }, { "F1", 0x70 }, { "F2", 0x71 }, { "F3", 0x72 }, { "F4", 0x73 }, { "F5", 0x74 },
        { "F6", 0x75 }, { "F7", 0x76 }, { "F8", 0x77 }, { "F9", 0x78 }, { "F10", 0x79 }, { "F11", 0x7A },
        { "F12", 0x7B },
    };
    DWORD code = 0;
    QString token;
    // The added separator closes the last token, so the loop needs no extra step after it.
    const QString text = keys + QLatin1Char('+');
    for (QChar c : text) {
        if (c != QLatin1Char('+') && c != QLatin1Char('-')) {
            token += c;
            continue;
        }
        const QString t = token.trimmed().toUpper();
        token.clear();
        // A single character stands for itself in upper case: "a" gives 0x41, the value
        // `VirtualKeyOfQtKey` returns for that key. Codes are merged with OR, so an entry may name
        // one key besides its modifiers. Unknown names add nothing.
        if (t.size() == 1) {
            code |= DWORD(t[0].unicode());
            continue;
        }
        for (const auto& n : names)
            if (t == QLatin1String(n.name))
                code |= n.value;
    }
    return code;
}

// Gives the key part in the same numbering as `MakeVirtualKey`, without modifiers, so that
// `FindHotKey` can compare the two. A key outside these ranges gives 0.
DWORD VirtualKeyOfQtKey(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return DWORD(0x70 + (key - Qt::Key_F1));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return DWORD('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return DWORD('0' + (key - Qt::Key_0));
    switch (key) {
    // Qt reports Shift+Tab as a key of its own; both must give 9 for "Shift+Tab" to match.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    default: return 0;
    }
}

// Installs the entries meant for one menu, so it has to run once for each menu id. A section
// without "Menu ID" only groups others: the same menu is passed down, and no pop-up is made for
// it. A section with another id is skipped along with whatever lies below it.
void CKestrinApp::InstallToolMenus(UINT menuId, CMenu* menu, const QString& section)
{
    if (!menu)
        return;
    const QString base = section.isEmpty() ? QStringLiteral("Plugins") : section;
    for (const QString& name : GetMachineChildSections(base)) {
        const QString path = base + QLatin1Char('/') + name;
        const DWORD id = GetMachineInt(path, QStringLiteral("Menu ID"), 99999);
        if (id == 99999)
            InstallToolMenus(menuId, menu, path);   // a folder of entries
        else if (id == menuId)
            InstallMenu(path, menu);
    }
}

// The menu path is a comma list of levels, each with an optional position.
// "Extras,2:Reports,Daily" finds or appends the pop-up Extras, takes or inserts Reports at
// position 2 in it and appends the item Daily there.
void CKestrinApp::InstallMenu(const QString& section, CMenu* menu)
{
    try {
        const QString menuPath = GetMachineString(section, QStringLiteral("Menu ") + g_sLang, QString());
        const QString help = GetMachineString(section, QStringLiteral("Help ") + g_sLang, QString());
        const QString program = GetMachineString(section, QStringLiteral("Program Name"), QString());
        const QString folder = GetMachineString(section, QStringLiteral("Working Folder"), QString());
        const QString hotKey = GetMachineString(section, QStringLiteral("Hot Key"), QString());
        CTokenizer tok(menuPath);
        tok.SetSeparators(QStringLiteral(","));
        tok.m_bJoinLines = false;
        tok.Tokenize();
        const int levels = tok.GetCount();
        if (levels == 0)
            return;   // no menu path in this language: not installed
        CMenu* current = menu;
        for (int i = 0; i < levels; ++i) {
            QString level = tok.GetToken(i);
            int pos = -1;
            // Only the first colon splits. A text with a colon of its own therefore needs a
            // position in front: "-1:Print: all" appends "Print: all".
            const int colon = level.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                bool ok = false;
                pos = level.left(colon).trimmed().toInt(&ok);
                if (!ok)
                    pos = -1;
                level = level.mid(colon + 1);
            }
            level.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
            if (i < levels - 1) {
                if (pos < 0) {
                    // Without a position the pop-up is found by its text, or appended.
                    int at = current->FindPopup(level);
                    if (at < 0) {
                        current->InsertPopup(-1, level);
                        at = current->GetMenuItemCount() - 1;
                    }
                    current = current->GetSubMenu(at);
                } else {
                    // A pop-up that already has this text at this position is reused, so several
                    // entries can share it.
                    if (CMenu::PlainText(current->GetMenuString(pos)).compare(CMenu::PlainText(level), Qt::CaseInsensitive) != 0)
                        current->InsertPopup(pos, level);
                    // A position past the end falls back to the last item: with 4 items, 9 becomes
                    // 3.
                    const int at = pos >= current->GetMenuItemCount() ? current->GetMenuItemCount() - 1 : pos;
                    current = current->GetSubMenu(at);
                }
                if (!current)
                    return;   // the level is not a pop-up: this entry ends here
                continue;
            }
            CToolEntry entry;
            entry.id = m_nNextToolId++;
            entry.menuText = level;
            entry.programName = program;
            entry.workingFolder = folder;
            entry.helpText = help;
            // 0 means no hot key, and `FindHotKey` passes over such entries.
            entry.hotKey = hotKey.trimmed().isEmpty() ? 0 : MakeVirtualKey(hotKey);
            current->InsertItem(pos, entry.id, level);
            // Recorded after the insertion, so an item whose insertion throws leaves no entry
            // behind.
            m_tools.append(entry);
        }
    } catch (const std::exception& e) {
        // The entry ends where it failed (the items inserted stay); the error pane names it.
        ReportError(FormatStr(60970, section, ExceptionText(e)));
    }
}

// The pointer goes into `m_tools` and is good only until that list changes.
const CToolEntry* CKestrinApp::FindTool(UINT id) const
{
    for (const CToolEntry& t : m_tools)
        if (t.id == id)
            return &t;
    return nullptr;
}

// The first match in order of installation wins: an entry for "F5" placed before one for "Ctrl+F5"
// takes both key presses.
const CToolEntry* CKestrinApp::FindHotKey(DWORD key, bool shift, bool ctrl, bool alt) const
{
    for (const CToolEntry& t : m_tools) {
        if (!t.hotKey || (t.hotKey & 0xFFFF) != key)
            continue;
        // Every modifier the entry asks for is down; others are not looked at.
        if ((t.hotKey & 0x10000) && !shift)
            continue;
        if ((t.hotKey & 0x20000) && !ctrl)
            continue;
        if ((t.hotKey & 0x40000) && !alt)
            continue;
        return &t;
    }
    return nullptr;
}

// An unknown id leaves the text untouched. True may still come with an empty text, when the entry
// has no help in this language.
bool CKestrinApp::GetToolMessage(UINT id, QString& text) const
{
    const CToolEntry* t = FindTool(id);
    if (!t)
        return false;
    text = t->helpText;
    return true;
}

namespace {

// A program name names a module when its text after the first dot, or its last extension, is
// "dll" or "so".
bool NamesModule(const QString& file)
{
    const int dot = file.indexOf(QLatin1Char('.'));
    const QString afterFirst = dot >= 0 ? file.mid(dot + 1) : QString();
    if (afterFirst.compare(QLatin1String("dll"), Qt::CaseInsensitive) == 0
        || afterFirst.compare(QLatin1String("so"), Qt::CaseInsensitive) == 0)
        return true;
    // A name such as "x.so.1" passes neither test and is started as a program.
    return file.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive) || file.endsWith(QLatin1String(".so"), Qt::CaseInsensitive);
}


} // namespace

int CKestrinApp::ExecuteToolCommand(UINT id)
{
    const CToolEntry* tool = FindTool(id);
    if (!tool)
        return 0;
    // A copy, because the tool or the message box may run code that changes `m_tools` while the
    // entry is still needed.
    const CToolEntry entry = *tool;
    QString file = entry.programName;
    QString function = QStringLiteral("Plugin");
    // For a module, "x.so,Run" means function Run in x.so, and without a name the function is
    // "Plugin". The split serves the module case only; a program gets the whole text, commas
    // included.
    const int comma = file.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString f = file.mid(comma + 1).trimmed();
        if (!f.isEmpty())
            function = f;
        file = file.left(comma).trimmed();
    }
    if (NamesModule(file)) {
        CallModuleFunction(file, function, 0, nullptr);   // its result is not used
        return 0;
    }
    // The program's plain box (the program's name its caption) with the warning icon.
    if (RunApplication(entry.programName, entry.workingFolder, 0, 0) == 0)
        Ask(FormatStr(1424, Excerpt(entry.programName)), QString(), MB_OK | MB_ICONWARNING);
    // Unknown id, module and program all return 0, so the result says nothing about success.
    return 0;
}

// Returns 1 once the program has started, not when it has succeeded. A `waitMs` of 0 returns at
// once, a negative one waits until the program ends, and a positive one is the longest wait. Tool
// entries pass 0 for `shopNo`, so their %1 becomes "0".
int CKestrinApp::RunApplication(const QString& command, const QString& folder, long shopNo, long waitMs)
{
    try {
        // Split first, so that an inserted folder with blanks stays one argument; then one pass
        // over each argument: inserted values are not scanned again, other '%' stay.
        QStringList args = QProcess::splitCommand(command);
        if (args.isEmpty())
            return 0;
        QString dataPath;
        // A flag of its own, because the path may be empty; the setting is read at most once, and
        // only if %2 occurs.
        bool dataPathRead = false;
        for (QString& a : args) {
            QString out;
            for (int i = 0; i < a.size(); ++i) {
                // One digit is taken: with shop 7, "%12" becomes "72". A '%' at the very end fails
                // the length test and stays.
                if (a[i] == QLatin1Char('%') && i + 1 < a.size() && a[i + 1] >= QLatin1Char('1') && a[i + 1] <= QLatin1Char('4')) {
                    switch (a[i + 1].unicode()) {
                    case '1': out += QString::number(shopNo); break;
                    case '2':
                        if (!dataPathRead) {
                            dataPath = GetMachineString(QStringLiteral("Config"), QStringLiteral("Data Path"));
                            dataPathRead = true;
                        }
                        out += dataPath;
                        break;
                    case '3': out += g_sWorkingDir; break;
                    case '4': {
                        // Cuts at the last separator of either kind: "/data/cat/main.db" gives
                        // "/data/cat". A bare file name gives an empty text.
                        const int sep = qMax(g_sDatabaseName.lastIndexOf(QLatin1Char('/')),
                                             g_sDatabaseName.lastIndexOf(QLatin1Char('\\')));
                        out += sep >= 0 ? g_sDatabaseName.left(sep) : QString();
                        break;
                    }
                    }
                    ++i;
                    continue;
                }
                out += a[i];
            }
            a = out;
        }
        // Taken after the replacement, so placeholders work in the program name too.
        const QString program = args.takeFirst();
        qint64 pid = 0;
        // The folder is the program's working folder only; ours stays.
        if (!QProcess::startDetached(program, args, folder, &pid))
            return 0;
        if (waitMs != 0 && pid > 0) {
            QElapsedTimer t;
            t.start();
            // Blocks the calling thread without handling events, so a window of this thread stands
            // still meanwhile. When the time is up the program keeps running and the result is
            // still 1.
            while (ProcessAlive(pid)) {
                if (waitMs > 0 && t.elapsed() >= waitMs)
                    break;
                QThread::msleep(10);
            }
        }
        return 1;
    } catch (...) {
        // An exception gives the same 0 as a failed start, so `ExecuteToolCommand` shows the same
        // box for both.
        return 0;
    }
}
