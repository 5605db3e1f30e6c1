// Program options: the table, reading with the radio rules and the first-run write-back.
#include "app/ProgramOptions.h"
#include "host/Globals.h"
#include "platform/Settings.h"

namespace {

// Holds the tables that tie profile ids to option globals, and copies values between the two.
// LoadProgramOptions walks both tables once to fill the globals and, on a first run, a second time
// to store what it found. Check options map one id to one bool; a radio group maps several ids to
// one int, the index of the member that is set.
const QString kOptionsSection = QStringLiteral("Program_Options");

} // namespace

const QVector<SCheckOption>& CheckOptions()
{
    static const QVector<SCheckOption> options = {
        { 127, &g_bSaveState, true },          { 128, &g_bShowToolbarTitles, false },
        { 228, &g_bUseSounds, true },          { 230, &g_bAllowDragDrop, false },
        { 285, &g_bMaximizeOnOpen, true },     { 10302, &g_bAllowShellOpen, true },
        { 10370, &g_bUseJobManager, true },    { 10545, &g_bCapitals, false },
        { 133, &g_bAutoPos, true },            { 134, &g_bAutoSize, false },
        { 136, &g_bAutoFrame, true },          { 10469, &g_bAutoBoden, false },
        { 224, &g_bOverwriteAll, false },      { 213, &g_bRowNumbers, true },
        { 10233, &g_bShowMnemonics, true },    { 10038, &g_bSkipAmount, true },
        { 10291, &g_bUseAutoComplete, true },  { 170, &g_bPrintRecalc, false },
        { 10032, &g_bDrawLabels, true },       { 10033, &g_bDrawLines, true },
        { 10043, &g_bDrawTexts, true },        { 10048, &g_bAllowMirror, true },
        { 10047, &g_bGenHoles, true },         { 10035, &g_bInfinitePlates, false },
        { 10472, &g_bOptimizePlates, false },  { 10477, &g_bPreNesting, false },
        { 10049, &g_bAllowNextThickness, false }, { 10328, &g_bShowNestingResult, true },
        { 10393, &g_bUseDefaultForCutouts, true },
    };
    return options;
}

const QVector<SRadioOption>& RadioOptions()
{
    // Each group has one default fewer than members, because the last member is what remains when
    // no other reads set. With nothing stored, the first group reads 139 as false and 142 as true,
    // which gives 1; the second reads two false and gives 2.
    static const QVector<SRadioOption> groups = {
        { &g_nConfirmDelete, { 139, 142, 138 }, { false, true } },
        { &g_nCheckEntries, { 143, 146, 148 }, { false, false } },
        { &g_nRotateParts, { 10044, 10046, 10045 }, { true, true } },
        { &g_nAutoSplit, { 10156, 10157, 10158, 10159 }, { true, true, true } },
    };
    return groups;
}

bool ReadProgramOption(int id, bool defaultValue)
{
    return GetProfileInt(kOptionsSection, QString::number(id), defaultValue ? 1 : 0) != 0;
}

void WriteProgramOption(int id, bool value)
{
    WriteProfileInt(kOptionsSection, QString::number(id), value ? 1 : 0);
}

void LoadProgramOptions()
{
    const bool forceBoden = GetMachineInt(QStringLiteral("Config"), QStringLiteral("Force AutoBoden"), 0) != 0;
    for (const SCheckOption& o : CheckOptions())
        *o.global = (o.global == &g_bAutoBoden && forceBoden) ? true : ReadProgramOption(o.id, o.defaultValue);
    for (const SRadioOption& g : RadioOptions()) {
        // The first member that reads set gives its value; none gives the last value.
        int value = int(g.members.size()) - 1;
        for (int i = 0; i < g.defaults.size(); ++i)
            if (ReadProgramOption(g.members[i], g.defaults[i])) {
                value = i;
                break;
            }
        *g.global = value;
    }

    // A missing marker reads as 1 and so counts as a first run.
    if (GetProfileInt(kOptionsSection, QStringLiteral("-1"), 1) == 0)
        return;
    WriteProfileInt(kOptionsSection, QStringLiteral("-1"), 0);
    // The values in effect are stored, so an AutoBoden forced by the machine setting is written as
    // 1 too.
    for (const SCheckOption& o : CheckOptions())
        WriteProgramOption(o.id, *o.global);
    for (const SRadioOption& g : RadioOptions()) {
        const int value = *g.global;
        if (value < 0 || value >= g.members.size())
            continue;
        // Exactly one member is stored as set. Value 1 of the first group writes 139 = 0, 142 = 1
        // and 138 = 0, which reads back as 1.
        for (int i = 0; i < g.members.size(); ++i)
            WriteProgramOption(g.members[i], i == value);
    }
}
