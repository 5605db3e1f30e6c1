// The viewer's module-wide state: the open cutting file and the plate or part it shows, the
// material names the host hands over, the settings of the viewer's own profile, and what the
// status panes say about them. Headless: the window only shows this state.
#pragma once
#include "modules/print/CadFiles.h"
#include "platform/Language.h"

#include <QLocale>
#include <QString>
#include <memory>

namespace kview {

// The viewer's own profile beside the user settings ("<config>/Orvik/Glimpser.ini").
extern const char* const kProfileName;

// The settings of sections "Options" and "Colors". "Tools Only", the move, torch, pen and plate
// colours and the snap zone are the drawing state of kprint (the items read them there).
struct CViewerSettings {
    bool bShowGrid = true;
    int nTickX = 2500;             // grid steps, 0.1 mm
    int nTickY = 2500;
    COLORREF clrGrid = 55295;      // RGB(255, 215, 0)
    COLORREF clrBackground = 1973877;   // RGB(117, 30, 30)
    COLORREF clrHaircross = 65535;      // RGB(255, 255, 0)

    // Every setting to its default, the drawing state of kprint included.
    void Defaults();
    // Every key of the profile, the value in force as the default of a missing one.
    void Load();
    void Save() const;
};

extern CViewerSettings g_Settings;

// The open file (a part library or a plate file), the item shown and its number (from 1; -1
// before the first file).
extern std::unique_ptr<kprint::CCadFile> g_pViewFile;
extern std::unique_ptr<kprint::CCadThing> g_pViewItem;
extern int g_nViewIndex;

// The reader's messages as boxes (exclamation icon), and the wait cursor.
class CViewerReport : public kprint::CMessageBoxReport {
public:
    void Message(const QString& text) override;
};
CViewerReport& ViewerReport();

// Material names by id 0 to 19, "?" until the host names them.
const int kMaterials = 20;
void ResetMaterialNames();
// Ids outside 0 to 19 are ignored.
void SetMaterialName(int id, const QString& name);
QString MaterialName(int id);

// The file a path stands for: the file itself found case-blind in its folder; a plate file whose part library (same base, ".BRN", found
// case-blind beside it) is missing is looked for as the moved run's ".T01" (found case-blind;
// the path's case kept, only the extension replaced). Any other path stays.
QString ViewerFileFor(const QString& path);

// Opens the file a path stands for and reads its first plate or part. An unsupported kind says
// "File type not supported!", a file that cannot be opened says 60640; either leaves no file and
// no item. The state changes only after the messages: a message that throws leaves it as it was.
enum OPEN_RESULT { OPEN_UNSUPPORTED = -1, OPEN_FAILED = 0, OPEN_DONE = 1 };
OPEN_RESULT OpenViewerFile(const QString& path);
// Closes and forgets the open file and the item.
void CloseViewerFile();
// Closes and forgets the open file; the item stays shown, without a file behind it.
void ReleaseViewerFile();
// When a file is open: the item becomes plate or part n (1 to the count).
bool ShowNumber(int n);
// The file's plate or part count; 0 without a file.
int ViewCount();
bool CanShowNext();
bool CanShowPrevious();   // also the state of "first plate"

// The viewer's texts. It speaks the program's language; under a locale of a language the program
// runs not in but the viewer has a file of its own for (Glimpser_<code>.lng in the working folder,
// French: Glimpser_FRA.lng), it speaks that language, and a text its file lacks is the program's.
// Chosen as the module starts, before its window is made.
void SelectViewerLanguage(const QLocale& locale);
// The language of the viewer's own file; "" while it speaks the program's.
QString ViewerLanguageCode();
// A string of the viewer's language; FormatStr's inserts for the two numbers of 59145 and 59146.
QString ViewerString(UINT id);
QString ViewerFormat(UINT id, int first, int second);
// The file that holds a section of the viewer's language ("Menu 1001", "Accelerators 1001",
// "Prompts 1001"), and a text of a section ("Dialog 1008"), fallback when it has none.
const CLanguageFile& ViewerTexts(const QString& section);
QString ViewerText(const QString& section, const QString& key, const QString& fallback = QString());

// The status panes: 0 "Job No. <title up to its first '.'>", 1 "Plate i of n ", 2 the item's
// material, thickness and size; "?" where there is nothing to say.
QString JobPaneText();
QString PlatePaneText();
QString MaterialPaneText();

// A file title up to its first '.'.
QString TitleBeforeDot(const QString& title);

} // namespace kview
