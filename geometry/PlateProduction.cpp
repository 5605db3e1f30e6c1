// Nesting groups, their stock, nesting under the progress display and writing the plates.
#include "geometry/PlateProduction.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "host/ProgressDlg.h"
#include "catalog/Catalog.h"
#include "geometry/DuctFactory.h"
#include "geometry/Shape.h"
#include "jobs/ProductionSets.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include <cmath>

namespace {

// Thicknesses no further apart than this count as the same sheet, so 1.00 and 1.04 share a group.
// It also serves as the lower limit for a usable thickness.
constexpr double kSameThickness = 0.05;

QString MaterialName(int materialId)
{
    return ResolveID(QStringLiteral("materialarten"), materialId);
}

double Distance(const PLACEMENT& a, const PLACEMENT& b)
{
    return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

// From the plate origin to the first placement and on to the second-last one.
double PathLength(const QVector<PLACEMENT>& p)
{
    // A single placement has no way to measure, so a plate with one part adds nothing to the path
    // totals.
    if (p.size() < 2)
        return 0;
    double length = std::hypot(double(p[0].x), double(p[0].y));
    for (int i = 1; i < p.size() - 1; ++i)
        length += Distance(p[i - 1], p[i]);
    return length;
}

} // namespace

CPlateProduction::CPlateProduction() = default;

CPlateProduction::~CPlateProduction() = default;

// The plate file is left alone here. Bookmark and last group hold raw pointers into m_Groups, so
// they are dropped together with the groups. The settings read at the end go into each nester
// created afterwards.
void CPlateProduction::Reset()
{
    m_Groups.clear();
    m_Given.clear();
    m_nParts = 0;
    m_nBookmark = -1;
    m_Bookmark = KMark();
    m_pLastGroup = nullptr;
    m_Settings = CNestingSettings::Read();
}

bool CPlateProduction::Open(const QString& path)
{
    return m_PlateFile.Open(path);
}

// The groups go first, so they are already gone if closing the file throws. The part counter stays
// until Reset.
void CPlateProduction::Close()
{
    m_Groups.clear();
    m_Given.clear();
    m_pLastGroup = nullptr;
    m_PlateFile.Close();
}

void CPlateProduction::Discard()
{
    m_Groups.clear();
    m_Given.clear();
    m_pLastGroup = nullptr;
    m_PlateFile.Discard();
}

const CRectNester* CPlateProduction::GetGroup(int index) const
{
    return index >= 0 && index < int(m_Groups.size()) ? m_Groups[size_t(index)].get() : nullptr;
}

// Replaces the nester's stock but not its parts. The old stock is cleared only after the query, so
// it survives when SelectPlates throws.
bool CPlateProduction::ReadStock(CRectNester& nester)
{
    CPlatesSet stock;
    stock.SelectPlates(nester.GetMaterial(), nester.GetThickness(), false);
    nester.ClearStock();
    // Taken before the loop, because the loop runs the set to its end and IsEOF would then be true
    // in either case.
    const bool any = !stock.IsEOF();
    for (; !stock.IsEOF(); stock.MoveNext())
        nester.AddStock(stock.m_Length, stock.m_Width, g_bInfinitePlates ? 9999 : stock.m_Amount);
    return any;
}

bool CPlateProduction::LoadStock(CRectNester& nester)
{
    try {
        return ReadStock(nester);
    } catch (const CDbException&) {
        return false;
    }
}

// Returns the group for the material and thickness, creating it on first use. A new group enters
// the list only once its stock has loaded; otherwise the nester is destroyed and null returned.
// Since the list holds owning pointers, a group's address stays the same when others are inserted,
// which marks and m_pLastGroup rely on.
CRectNester* CPlateProduction::FindGroup(int materialId, double thickness)
{
    // A thickness of 0 would select the stock of every thickness.
    if (thickness <= kSameThickness)
        return nullptr;
    for (const auto& group : m_Groups)
        if (group->GetMaterial() == materialId && std::abs(group->GetThickness() - thickness) <= kSameThickness)
            return group.get();
    auto nester = std::make_unique<CRectNester>(materialId, thickness, m_Settings);
    if (!LoadStock(*nester))
        return nullptr;
    // The groups of one material stay in ascending thickness.
    auto at = m_Groups.end();
    // With groups of 0.8 and 1.5 in the material, a new 1.0 goes before the 1.5. Without a thicker
    // one it goes to the end of the list. Nest depends on this order to hand leftovers on to a
    // group it has yet to nest.
    for (auto it = m_Groups.begin(); it != m_Groups.end(); ++it)
        if ((*it)->GetMaterial() == materialId && (*it)->GetThickness() > thickness + kSameThickness) {
            at = it;
            break;
        }
    return m_Groups.insert(at, std::move(nester))->get();
}

// Copies are added one by one, and those added before a refusal stay in the group and the counter:
// with room for 3 of 5, three remain and PART_GROUP_FULL is returned. A caller wanting all or
// nothing takes a Mark first and calls RewindTo.
CPlateProduction::AddResult CPlateProduction::AddPart(int piece, const CShape& shape, int count, int partNumber)
{
    const int material = shape.m_nMaterial;
    const double thickness = shape.m_dThickness;
    // Cleared first so that LastGroup gives null, not the group of an earlier part, when no group
    // is found. The kept copies no longer match once parts are added, so they go too.
    m_pLastGroup = nullptr;
    m_Given.clear();
    CRectNester* group = FindGroup(material, thickness);
    if (!group) {
        CCatalog& catalog = GetCatalog();
        const double next = catalog.GetNextLargerThickness(material, thickness);
        // Declining the thicker plates ends here without message 10116; that one is for when no
        // thicker thickness exists or its group cannot be made either.
        if (next > 0 && !catalog.ConfirmNextThickness(material, thickness, next, false))
            return PART_NO_GROUP;
        if (next > 0)
            group = FindGroup(material, next);
        if (!group) {
            Ask(FormatStr(10116, MaterialName(material), NumberToText(thickness, 2)), 1085, MB_ICONERROR);
            return PART_NO_GROUP;
        }
    }
    m_pLastGroup = group;
    const XY size = shape.GetPartSize(piece);
    // The nester works in whole units of ten, and the cast drops the rest: 1239 becomes 123.
    const int length = int(size.x * 0.1), width = int(size.y * 0.1);
    for (int i = 0; i < count; ++i) {
        if (group->GetPartCount() >= CRectNester::MaxParts)
            return PART_GROUP_FULL;
        if (!group->AddPart(length, width, partNumber))
            return PART_TOO_LARGE;
        ++m_nParts;
    }
    return PART_ADDED;
}

// Records counts only, not the parts, so a mark can undo additions but cannot bring back parts
// removed since. The group pointers serve as identity.
CPlateProduction::KMark CPlateProduction::Mark() const
{
    KMark mark;
    mark.parts = m_nParts;
    for (const auto& group : m_Groups)
        mark.groups.emplace_back(group.get(), group->GetPartCount());
    return mark;
}

// Pointers in the mark are compared, never followed, so an entry for a group since deleted does no
// harm. A group the mark does not know keeps 0 parts.
void CPlateProduction::RewindTo(const KMark& mark)
{
    m_Given.clear();
    for (const auto& group : m_Groups) {
        int keep = 0;
        for (const auto& entry : mark.groups)
            if (entry.first == group.get())
                keep = entry.second;
        group->RewindTo(keep);
    }
    // The counter is only ever lowered, so an older, larger mark cannot raise it above the parts
    // now counted.
    if (mark.parts < m_nParts)
        m_nParts = mark.parts;
}

void CPlateProduction::SetBookmark()
{
    m_Bookmark = Mark();
    m_nBookmark = m_nParts;
}

void CPlateProduction::Rewind()
{
    if (m_nBookmark >= 0)
        RewindTo(m_Bookmark);
    // A bookmark serves once; a second Rewind without a new SetBookmark does nothing.
    m_nBookmark = -1;
}

// Works through the groups in list order, because a group may pass its leftovers to the one after
// it, which must not have been nested yet. Plates stay in the groups for WritePlates, so no Reset,
// Close or Discard may come between.
int CPlateProduction::Nest(bool again)
{
    if (again) {
        // The plates written for the nesting given up go with it.
        const QString path = m_PlateFile.GetFilePath();
        if (!m_PlateFile.Open(path)) {
            Ask(RunCancelledText(FormatStr(1084, path)), 1085, MB_ICONWARNING);
            return NEST_FAILED;
        }
    }
    // A nesting consumes its groups' parts: what the first one found is kept for the next.
    if (again && m_Given.size() == m_Groups.size()) {
        // Assigning into the existing objects keeps their addresses, so marks and LastGroup still
        // point to the right groups. The copies also bring back the old stock, which is why the
        // stock is read after this step.
        for (size_t g = 0; g < m_Groups.size(); ++g)
            *m_Groups[g] = m_Given[g];
    } else {
        m_Given.clear();
        for (const auto& group : m_Groups)
            m_Given.push_back(*group);
    }
    // The stock as it is now: other workstations may have used plates since the rows were
    // generated, and a plate is nested only while it is in stock.
    try {
        // This uses ReadStock and not LoadStock, so that a database error stops the nesting with
        // its own text instead of passing for an empty stock.
        for (const auto& group : m_Groups)
            ReadStock(*group);
    } catch (const CDbException& e) {
        Ask(RunCancelledText(e.Text()), 10105, MB_ICONWARNING);
        return NEST_FAILED;
    }
    // The progress window stands over the main window while the groups are nested; it closes
    // before a message is shown, and on every way out.
    CRunProgress progress(10119);
    // The scale is the number of parts, and position grows by what each callback reports as
    // placed.
    progress.Start(_str(10119), DWORD(m_nParts));
    DWORD position = 0;
    for (size_t g = 0; g < m_Groups.size(); ++g) {
        CRectNester& group = *m_Groups[g];
        const QString name = MaterialName(group.GetMaterial());
        const QString thickness = NumberToText(group.GetThickness(), 2);
        const QString status = FormatStr(10120, name, thickness);
        progress.Move(position, status);

        // Few leftovers go to the next thicker group of the material, but only when that
        // group takes every part of this one, so the hand-over can never be refused.
        CRectNester* next = g + 1 < m_Groups.size() && m_Groups[g + 1]->GetMaterial() == group.GetMaterial()
                                ? m_Groups[g + 1].get()
                                : nullptr;
        // Set afresh for each nesting, as the flag may still stand from an earlier one.
        group.m_bFewLeftovers = false;
        if (g_bAllowNextThickness && next) {
            const int held = next->GetPartCount();
            bool all = true;
            for (int i = 0; i < group.GetPartCount() && all; ++i) {
                int l = 0, w = 0, number = 0;
                group.GetPart(i, l, w, number);
                all = next->AddPart(l, w, number);
            }
            // Takes the trial parts out again. If the next group holds 40 parts and this one 12,
            // the trial brings it to 52 and this returns it to 40. As all 12 fitted, any smaller
            // number of leftovers will too.
            next->RewindTo(held);
            group.m_bFewLeftovers = all;
        }

        // The callback handles pending window events before asking for a stop, so that a click on
        // Cancel is noticed while the nester is still working. Returning 1 asks the nester to
        // stop.
        const int result = group.Nest([&](int placed) {
            position += DWORD(placed);
            progress.Move(position, status);
            AppDoEvents();
            return progress.StopRequested() ? 1 : 0;
        });
        // What went wrong, and what the user can do about it.
        QString text, remedy;
        switch (result) {
        case CRectNester::NEST_FEW_LEFT:
            // Moves the remaining parts into the next group, which the outer loop nests
            // afterwards. The first refusal, or having no next group, sets the text and so ends
            // the loop.
            for (int i = 0; i < group.GetPartCount() && text.isEmpty(); ++i) {
                int l = 0, w = 0, number = 0;
                group.GetPart(i, l, w, number);
                if (!next || !next->AddPart(l, w, number)) {
                    text = _str(10122);
                    remedy = _str(60859);
                }
            }
            break;
        case CRectNester::NEST_TOO_LARGE:
            text = _str(10123);
            remedy = FormatStr(60857, name, thickness);
            break;
        case CRectNester::NEST_NO_STOCK:
            text = FormatStr(10121, name, thickness);
            remedy = FormatStr(60858, name, thickness);
            break;
        case CRectNester::NEST_OVERFLOW:
            text = _str(10122);
            remedy = _str(60859);
            break;
        case CRectNester::NEST_STOPPED: return NEST_STOPPED;
        default: break;
        }
        // An empty text means that the group was nested or its leftovers were handed on, and the
        // loop goes to the next group.
        if (!text.isEmpty()) {
            // A stock that served the last nesting has lost plates to another workstation since.
            if (again)
                text = FormatStr(61100, name, thickness);
            progress.End();
            // The run's finish cancels the run when nesting fails.
            Ask(RunCancelledText(text, remedy), 1085, MB_ICONWARNING);
            return NEST_FAILED;
        }
    }
    return NEST_DONE;
}

// Needs the plates of a finished Nest still in the groups. Totals run across all groups for the
// summary at the end. Failures leave by exception, so a normal return gives 1.
int CPlateProduction::WritePlates(CDuctFactory& factory)
{
    int plateNo = 0;
    int nestSeq = 0;
    int placements = 0;
    double stockArea = 0, usedArea = 0, before = 0, after = 0;
    for (const auto& group : m_Groups) {
        for (int p = 0; p < group->GetPlateCount(); ++p) {
            CPlateNfo plate;
            int count = 0;
            group->GetPlate(p, count, plate.m_nLength, plate.m_nWidth, plate.m_nUsedLength, plate.m_nUsedWidth,
                            plate.m_fUtilization);
            plate.m_nMaterial = group->GetMaterial();
            plate.m_dThickness = group->GetThickness();
            for (int i = 0; i < count; ++i) {
                PLACEMENT placement;
                bool rotated = false;
                group->GetPlacement(p, i, placement.x, placement.y, placement.nPart, rotated);
                placement.bRotated = rotated ? 1 : 0;
                plate.m_Placements.append(placement);
            }
            // Square millimetres to square metres: a plate of 2500 by 1250 gives 3.125.
            const double area = double(plate.m_nLength) * plate.m_nWidth * 0.000001;
            stockArea += area;
            // When either used dimension is 0, the whole plate counts as used.
            usedArea += plate.m_nUsedLength && plate.m_nUsedWidth
                            ? double(plate.m_nUsedLength) * plate.m_nUsedWidth * 0.000001
                            : area;
            placements += count;

            // Reordering comes before the two writes below, so that plate file and database
            // receive the same sequence.
            if (g_bOptimizePlates) {
                QVector<PLACEMENT>& list = plate.m_Placements;
                before += PathLength(list);
                // Nearest neighbour: each next slot takes the placement closest to the one before.
                for (int j = 1; j <= list.size() - 3; ++j) {
                    double best = 99999;
                    int chosen = -1;
                    // With x positions 0, 1000, 300, 400 on one line, slot 1 sees distances 1000,
                    // 300 and 400 and takes the 300, giving 0, 300, 1000, 400. PathLength falls
                    // from 1700 to 1000. Slot 0 stays as the starting point, and of equal
                    // distances the earlier entry wins.
                    for (int k = j; k < list.size(); ++k) {
                        const double d = Distance(list[j - 1], list[k]);
                        if (d < best) {
                            best = d;
                            chosen = k;
                        }
                    }
                    // Stays -1 when no distance is below the starting value of 99999; the slot
                    // then keeps its placement.
                    if (chosen >= 0)
                        std::swap(list[j], list[chosen]);
                }
                after += PathLength(list);
            }
            ++plateNo;
            // The plate file counts plates from 0, SavePlate from 1; the number runs on across
            // groups.
            m_PlateFile.WritePlate(plate, plateNo - 1);
            factory.SavePlate(plate, plateNo, nestSeq);
        }
    }
    if (g_bShowNestingResult) {
        factory.AddSummationText(QString(), true);
        if (plateNo > 0 && placements > 0)
            factory.AddSummationText(FormatStr(10124, placements, plateNo, NumberToText(usedArea, 2) + QStringLiteral(" m²"),
                                               NumberToText(stockArea, 2) + QStringLiteral(" m²")),
                                     false);
        // Guards the division and also leaves the line out when no path was measured, as with
        // plate optimisation off. A path of 1700 cut to 1000 shows as 41%.
        if (before > 0)
            factory.AddSummationText(FormatStr(10452, NumberToText((1 - after / before) * 100, 0) + QLatin1Char('%')), false);
    }
    return 1;
}
