// The viewer's module-wide state and its profile.
#include "modules/viewer/ViewerState.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/StartUp.h"
#include "platform/Language.h"
#include "platform/Settings.h"
#include "platform/PathHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace kview {

const char* const kProfileName = "Glimpser";

CViewerSettings g_Settings;
std::unique_ptr<kprint::CCadFile> g_pViewFile;
std::unique_ptr<kprint::CCadThing> g_pViewItem;
// Counts from 1. It is -1 until a file has been tried, and becomes 1 even when opening fails; an
// unsupported type leaves it unchanged.
int g_nViewIndex = -1;

namespace {

// Indexed by the material id the host passes in, from 0 to kMaterials - 1.
QString g_sMaterialNames[kMaterials];

// Plain literals: the module's start-up reads the profile while the module is being loaded,
// before any other file's statics may be made.
const char* const kOptions = "Options";
const char* const kColors = "Colors";

// The value in force is passed as the default for a missing entry, which is why Defaults has to
// run before Load.
int ReadInt(const char* section, const char* key, int current)
{
    return GetNamedProfileInt(QLatin1String(kProfileName), QLatin1String(section), QLatin1String(key), current);
}

void WriteInt(const char* section, const char* key, int value)
{
    WriteNamedProfileInt(QLatin1String(kProfileName), QLatin1String(section), QLatin1String(key), value);
}

// A colour stored as its integer (red in the low byte); the top byte is dropped.
COLORREF ReadColor(const char* key, COLORREF current)
{
    // A stored -1, for example, reads as 0xFFFFFF, which is white.
    return COLORREF(ReadInt(kColors, key, int(current))) & 0xFFFFFF;
}

// The folder of a path ("." for a bare name, "/" for a file at the root).
QString FolderOf(const QString& path)
{
    const QString dir = GetDirectoryPart(path);
    // The directory part may be empty both for "a.taf" and for "/a.taf"; the leading slash tells
    // them apart.
    return !dir.isEmpty() ? dir : path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
}

// base + "." + ext found case-blind beside it; "" when there is none.
QString Sibling(const QString& path, const QString& ext)
{
    return FindFileCaseBlind(FolderOf(path), GetFileTitlePart(path) + u'.' + ext);
}

// base + "." + ext with the path's own folder and title.
QString WithExtension(const QString& path, const QString& ext)
{
    const QString dir = GetDirectoryPart(path);
    const QString name = GetFileTitlePart(path) + u'.' + ext;
    // A bare name stays bare and gets no "./" in front, so messages show it as it was given.
    return dir.isEmpty() ? name : QDir(dir).filePath(name);
}

} // namespace

// The assignment brings back only the struct's own members. The kprint settings are globals
// outside it and have to be set one by one, so a new one needs its line here, in Load and in Save.
void CViewerSettings::Defaults()
{
    *this = CViewerSettings();
    kprint::g_bToolsOnly = true;
    kprint::g_clrMoves = 3329330;      // RGB(50, 205, 50)
    kprint::g_clrTorch = 16777215;     // white
    kprint::g_clrPen = 255;            // red
    kprint::g_clrPlate = 4867895;      // RGB(55, 71, 74)
    // 100 tenths, which the settings dialog shows as 10 mm.
    kprint::g_SnapZone = kprint::XY(100, 100);
    kprint::g_bNumberAtThird = true;   // the viewer's place for part numbers
}

void CViewerSettings::Load()
{
    kprint::g_bToolsOnly = ReadInt(kOptions, "Tools Only", kprint::g_bToolsOnly ? 1 : 0) != 0;
    bShowGrid = ReadInt(kOptions, "Show Grid", bShowGrid ? 1 : 0) != 0;
    // The ticks are taken as stored, without the dialog's range. DrawGrid draws no lines for a
    // tick that is not positive.
    nTickX = ReadInt(kOptions, "Tick Size X", nTickX);
    nTickY = ReadInt(kOptions, "Tick Size Y", nTickY);
    kprint::g_SnapZone.x = ReadInt(kOptions, "Snap Zone X", kprint::TruncInt(kprint::g_SnapZone.x));
    kprint::g_SnapZone.y = ReadInt(kOptions, "Snap Zone Y", kprint::TruncInt(kprint::g_SnapZone.y));
    clrGrid = ReadColor("Grid", clrGrid);
    clrBackground = ReadColor("Background", clrBackground);
    kprint::g_clrMoves = ReadColor("Moves", kprint::g_clrMoves);
    kprint::g_clrTorch = ReadColor("Torch", kprint::g_clrTorch);
    kprint::g_clrPen = ReadColor("Pen", kprint::g_clrPen);
    kprint::g_clrPlate = ReadColor("Plate", kprint::g_clrPlate);
    clrHaircross = ReadColor("Haircross", clrHaircross);
}

// Sections and keys must match those in Load exactly, or a setting falls back to its default at
// the next start.
void CViewerSettings::Save() const
{
    WriteInt(kOptions, "Tools Only", kprint::g_bToolsOnly ? 1 : 0);
    WriteInt(kOptions, "Show Grid", bShowGrid ? 1 : 0);
    WriteInt(kOptions, "Tick Size X", nTickX);
    WriteInt(kOptions, "Tick Size Y", nTickY);
    // The profile holds integers, so a fraction of a tenth of a millimetre in the snap zone is
    // dropped.
    WriteInt(kOptions, "Snap Zone X", kprint::TruncInt(kprint::g_SnapZone.x));
    WriteInt(kOptions, "Snap Zone Y", kprint::TruncInt(kprint::g_SnapZone.y));
    WriteInt(kColors, "Grid", int(clrGrid));
    WriteInt(kColors, "Background", int(clrBackground));
    WriteInt(kColors, "Moves", int(kprint::g_clrMoves));
    WriteInt(kColors, "Torch", int(kprint::g_clrTorch));
    WriteInt(kColors, "Pen", int(kprint::g_clrPen));
    WriteInt(kColors, "Plate", int(kprint::g_clrPlate));
    WriteInt(kColors, "Haircross", int(clrHaircross));
}

void CViewerReport::Message(const QString& text)
{
    Ask(text, QString(), MB_OK | MB_ICONEXCLAMATION);
}

CViewerReport& ViewerReport()
{
    // One object serves every reader. They are handed its address, so it must not be a temporary.
    static CViewerReport report;
    return report;
}

// --- materials -----------------------------------------------------------------------------------

void ResetMaterialNames()
{
    for (QString& name : g_sMaterialNames)
        name = QStringLiteral("?");
}

void SetMaterialName(int id, const QString& name)
{
    // An id outside the table is ignored, and MaterialName answers "?" for it.
    if (id >= 0 && id < kMaterials)
        g_sMaterialNames[id] = name;
}

QString MaterialName(int id)
{
    return id >= 0 && id < kMaterials ? g_sMaterialNames[id] : QStringLiteral("?");
}

// --- files ---------------------------------------------------------------------------------------

QString ViewerFileFor(const QString& requested)
{
    // The file itself is matched case-blind too ("4711.taf" finds "4711.TAF").
    QString path = requested;
    // An exact match wins, and the folder is searched only when there is none. If that fails too,
    // the requested path stays, so that the error message names what was asked for.
    if (!QFileInfo::exists(path)) {
        const QString found = FindFileCaseBlind(FolderOf(path), QFileInfo(path).fileName());
        if (!found.isEmpty())
            path = found;
    }
    // A plate file is used as it is while a BRN file of the same title lies beside it. Without
    // one, 4711.TAF becomes 4711.T01.
    if (kprint::CCadFile::KindOfPath(path) != kprint::CADFILE_PLATES || !Sibling(path, QStringLiteral("BRN")).isEmpty())
        return path;
    const QString moved = Sibling(path, QStringLiteral("T01"));
    // If no T01 exists either, its name is still built; opening it then fails and the message
    // names that path.
    return !moved.isEmpty() ? moved : WithExtension(path, QStringLiteral("T01"));
}

// Leaves the item alone. Use CloseViewerFile where both have to go.
void ReleaseViewerFile()
{
    if (g_pViewFile)
        g_pViewFile->Close();
    g_pViewFile.reset();
}

void CloseViewerFile()
{
    // The item goes first, so that no item is ever left without its file.
    g_pViewItem.reset();
    ReleaseViewerFile();
}

namespace {

std::unique_ptr<kprint::CCadThing> NewItemFor(const kprint::CCadFile& file)
{
    // The item's class must suit the file that will fill it: a plate for a plate file, a part for
    // any other.
    if (dynamic_cast<const kprint::CPlateFile*>(&file))
        return std::make_unique<kprint::CPlate>(false);
    return std::make_unique<kprint::CPart>();
}

} // namespace

OPEN_RESULT OpenViewerFile(const QString& requested)
{
    const QString path = ViewerFileFor(requested);
    // The extension is that of the resolved path, and only its first letter decides: "brn" is read
    // as parts, "taf" and "t01" as plates.
    const QString ext = GetFileExtPart(path).toLower();
    std::unique_ptr<kprint::CCadFile> file;
    if (ext.startsWith(u'b'))
        file = std::make_unique<kprint::CPartFile>(&ViewerReport());
    else if (ext.startsWith(u't'))
        file = std::make_unique<kprint::CPlateFile>(&ViewerReport());
    // Whatever was shown before is closed as well, so the window does not keep an old plate under
    // a failed request.
    if (!file) {
        ViewerReport().Message(QStringLiteral("File type not supported!"));
        CloseViewerFile();
        return OPEN_UNSUPPORTED;
    }
    // The reader may already have reported the reason through ViewerReport; a second message is
    // given only if it has not.
    if (!file->Open(path)) {
        // A file the reader refused was named with the reason already.
        if (!file->WasRefused())
            ViewerReport().Message(FormatStr(60640, QDir::toNativeSeparators(path)));
        // The window shows empty, as for a file that holds nothing.
        CloseViewerFile();
        g_nViewIndex = 1;
        return OPEN_FAILED;
    }
    std::unique_ptr<kprint::CCadThing> item = NewItemFor(*file);
    // The result is not looked at: OPEN_DONE says that the file is open, not that its first item
    // was loaded.
    file->Load(item.get(), 1, false);
    // The old file and item go only after the new ones are ready. The two moves have to follow
    // this call, which would otherwise clear the new ones.
    CloseViewerFile();
    g_pViewFile = std::move(file);
    g_pViewItem = std::move(item);
    g_nViewIndex = 1;
    return OPEN_DONE;
}

int ViewCount()
{
    // A negative count from the reader is treated as 0, so CanShowNext stays false for it.
    return g_pViewFile && g_pViewFile->IsOpen() ? std::max(0, g_pViewFile->GetCount()) : 0;
}

// The number is not checked against the count; callers rely on CanShowNext and CanShowPrevious for
// that.
bool ShowNumber(int n)
{
    if (!g_pViewFile || !g_pViewFile->IsOpen())
        return false;
    g_pViewItem.reset();
    std::unique_ptr<kprint::CCadThing> item = NewItemFor(*g_pViewFile);
    // Set before loading and kept when loading fails, so the status bar shows the number asked for
    // and the next step starts from it.
    g_nViewIndex = n;
    const bool ok = g_pViewFile->Load(item.get(), n, false);
    g_pViewItem = std::move(item);
    return ok;
}

bool CanShowNext()
{
    // On 3 of 3 this is false; with an empty file the index 1 is not below 0 either.
    return g_pViewFile && g_pViewFile->IsOpen() && g_nViewIndex < ViewCount();
}

bool CanShowPrevious()
{
    return g_pViewFile && g_pViewFile->IsOpen() && g_nViewIndex > 1;
}

// --- texts ---------------------------------------------------------------------------------------

namespace {

// Made on first use, because the language can be selected while the module is still loading,
// before this file's own statics are built.
CLanguageFile& OwnTexts()
{
    static CLanguageFile texts;
    return texts;
}

QString& OwnCode()
{
    static QString code;
    return code;
}

} // namespace

// Both are cleared first, so every early return below leaves the viewer on the program's texts.
void SelectViewerLanguage(const QLocale& locale)
{
    OwnTexts().Clear();
    OwnCode().clear();
    // The language as a whole: French of Belgium or Canada reads the French file.
    const QString code = LanguageCode(LocaleIdOf(QLocale(locale.language())));
    // In the program's own language its texts already fit, and no separate file is read.
    if (code.isEmpty() || code.compare(g_sLang, Qt::CaseInsensitive) == 0)
        return;
    const QString path = QDir(g_sWorkingDir).filePath(QStringLiteral("Glimpser_%1.lng").arg(code));
    if (!QFileInfo(path).isFile())
        return;   // no file of the viewer's own for that language: the program's texts
    QStringList problems;
    const bool loaded = OwnTexts().Load(path, &problems);
    // As with the program's language file, faulty lines are named on standard error and left out.
    for (const QString& problem : problems)
        fprintf(stderr, "%s\n", qPrintable(problem));
    // The code is set only together with usable texts. A file with some faulty lines still counts
    // if it loaded and left any text; otherwise all is cleared, so that no partial load stays
    // behind.
    if (loaded && !OwnTexts().IsEmpty())
        OwnCode() = code.toUpper();
    else
        OwnTexts().Clear();
}

QString ViewerLanguageCode()
{
    return OwnCode();
}

QString ViewerString(UINT id)
{
    // The choice is made for each id: one missing in the viewer's file comes from the program's
    // texts.
    return OwnTexts().Contains(id) ? OwnTexts().String(id) : _str(id);
}

QString ViewerFormat(UINT id, int first, int second)
{
    return FillInserts(ViewerString(id), {QString::number(first), QString::number(second)});
}

const CLanguageFile& ViewerTexts(const QString& section)
{
    // The choice is made for a whole section, unlike ViewerString. One key in the viewer's file is
    // enough to take the section from there.
    return OwnTexts().Keys(section).isEmpty() ? CurrentLanguage() : OwnTexts();
}

QString ViewerText(const QString& section, const QString& key, const QString& fallback)
{
    const QString text = ViewerTexts(section).Text(section, key);
    // A key missing in the chosen file gives the fallback; the other language file is not asked.
    return text.isEmpty() ? fallback : text;
}

// --- status texts --------------------------------------------------------------------------------

QString TitleBeforeDot(const QString& title)
{
    // Cuts at the first dot, not the last: "4711.a.taf" gives "4711".
    const int dot = int(title.indexOf(u'.'));
    return dot >= 0 ? title.left(dot) : title;
}

QString JobPaneText()
{
    if (!g_pViewFile)
        return QStringLiteral("?");
    return ViewerString(59148) + TitleBeforeDot(g_pViewFile->GetFileTitle());
}

QString PlatePaneText()
{
    if (!g_pViewFile)
        return QStringLiteral("?");
    // The file's class picks the wording, one text for plates and one for parts; both receive the
    // number and the count.
    const bool plates = dynamic_cast<const kprint::CPlateFile*>(g_pViewFile.get()) != nullptr;
    return ViewerFormat(plates ? 59145 : 59146, g_nViewIndex, ViewCount());
}

QString MaterialPaneText()
{
    if (!g_pViewItem)
        return QStringLiteral("?");
    const kprint::XY size = g_pViewItem->GetSize();
    // Tenths are cut to whole millimetres, not rounded: 12349 shows as 1234.
    const int width = kprint::TruncInt(size.x) / 10, height = kprint::TruncInt(size.y) / 10;
    // The thickness has two decimals, so 8 gives "8.00". A plate of 30000 x 15000 units ends in
    // "3000 x 1500 mm".
    return QStringLiteral("%1 %2 mm %3 x %4 mm")
        .arg(MaterialName(g_pViewItem->m_nMaterial))
        .arg(double(g_pViewItem->m_fThickness), 4, 'f', 2)
        .arg(width)
        .arg(height);
}

} // namespace kview
