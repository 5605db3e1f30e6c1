/*
 * Nests sheet-metal part rows on stock plates by driving an engine behind INestEngine through a
 * fixed order of calls, one group of equal rows at a time. NestGroup runs six steps, from
 * StartNesting to EndNesting, and stops at the first that fails. The engine answers through static
 * callbacks that find their object in s_pCurrent; they run inside the engine's calls and fill
 * m_pResult, so both pointers are valid only while a group runs. Part indexes travel to the engine
 * as decimal text and are turned back into numbers in the callbacks. Optimizer data outlives the
 * single binding in a static buffer and a file.
 */
#include "NestBinding.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "catalog/Catalog.h"
#include "modules/print/CadFiles.h"
#include "modules/print/CadItems.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/SafeFile.h"
#include "platform/UserInterface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// The binding whose engine runs; the engine's callbacks are plain functions.
CNestBinding* s_pCurrent = nullptr;

constexpr double kPi = 3.14159265358979323846;

// Trial sets by name (compared without regard to case).
struct KTrialSet {
    const char* name;
    // Handed unchanged to NOptSelectTrialSet; StartNesting also tests for 90, which takes a start
    // height in addition.
    unsigned char id;
};
const KTrialSet kTrialSets[] = {
    {"Sequence optimization", 3}, {"Random trials", 4},        {"Multiple parts trial", 9},
    {"Pairing and clustering", 13}, {"Natural axis", 14},      {"Enhanced fitting", 15},
    {"New heuristics", 16},       {"XY fitting trial", 17},    {"Grid fit trial", 18},
    {"Nesting direction trial", 19}, {"Corner optimization", 20}, {"Backtracking trials", 90},
};

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

} // namespace

// Share of the used rectangle that the parts cover, in percent: 400000 mm² of parts on 1000 x 500
// mm used gives 80. A plate with no used extent gives 0 instead of a division by zero.
double KNestPlate::Utilization() const
{
    const double used = usedLength * usedWidth;
    return used > 0 ? partArea / used * 100.0 : 0.0;
}

const char* CNestBinding::StepName(Step step)
{
    switch (step) {
    case START_NESTING: return "StartNesting";
    case SET_CALLBACKS: return "SetCallBacks";
    case SET_PARAMETERS: return "SetParameters";
    case SET_PARTS: return "SetParts";
    case NEST_THE_ORDER: return "NestTheOrder";
    case END_NESTING: return "EndNesting";
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that checks enum switches can point at a step added without a name.
    return "";
}

CNestBinding::CNestBinding(const CTessellorSettings& settings, kprint::CPartFile& partFile, Clock clock)
    : m_Settings(settings), m_PartFile(partFile), m_Clock(std::move(clock))
{
}

// Covers a binding destroyed while an engine is still open, for instance when an exception left
// NestGroup early.
CNestBinding::~CNestBinding()
{
    CloseEngine();
}

// One buffer for all bindings. StartNesting fills it from the file, the two data callbacks read
// and replace it, and EndNesting writes it back and empties it.
std::vector<char>& CNestBinding::OptimizerData()
{
    static std::vector<char> data;
    return data;
}

QString CNestBinding::OptimizerDataPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Tessellor/opt.dat"));
}

// Builds the name under which a stock size is known to the engine and in the results: thickness
// 0.7, length 3000 and width 1500 give "<material> 0.70mm 3000X1500". The thickness has two
// decimals whatever the input.
QString CNestBinding::PlateName(int material, double thickness, int length, int width)
{
    return QStringLiteral("%1 %2mm %3X%4")
        .arg(ResolveID(QStringLiteral("Material"), material, QString()), QString::number(thickness, 'f', 2))
        .arg(length)
        .arg(width);
}

// ---------------------------------------------------------------------------------------------
// One group

bool CNestBinding::NestGroup(const std::vector<KNestRow>& rows, size_t& pos, const std::vector<KNestStock>& stock,
                             KNestGroupResult& result)
{
    // Nothing left to nest counts as success, and result is not touched.
    if (pos >= rows.size())
        return true;
    // The first row speaks for the whole group, since SetParts takes rows only as long as
    // SameGroup holds. PlateName and InquireSheet use both values later.
    m_nMaterial = rows[pos].materialId;
    m_dThickness = rows[pos].thickness;
    m_sEngineError.clear();
    m_Cache.clear();
    result = KNestGroupResult();
    // The callbacks append to the caller's result directly, so plates reported before a failure or
    // a stop stay in it.
    m_pResult = &result;
    // There is a single current binding, so a second NestGroup must not start while this one runs.
    s_pCurrent = this;

    struct KStep {
        Step step;
        std::function<bool()> run;
    };
    // The order is the engine's protocol and must not change. SetParts is the step that moves pos,
    // so a failure before it leaves pos on the group's first row.
    const KStep steps[] = {
        {START_NESTING, [this] { return StartNesting(); }},
        {SET_CALLBACKS, [this] { return SetCallBacks(); }},
        {SET_PARAMETERS, [this] { return SetParameters(); }},
        {SET_PARTS, [&] { return SetParts(rows, pos); }},
        {NEST_THE_ORDER, [&] { return NestTheOrder(stock); }},
        {END_NESTING, [this] { return EndNesting(); }},
    };
    bool ok = true;
    for (const KStep& s : steps) {
        if (!s.run()) {
            m_FailedStep = s.step;
            ok = false;
            break;
        }
    }
    // Runs before s_pCurrent is cleared, so an error the engine reports while closing still
    // reaches m_sEngineError. After a successful EndNesting it finds no engine left to close.
    CloseEngine();
    m_Cache.clear();
    m_pResult = nullptr;
    s_pCurrent = nullptr;
    result.optimizer = m_bOptimizer;
    // A stop by the user gives false too, although all steps may have succeeded; m_FailedStep is
    // not set in that case.
    return ok && !m_bStopped;
}

// Can be called at any time and repeatedly, as each part is skipped or does nothing when already
// released.
void CNestBinding::CloseEngine()
{
    EndGroupProgress();
    if (m_pEngine) {
        // A failed step leaves the engine open; it is closed when the group ends.
        m_pEngine->NCloseNestLib();
        m_pEngine.reset();
    }
    // Deletes the folder with its contents, so it comes after the engine that was given the folder
    // has been closed.
    m_pWorkDir.reset();
}

void CNestBinding::Progress(DWORD pos, const QString& text)
{
    if (m_pProgress)
        m_pProgress->Move(pos, text);
    else
        ShowProgress(pos, text);
}

void CNestBinding::EndGroupProgress()
{
    // From here on Progress writes to the host's own display, and the stop poll in OnProgress
    // looks at the Escape key.
    m_pProgress.reset();
}

// Creates the engine, opens it on a private folder and passes on the optimizer settings. With the
// optimizer switched off it ends after the opening.
bool CNestBinding::StartNesting()
{
    m_pEngine = knest::CreateEngine();
    if (!m_pEngine)
        return false;
    // The engine gets a folder of its own inside the configured one, removed when the group ends:
    // the clean flag can then never clear anything but that folder.
    QString folder = m_Settings.Text("init", "Temp Dir", g_sTempDir);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // QTemporaryDir creates only the last level of its path, so the configured folder has to exist
    // first.
    QDir().mkpath(folder);
    m_pWorkDir = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral("Tessellor-XXXXXX")));
    if (!m_pWorkDir->isValid()) {
        m_sEngineError = QStringLiteral("Can't create a working folder in %1").arg(QDir::toNativeSeparators(folder));
        // The library was not opened yet, so the engine is dropped here and CloseEngine will not
        // call NCloseNestLib on it.
        m_pEngine.reset();
        return false;
    }
    const int clean = m_Settings.Int("init", "Clean temp dir", 1);
    if (!m_pEngine->NOpenNestLib(Utf8(QDir::toNativeSeparators(m_pWorkDir->path())), clean, &CNestBinding::OnError)) {
        m_pEngine.reset();   // not open: nothing to close
        return false;
    }

    const int enable = m_Settings.Int("Optimizer", "Enable optimizer", 0);
    m_bOptimizer = enable != 0;
    // Cleared before the early return below; a value left from an earlier group would make
    // SetCallBacks register the data callbacks and EndNesting write the file.
    m_bProgressive = false;
    if (!m_bOptimizer)
        return true;
    knest::INestEngine& e = *m_pEngine;
    if (!e.NOpenOptimizer() || !e.NEnableOptimizer(enable))
        return false;
    // Zero means not configured: the call is left out and the engine keeps its own limit. The time
    // limit below works the same way.
    const int trials = m_Settings.Int("Optimizer", "Max trials", 0);
    if (trials != 0 && !e.NSetMaxTrials(trials))
        return false;
    const int seconds = m_Settings.Int("Optimizer", "Max time", 0);
    if (seconds != 0 && !e.NSetMaxTimeLimit(seconds))
        return false;
    if (!e.NSetMinImprovementUtil(m_Settings.Number("Optimizer", "Min improvement", 0)))
        return false;
    if (m_Settings.Int("Optimizer", "Nested length as criteria", 0) != 0) {
        // A positive number is passed as the user's own criterion with the flag 1; zero or less
        // switches the criterion on with the flag 0.
        const double criteria = m_Settings.Number("Optimizer", "User defined criteria", 0);
        if (!e.NOptSetNestedLenAsTrialSelectionCriteria(1, criteria > 0 ? 1 : 0, criteria))
            return false;
    }
    // The engine takes a character code, so only the first character counts: "X" and "XY" both
    // send 88.
    const QString lastDirection = m_Settings.Text("Optimizer", "Last sheet direction");
    if (!lastDirection.isEmpty() && !e.NSetLastSheetNestDirn(lastDirection.at(0).unicode()))
        return false;

    m_bProgressive = m_Settings.Int("Optimizer", "Progressive", 0) != 0;
    if (m_bProgressive) {
        if (!e.NSetProgressiveOptimizer())
            return false;
        std::vector<char>& data = OptimizerData();
        // Emptied before the file is tried, so a missing file leaves no data of an earlier group,
        // and OnReadOptData then has nothing to give.
        data.clear();
        QFile file(OptimizerDataPath());
        if (file.open(QIODevice::ReadOnly)) {
            // Reads no more than OptimizerDataMax, the same limit OnWriteOptData enforces.
            const QByteArray bytes = file.read(OptimizerDataMax);
            data.assign(bytes.begin(), bytes.end());
        }
        // The progressive optimizer ends the step here, so the trial sets below are selected only
        // without it.
        return true;
    }
    // The keys are the numbers "1" to "19". Gaps are allowed, sets are selected in key order, and
    // a name that is not in the table is passed over without an error.
    for (int i = 1; i <= 19; ++i) {
        const QString name = m_Settings.Text("Trials", QByteArray::number(i).constData()).trimmed();
        if (name.isEmpty())
            continue;
        for (const KTrialSet& set : kTrialSets) {
            if (name.compare(QLatin1String(set.name), Qt::CaseInsensitive) != 0)
                continue;
            if (!e.NOptSelectTrialSet(set.id))
                return false;
            // Only this set has a start height. It is sent right after the set is selected, and a
            // height of 0 leaves the call out.
            if (set.id == 90) {
                const double height = m_Settings.Number("Optimizer", "Backtrack start height", 20);
                if (height != 0 && !e.NOptSetTrialStartHeight(height))
                    return false;
            }
            break;
        }
    }
    return true;
}

// Registers static functions, as the engine takes plain function pointers; they reach the object
// through s_pCurrent. The first refused call ends the step, because || evaluates no further.
bool CNestBinding::SetCallBacks()
{
    knest::INestEngine& e = *m_pEngine;
    if (!e.NStartSettingCallBacks() || !e.NSetProgressFunctionCB(&CNestBinding::OnProgress)
        || !e.NSetNewPartGeomHandleCB(&CNestBinding::OnPartGeometry)
        || !e.NSetNewSheetGeomHandleCB(&CNestBinding::OnSheetGeometry)
        || !e.NSetNestedSheetResultCB(&CNestBinding::OnSheetResult)
        || !e.NSetNestedOrderResultCB(&CNestBinding::OnOrderResult))
        return false;
    // Without these two the engine has no access to the stored data, so they are registered only
    // when StartNesting loaded it and EndNesting will save it.
    if (m_bProgressive
        && (!e.NSetReadOptDataCB(&CNestBinding::OnReadOptData) || !e.NSetWriteOptDataCB(&CNestBinding::OnWriteOptData)))
        return false;
    return e.NEndSettingCallBacks() != 0;
}

bool CNestBinding::SetParameters()
{
    knest::INestEngine& e = *m_pEngine;
    const CTessellorSettings& s = m_Settings;
    // One setting serves as switch and value: 0 or less turns the flat end fit off.
    const double flatEnd = s.Number("Parameters", "Flat end fit", 0.0);
    if (!e.NStartSetParams() || !e.NSetResolution(s.Number("Parameters", "Resolution", 1.0))
        || !e.NSetCutterDiameter(s.Number("Parameters", "Cutter diameter", 1.0))
        || !e.NSetClearance(s.Number("Parameters", "Clearance", s.m_Host.HalfGap()))
        || !e.NSetConnectingDistance(s.Number("Parameters", "Connecting distance", 3.0))
        || !e.NSetFlatEndParams(flatEnd > 0 ? 1 : 0, flatEnd)
        || !e.NSetPartSeqMethod(s.Int("Parameters", "Sequence method", 1))
        || !e.NSetFitPartInPart(s.Int("Parameters", "Nest part in part", 1), s.Int("Parameters", "Prefer hole fitting", 1)))
        return false;
    e.NSetPartDistType(s.Int("Parameters", "Part dist type", 0));   // its answer is not used
    // The precheck setting says whether to check, while the engine asks whether to disable it,
    // hence the reversal: setting 1 sends 0, setting 0 sends 1.
    return e.NSetApplyBestNestingDirection(s.Int("Parameters", "Best nesting dir", 0))
           && e.NSetEnableTurboMode(s.Int("Parameters", "Turbo mode", 0))
           && e.NSetDisablePartOrientationPreCheck(s.Int("Parameters", "Orientation precheck", 1) == 0 ? 1 : 0)
           && e.NSetNestPartsAlongSheetWidth(s.Int("Parameters", "Neset along sheet width", 0)) && e.NEndSetParam();
}

// Values are settled in layers, and a later one wins: the section's defaults, the letters of the
// row's NestParam from left to right, the contour rule, and last the forced priority and step
// angle.
KNestPartInfo CNestBinding::PartInfo(const KNestRow& row, int quantity, const CTessellorSettings& s)
{
    const QStringList steps = s.List("Parts", "Default step angle");
    const QStringList rectSteps = s.List("Parts", "Rectangular step angle");
    const double smallSize = s.Number("Parts", "Small part size", 350);
    const double forcedStep = s.Number("Parts", "Forced step angle", 0);
    const int defaultPriority = s.Int("Parts", "Default priority", 5);
    const int rectPriority = s.Int("Parts", "Rectangular priority", defaultPriority);
    const int forcedPriority = s.Int("Parts", "Forced priority", defaultPriority);

    // A part is small only when both sides are under the limit: with 350, a part of 300 x 340 is
    // small and one of 300 x 400 is not. Small parts use the first entry of the step angle lists,
    // others the second.
    const bool small = row.length < smallSize && row.width < smallSize;
    const int which = small ? 0 : 1;
    KNestPartInfo info;
    info.quantity = quantity;
    info.stepAngle = NumberValue(steps.value(which));
    info.rectangular = s.Int("Parts", "Rectangular", 0) != 0;
    info.priority = defaultPriority;
    info.fitType = s.Int("Parts", "Fit type", 1);

    // Letters of NestParam: c contour, r rectangular, p/s/t followed by a number (priority, step
    // angle, fit type); the character after a number is passed over.
    const QString text = row.nestParam.toLower();
    const int n = int(text.size());
    for (int i = 0; i < n;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('c')) {
            info.contour = true;
            ++i;
        } else if (c == QLatin1Char('r')) {
            info.rectangular = true;
            // The letter also replaces a step angle read before it: "s90,r" ends with the
            // rectangular list's angle, while "r,s90" ends with 90.
            info.stepAngle = NumberValue(rectSteps.value(which));
            info.priority = rectPriority;
            ++i;
        } else if (c == QLatin1Char('p') || c == QLatin1Char('s') || c == QLatin1Char('t')) {
            int j = i + 1;
            long long value = 0;
            while (j < n && text.at(j) >= QLatin1Char('0') && text.at(j) <= QLatin1Char('9')) {
                // Capped after every digit, so a long run of digits can overflow neither the long
                // long nor the later conversion to int. A letter with no digits behind it counts
                // as 0.
                value = std::min<long long>(value * 10 + (text.at(j).unicode() - '0'), INT_MAX);
                ++j;
            }
            if (c == QLatin1Char('p'))
                info.priority = int(value);
            else if (c == QLatin1Char('s'))
                info.stepAngle = double(value);
            else
                info.fitType = int(value);
            // In "p7,s90" the number ends at index 2, reading goes on at index 3 and finds the s.
            // Without a separator, as in "p7s90", the s itself would be passed over.
            i = j + 1;
        } else {
            ++i;
        }
    }
    // A contour part is never rectangular, whether that came from the setting or the letter r, and
    // wherever the c stands. Step angle and priority set by r remain.
    if (info.contour)
        info.rectangular = false;
    if (forcedPriority != 0)
        info.priority = forcedPriority;
    // Zero lets the angle found so far stand.
    if (forcedStep != 0)
        info.stepAngle = forcedStep;
    return info;
}

// Hands the group's part types to the engine and leaves pos on the first row behind the group.
// Rows of one group, and within it rows of one part index, have to be adjacent: a part index that
// returns later would be added as a second type.
bool CNestBinding::SetParts(const std::vector<KNestRow>& rows, size_t& pos)
{
    knest::INestEngine& e = *m_pEngine;
    if (!e.NStartNewPartList())
        return false;
    const KNestRow first = rows[pos];
    while (pos < rows.size() && CNestedParts::SameGroup(first, rows[pos])) {
        // One part type per part index: its rows' pieces summed.
        const KNestRow& row = rows[pos];
        // Two adjacent rows of the same part with 2 and 3 pieces become one type with quantity 5.
        // Length, width and NestParam come from the first of them.
        int quantity = 0;
        size_t last = pos;
        while (last < rows.size() && CNestedParts::SameGroup(first, rows[last]) && rows[last].idxBrn == row.idxBrn)
            quantity += rows[last++].pieces;
        const KNestPartInfo info = PartInfo(row, quantity, m_Settings);
        // The id is the part index as text; OnPartGeometry and InquireSheet turn it back into the
        // number, so its form must stay a plain integer.
        const int result = e.NAddPartInfo(std::to_string(row.idxBrn), quantity, quantity, info.rectangular ? 1 : 0,
                                          double(row.length), double(row.width), info.stepAngle, 78, info.priority,
                                          info.fitType, 0, 0);
        m_nProgressTotal += quantity;
        // Moved on before the result is tested, so a refused type is already behind pos when the
        // rest of the group is skipped.
        pos = last;
        if (result != 1) {
            // Skip the rest of the group, so the driver goes on behind it.
            while (pos < rows.size() && CNestedParts::SameGroup(first, rows[pos]))
                ++pos;
            return false;
        }
    }
    return e.NEndNewPartList() != 0;
}

// Describes the stock, then starts the nesting. The engine calls back for geometry, progress and
// results from inside NNestOrder, so the result's plates are filled when that call returns.
bool CNestBinding::NestTheOrder(const std::vector<KNestStock>& stock)
{
    knest::INestEngine& e = *m_pEngine;
    const int corner = m_Settings.Int("Sheets", "Starting corner", 1);
    const double collar = m_Settings.Number("Sheets", "Collar size", 0);
    const QString direction = m_Settings.Text("Sheets", "Nesting direction", QStringLiteral("X"));
    const int preferLocal = m_Settings.Int("Sheets", "Prefer local area", 0);
    if (!e.NStartNestOrder())
        return false;
    m_nOptimizerTrials = 0;
    m_nSheets = 0;
    // The progress window of the module's run when one is open, else one of the group's own.
    m_pProgress = std::make_unique<CRunProgress>(10119);
    m_pProgress->Start(_str(60830), DWORD(m_nProgressTotal));

    const CNestingSettings& host = m_Settings.m_Host;
    // Each stock size becomes one sheet entry with its amount. The margins are passed beside the
    // full length and width, not deducted from them here.
    for (const KNestStock& plate : stock) {
        const std::string name = Utf8(PlateName(m_nMaterial, m_dThickness, plate.length, plate.width));
        if (e.NAddSheetInfo(name, plate.amount, 1, 1, plate.length, plate.width, 1, host.LeftMargin(),
                            host.BottomMargin(), plate.length, plate.width, corner,
                            direction.isEmpty() ? 0 : direction.at(0).unicode(), 78, 0, collar, 0, 0)
            != 1)
            return false;
        if (preferLocal != 0 && !e.NSetPreferLocalAreaToCollarWidth(name, 1))
            return false;
    }
    const int corners = m_Settings.Int("Sheets", "Apply multiple corners", 0);
    if (corners != 0 && !e.NSetSheetApplyMultipleCorners("S1", corners))
        return false;
    // The clock is read just around the nesting call, so the time includes the callbacks but not
    // the setup.
    const qint64 start = m_Clock();
    if (!e.NNestOrder())
        return false;
    m_pResult->seconds = m_Clock() - start;
    return true;
}

// Regular end of a group. A failing NCloseOptimizer is only remembered, so the data is still saved
// and the library still closed.
bool CNestBinding::EndNesting()
{
    knest::INestEngine& e = *m_pEngine;
    EndGroupProgress();
    bool ok = true;
    if (m_bOptimizer && !e.NCloseOptimizer())
        ok = false;
    if (m_bProgressive) {
        // Saved before NCloseNestLib, so the engine must have handed over its data by the time
        // NCloseOptimizer returns. If it handed over none, the bytes loaded by StartNesting are
        // written again.
        std::vector<char>& data = OptimizerData();
        const QString path = OptimizerDataPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString error;   // a file that cannot be written is skipped
        CSafeFile::WriteWhole(path, QByteArray(data.data(), qsizetype(data.size())), error);
        data.clear();
    }
    const int closed = e.NCloseNestLib();
    m_pEngine.reset();
    m_pWorkDir.reset();
    return ok && closed != 0;
}

// ---------------------------------------------------------------------------------------------
// Part geometry

CNestBinding::KGeometryOptions CNestBinding::GeometryOptions(const CTessellorSettings& s)
{
    KGeometryOptions o;
    o.profiles = s.Int("Parts", "Use profiles", 0) != 0;
    o.autoArrange = s.Int("Parts", "Auto arrange profiles", 0) != 0;
    o.lastContourOnly = s.Int("Parts", "Last contour only", 0) != 0;
    o.closeContours = s.Int("Parts", "Close contours", 0) != 0;
    // A radius in millimetres, compared in SendGeometry with each circle on its own.
    o.skipHoles = s.Number("Parts", "Skip holes", 0);
    return o;
}

// Describes one part to the engine in millimetres, either as profiles of chained items or as loose
// primitives. A part without items produces only the opening and closing calls.
void CNestBinding::SendGeometry(knest::INestEngine& e, const kprint::CPart& part, const KGeometryOptions& o)
{
    const auto& items = part.Items();
    const int count = int(items.size());
    // Items on layer 1 are cut; items on other layers send nothing but separate one contour from
    // the next.
    auto cutting = [&](int i) { return items[size_t(i)]->m_nLayer == 1; };
    // The last contour: the first item of the last run of cutting items with a non-cutting item
    // before it; without one, the last item of the list.
    int lastStart = -1;
    // With the layers 1, 1, 2, 1, 1 the last run starts at index 3.
    for (int i = 1; i < count; ++i)
        if (cutting(i) && !cutting(i - 1))
            lastStart = i;
    const bool noLastRun = lastStart < 0;
    if (noLastRun)
        lastStart = count - 1;

    e.NDwgGeomStart();
    if (o.profiles)
        e.NDwgProfsStart(o.autoArrange ? 1 : 0);
    else
        e.NDwgPrimsStart();

    const double k = 0.1;   // items hold tenths of a millimetre
    kprint::XY running(0, 0), contourStart;
    // While open is set, a profile has been started and not ended. running is the point reached so
    // far, and contourStart is where the profile began.
    bool open = false, inLast = false;
    auto closeContour = [&] {
        const double gap = std::hypot(running.x - contourStart.x, running.y - contourStart.y);
        // Only a gap of more than 10 mm gets a closing line, and only when the option is set; a
        // smaller one is left as it is.
        if (o.closeContours && gap > 10.0)
            e.NDwgAddLine(running.x, running.y, contourStart.x, contourStart.y);
        e.NDwgClosedProfEnd();
        open = false;
    };
    // With only the last contour wanted, the loop starts at the last run; if there is no such run
    // it starts behind the last item and sends nothing.
    const int first = o.lastContourOnly ? (noLastRun ? count : lastStart) : 0;
    for (int i = first; i < count; ++i) {
        if (i == lastStart)
            inLast = true;
        const kprint::CCadItem* item = items[size_t(i)].get();
        const kprint::XY start(item->m_Start.x * k, item->m_Start.y * k);
        const kprint::XY end(item->m_End.x * k, item->m_End.y * k);
        if (!cutting(i)) {
            if (o.profiles && open)
                closeContour();
            continue;
        }
        if (o.profiles && !open) {
            // Kind -1 goes with automatic arrangement; otherwise 1 marks the last contour and 0
            // the ones before it.
            e.NDwgClosedProfStart(o.autoArrange ? -1 : (inLast ? 1 : 0));
            open = true;
            contourStart = running = start;
        }
        // Loose items each start at their own start point, so no line joins a hole to the outline.
        if (!o.profiles)
            running = start;
        if (const auto* arc = dynamic_cast<const kprint::CCadArc*>(item)) {
            // The arc starts at running, which in a profile is the end of the item before, so
            // chained items join without a gap. The sweep is held in radians and sent in degrees:
            // pi/2 becomes 90.
            e.NDwgAddArc(arc->m_Centre.x * k, arc->m_Centre.y * k, running.x, running.y, arc->m_dSweep * 180.0 / kPi);
        } else if (const auto* circle = dynamic_cast<const kprint::CCadCircle*>(item)) {
            // With a limit of 5, a radius of 40 tenths (4 mm) is left out and one of 60 tenths (6
            // mm) is sent. The limit applies to every circle, not just to inner ones.
            if (circle->m_dRadius * k > o.skipHoles)
                e.NDwgAddCircle(start.x, start.y, circle->m_dRadius * k);
        } else if (dynamic_cast<const kprint::CCadLine*>(item)) {
            e.NDwgAddLine(running.x, running.y, end.x, end.y);
        }
        running = end;
    }
    if (o.profiles) {
        // A contour that reaches the end of the list has no non-cutting item behind it to close it
        // in the loop.
        if (open)
            closeContour();
        e.NDwgProfsEnd();
    } else {
        e.NDwgPrimsEnd();
    }
    e.NDwgGeomEnd();
}

// ---------------------------------------------------------------------------------------------
// Callbacks

int CNestBinding::OnError(int number, int type, int whom, const char* message)
{
    // Keeps the latest message only, and a mere warning such as NEST_ERR_HULL replaces an earlier
    // text as well.
    if (s_pCurrent)
        s_pCurrent->m_sEngineError = QStringLiteral("ERROR: No: %1, Type: %2, whomToInform: %3, Msg: %4")
                                         .arg(number)
                                         .arg(type)
                                         .arg(whom)
                                         .arg(QString::fromUtf8(message ? message : ""));
    return 1;
}

// Called by the engine at its stages. Depending on the kind it keeps the display alive, shows the
// state, or passes a stop request on.
int CNestBinding::OnProgress(int kind)
{
    CNestBinding* b = s_pCurrent;
    if (!b || !b->m_pEngine)
        return 1;
    knest::INestEngine& e = *b->m_pEngine;
    switch (kind) {
    case knest::NEST_PROGRESS_IDLE:
        // The first idle call pumps, then every sixth.
        if (--b->m_nPumpCountdown < 0) {
            AppDoEvents();
            b->m_nPumpCountdown = 5;
        }
        break;
    case knest::NEST_PROGRESS_SHEET: {
        int types = 0;
        std::string name;
        double nestedLength = 0, nestedWidth = 0;
        e.NInqNestedSheet(&name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &types, nullptr, nullptr,
                          &nestedLength, &nestedWidth);
        // Counts the plates of the running trial, since the start of a trial sets it back to 0.
        ++b->m_nSheets;
        b->Progress(DWORD(b->m_nSheets), b->m_sPrefix
                                             + FormatStr(60832, QString::fromUtf8(name.c_str()),
                                                         QString::number(nestedLength, 'f', 0),
                                                         QString::number(nestedWidth, 'f', 0), types));
        break;
    }
    case knest::NEST_PROGRESS_ANALYSED: {
        std::string part;
        int value = 0;
        e.NInqPartOrientationAnalysed(&part, &value);
        b->Progress(DWORD(b->m_nSheets), FormatStr(60831, QString::fromUtf8(part.c_str())));
        break;
    }
    case knest::NEST_PROGRESS_POLL:
        if (b->m_pProgress ? b->m_pProgress->StopRequested() : GetUI()->EscapePressed()) {
            // Besides stopping the engine, the flag makes OnOrderResult skip the totals and
            // NestGroup return false.
            b->m_bStopped = true;
            e.NSetStopNesting(1);
        }
        break;
    case knest::NEST_PROGRESS_TRIAL_START:
        b->m_nSheets = 0;
        break;
    case knest::NEST_PROGRESS_TRIAL_END: {
        double util = 0, improvement = 0;
        int trials = 0;
        e.NInqBestUtil(&util);
        e.NInqBestImpOverDefault(&improvement);
        e.NInqTotAvailableTrials(-1, &trials);
        ++b->m_nOptimizerTrials;
        // Put in front of the plate messages that follow, for example "Opt. 3 von 40 [+1.5%] - ".
        // Only the low 16 bits of the number of trials are shown.
        b->m_sPrefix = QStringLiteral("Opt. %1 von %2 [+%3%] - ")
                           .arg(b->m_nOptimizerTrials)
                           .arg(trials & 0xFFFF)
                           .arg(QString::number(improvement, 'f', 1));
        break;
    }
    case knest::NEST_PROGRESS_TRIALS_DONE: {
        int cause = 0;
        e.NInqOptBreakCause(&cause);
        static const char* const texts[] = {"Alle Versuche beendet.", "Max. Zeit überschritten!", "Ziel Verbesserung!",
                                            "Abbruch!"};
        // The cause is the index into the texts, so their order must match its values 0 to 3; any
        // other cause clears the prefix.
        b->m_sPrefix = cause >= 0 && cause <= 3 ? QString::fromUtf8(texts[cause]) : QString();
        break;
    }
    default:
        break;
    }
    return 1;
}

int CNestBinding::OnPartGeometry(const char* partId)
{
    CNestBinding* b = s_pCurrent;
    if (!b || !b->m_pEngine)
        return 1;
    const int index = IntValue(QString::fromUtf8(partId ? partId : ""));
    // Read from the part file once per group, however often the engine asks.
    auto it = b->m_Cache.find(index);
    if (it == b->m_Cache.end()) {
        auto part = std::make_unique<kprint::CPart>();
        b->m_PartFile.Load(part.get(), index, false);   // a part the file does not hold stays empty
        // An empty part is kept as well, so an index missing from the part file is not looked up
        // again within the group.
        it = b->m_Cache.emplace(index, std::move(part)).first;
    }
    SendGeometry(*b->m_pEngine, *it->second, GeometryOptions(b->m_Settings));
    return 1;
}

int CNestBinding::OnSheetGeometry()
{
    return 1;   // plates are rectangles: no geometry
}

// Reads the plate the engine is reporting at the moment, so it gives a useful answer only while
// such a report runs.
KNestPlate CNestBinding::InquireSheet(double* halfClearanceOut)
{
    knest::INestEngine& e = *m_pEngine;
    KNestPlate plate;
    std::string name;
    int types = 0;
    double halfClearance = 0, nestedLength = 0, nestedWidth = 0;
    e.NInqNestedSheet(&name, nullptr, nullptr, &plate.length, &plate.width, &halfClearance, nullptr, &types,
                      &plate.partArea, nullptr, &nestedLength, &nestedWidth);
    if (halfClearanceOut)
        *halfClearanceOut = halfClearance;
    plate.name = QString::fromUtf8(name.c_str());
    plate.material = m_nMaterial;
    plate.thickness = m_dThickness;
    // The cut-off line keeps the clearance from the parts; a remnant below the limit stays on
    // the plate.
    plate.usedLength = nestedLength + 2 * halfClearance;
    plate.usedWidth = nestedWidth + 2 * halfClearance;
    // With a nested length of 2400 and a half clearance of 5 the used length is 2410. On a plate
    // of 2500 the remnant is 90: a limit of 100 makes the whole 2500 used, a limit of 50 leaves
    // 2410.
    if (plate.length - plate.usedLength < m_Settings.m_Host.RightWaste())
        plate.usedLength = plate.length;
    if (plate.width - plate.usedWidth < m_Settings.m_Host.TopWaste())
        plate.usedWidth = plate.width;
    // The engine numbers types and pieces from 1, not from 0.
    for (int i = 1; i <= types; ++i) {
        std::string id;
        int count = 0;
        e.NInqNestedPartType(i, &id, &count);
        const int part = IntValue(QString::fromUtf8(id.c_str()));
        for (int j = 1; j <= count; ++j) {
            KNestPlacement p;
            p.part = part;
            e.NInqNestedInstance(i, j, nullptr, nullptr, nullptr, nullptr, &p.x, &p.y, nullptr, nullptr, &p.rotation);
            plate.placements.push_back(p);
        }
    }
    return plate;
}

int CNestBinding::OnSheetResult(int plates)
{
    // A call with no group running or with no plates is answered without touching the result.
    CNestBinding* b = s_pCurrent;
    if (!b || !b->m_pEngine || !b->m_pResult || plates <= 0)
        return 1;
    // One plate per repetition, each with the same layout.
    for (int i = 0; i < plates; ++i)
        b->m_pResult->plates.push_back(b->InquireSheet());
    return 1;
}

// Takes the totals once the nesting is reported complete. After a stop they keep the values
// NestGroup set at the start.
int CNestBinding::OnOrderResult(int, int)
{
    CNestBinding* b = s_pCurrent;
    if (!b || !b->m_pEngine || !b->m_pResult || b->m_bStopped)
        return 0;
    knest::INestEngine& e = *b->m_pEngine;
    std::string id;
    int nested = 0, parts = 0;
    // Guarded: an engine that never says "no more" must not hold the module here for ever.
    for (int guard = 0; guard < 1000000 && e.NInqPartNested(&id, &nested) == 1; ++guard)
        parts += nested;
    // The sum over all part types of the pieces placed, which the caller can compare with the
    // quantity ordered.
    b->m_pResult->nestedParts = parts;
    if (b->m_bOptimizer) {
        e.NInqBestImpOverDefault(&b->m_pResult->improvement);
        e.NInqOptBreakCause(&b->m_pResult->breakCause);
    }
    return 0;
}

int CNestBinding::OnReadOptData(void* data, int length)
{
    const std::vector<char>& stored = OptimizerData();
    if (!data || length <= 0 || stored.empty())
        return 0;
    // The stored bytes, at most the length asked; the rest of the engine's buffer zeroed.
    const size_t n = std::min(stored.size(), size_t(length));
    // With 100 bytes stored and 256 asked for, 100 are copied and the other 156 are set to zero; a
    // shorter request gets only the beginning of the data.
    std::memcpy(data, stored.data(), n);
    std::memset(static_cast<char*>(data) + n, 0, size_t(length) - n);
    return 0;
}

int CNestBinding::OnWriteOptData(const void* data, int length)
{
    // Refused data leaves the buffer as it was. The limit equals the one used for reading the
    // file, so whatever is accepted here can be loaded whole by the next group.
    if (length < 0 || length > OptimizerDataMax || (!data && length > 0)) {
        if (s_pCurrent)
            s_pCurrent->m_sEngineError = QStringLiteral("ERROR: optimizer data too long");
        return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    // The bytes are copied, so the engine may release its buffer after the call. A length of 0
    // empties the store.
    OptimizerData().assign(bytes, bytes + length);
    return 0;
}
