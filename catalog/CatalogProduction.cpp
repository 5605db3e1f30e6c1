// Geometry data the production run, the shapes and the views ask the catalogue for: connection
// sizes, frames, seams, guide-vane holes, stock plates and machines.
#include "catalog/Catalog.h"
#include "catalog/CatalogCall.h"
#include "catalog/CatalogCache.h"
#include "host/Globals.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/Settings.h"
#include "script/Eval.h"
#include "script/ScriptError.h"
#include "platform/Tokenizer.h"
#include <cmath>

namespace {

// The guide-vane arrangements' column of the smallest edge length the row applies to:
// Ab_Kantenlänge, or AbLaenge in a catalogue made before the column had that name (one whose
// structure has not been brought up to date).
QString EdgeLengthColumn(const CDbConnection& db)
{
    const QString table = QStringLiteral("Leitblechanordnungen");
    QString name;
    // The second name is tried only when the first is not there; the check that succeeds supplies
    // the name used below.
    if (!db.CheckColumn(table, QString::fromUtf8("Ab_Kantenlänge"), &name) && !db.CheckColumn(table, QStringLiteral("AbLaenge"), &name))
        name = QString::fromUtf8("Ab_Kantenlänge");   // the query names the column that is missing
    // A column name cannot be bound as a query parameter, so it becomes part of the SQL text and
    // has to be quoted.
    return QuoteIdentifier(name);
}

} // namespace

// Returns the size expressions of one end, counted from 0, as stored and not evaluated. The end's
// letter tells how many expressions it has, and the letters before it tell where they start: with
// letters RE and expressions d, a, b, end 1 starts at index 1 and gives "a, b".
QString CCatalog::GetConnection(long teileID, int end)
try {
    CATALOG_CALL;
    if (!IsOpen() || !m_parts || !FindPartCached(teileID))
        return QString();
    const QString letters = m_parts->m_Verbindungen;
    if (end < 0 || end >= letters.size())
        return QString();
    const int count = ConnectionExprCount(letters[end]);
    const int index = ConnectionExprIndex(letters, end);
    CTokenizer tok(m_parts->m_Anschluesse);
    tok.Tokenize();
    if (count == 0 || index >= tok.GetCount())
        return QString();
    // An E end whose second expression is missing falls through to the line below and returns the
    // first one alone.
    if (count == 2 && index + 1 < tok.GetCount())
        return tok.GetToken(index) + QStringLiteral(", ") + tok.GetToken(index + 1);
    return tok.GetToken(index);
} CATALOG_FAILED(return QString())

bool CCatalog::GetFrame(int verbindID, double& minStraight, double& deduction, double& notchBord, double& notchFalz)
try {
    CATALOG_CALL;
    // Cleared before the lookup, so that an unknown frame leaves zeros and not the caller's old
    // values. The members copied below belong to the row FindFrame stopped on, so they may be read
    // only after it succeeded.
    minStraight = deduction = notchBord = notchFalz = 0;
    if (!m_frames || !m_frames->FindFrame(verbindID))
        return false;
    minStraight = m_frames->m_MinGeradeLaenge;
    deduction = m_frames->m_AbzugVonLaenge;
    notchBord = m_frames->m_Ausklinkung_Bord;
    notchFalz = m_frames->m_Ausklinkung_Falz;
    return true;
} CATALOG_FAILED(minStraight = deduction = notchBord = notchFalz = 0; return false)

bool CCatalog::GetSeam(int falzID, double thickness, double& bord, double& falz, double& notchBord, double& notchFalz,
                       int& notchWhat)
try {
    CATALOG_CALL;
    bord = falz = notchBord = notchFalz = 0;
    notchWhat = 0;
    if (!IsOpen())
        return false;
    // A failed query is answered like an unknown seam, with false and zeros. As it is caught here,
    // it does not reach CATALOG_FAILED.
    try {
        const CDbRows r = m_db->Select(QStringLiteral("SELECT Bord, Falz, Ausklinkung_Bord, Ausklinkung_Falz, Was_Ausklinken, "
                                                      "xDicke FROM Falze WHERE FalzID = ? ORDER BY rowid LIMIT 1"),
                                       {falzID});
        if (r.IsEmpty())
            return false;
        // A non-zero xDicke means that Bord and Falz are multiples of the sheet thickness: a Falz
        // of 10 at thickness 0.75 becomes 7.5. The notches are taken as stored in either case.
        const double factor = r.Value(0, 5).toLongLong() != 0 ? thickness : 1.0;
        bord = r.Value(0, 0).toDouble() * factor;
        falz = r.Value(0, 1).toDouble() * factor;
        notchBord = r.Value(0, 2).toDouble();
        notchFalz = r.Value(0, 3).toDouble();
        notchWhat = int(r.Value(0, 4).toLongLong());
        return true;
    } catch (const CDbException&) {
        bord = falz = notchBord = notchFalz = 0;
        notchWhat = 0;
        return false;
    }
} CATALOG_FAILED(bord = falz = notchBord = notchFalz = 0; notchWhat = 0; return false)

int CCatalog::DetSeam(int materialID, double thickness, double& bord, double& falz, double& notchBord, double& notchFalz)
try {
    CATALOG_CALL;
    bord = falz = notchBord = notchFalz = 0;
    if (!IsOpen())
        return -1;
    // The first sheet within 0.05 of the thickness decides, so 0.98 finds the sheet of 1.0. The
    // list is cached per material, which makes repeated calls cheap.
    for (const SCatSheet& s : CatalogSheetsOf(Caches(), *m_db, materialID)) {
        if (std::fabs(s.thickness - thickness) >= 0.05)
            continue;
        // The sheet exists but has no matching seam row. The search ends here; a further sheet
        // within the tolerance is not tried.
        if (!s.hasSeam)
            return -1;
        // Scales with the thickness the caller passed, not with that of the sheet found.
        const double factor = s.xDicke ? thickness : 1.0;
        bord = s.bord * factor;
        falz = s.falz * factor;
        notchBord = s.notchBord;
        notchFalz = s.notchFalz;
        return s.falzArt;
    }
    return -1;
} CATALOG_FAILED(bord = falz = notchBord = notchFalz = 0; return -1)

bool CCatalog::GetHoleInfo(int leitblechID, double edgeLength, double& count, double& diameter, double& distance)
try {
    CATALOG_CALL;
    count = diameter = distance = 0;
    if (!IsOpen())
        return false;
    try {
        const QString edge = EdgeLengthColumn(*m_db);
        const CDbRows r = m_db->Select(QStringLiteral("SELECT %1, Anzahl, Durchmesser, Abstand FROM Leitblechanordnungen "
                                                      "WHERE LeitblechID = ? ORDER BY %1 DESC").arg(edge),
                                       {leitblechID});
        // Rows come with the largest edge length first, so the first one not above edgeLength is
        // the closest from below: with rows for 0, 300 and 600, an edge of 450 takes the row for
        // 300.
        for (int i = 0; i < r.Count(); ++i) {
            if (r.Value(i, 0).toDouble() <= edgeLength) {
                count = r.Value(i, 1).toDouble();
                diameter = r.Value(i, 2).toDouble();
                distance = r.Value(i, 3).toDouble();
                break;
            }
        }
        // An edge shorter than every row, or an unknown arrangement, is still a success with a
        // count of 0; false stands for a closed catalogue or a failed query.
        return true;
    } catch (const CDbException&) {
        return false;
    }
} CATALOG_FAILED(count = diameter = distance = 0; return false)

bool CCatalog::GetHolePos(int leitblechID, double edgeLength, double index, double& position)
try {
    CATALOG_CALL;
    position = 0;
    if (!IsOpen())
        return false;
    QString positions;
    try {
        const QString edge = EdgeLengthColumn(*m_db);
        const CDbRows r = m_db->Select(QStringLiteral("SELECT %1, Positionen FROM Leitblechanordnungen "
                                                      "WHERE LeitblechID = ? ORDER BY %1 DESC").arg(edge),
                                       {leitblechID});
        int row = -1;
        for (int i = 0; i < r.Count() && row < 0; ++i)
            if (r.Value(i, 0).toDouble() <= edgeLength)
                row = i;
        // No arrangement for so short an edge: position stays 0 and the call succeeds, as in
        // GetHoleInfo.
        if (row < 0)
            return true;
        positions = r.Value(row, 1).toString();
    } catch (const CDbException&) {
        return false;
    }
    const QStringList entries = positions.split(QLatin1Char(','));
    // The index counts from 0 and loses its fraction, so 1.9 reads entry 1.
    const int i = int(index);
    // Splitting an empty text still gives one empty entry, so the range check alone would let it
    // through to the evaluator.
    if (i < 0 || i >= entries.size() || positions.trimmed().isEmpty())
        return true;
    try {
        CRowEval lease(*this);
        CEval& eval = *lease;
        // Entries may use the global constants. No part's values are set, so an entry cannot refer
        // to a part's sizes.
        ApplyGlobals(eval);
        double fraction = 0;
        eval.Evaluate(entries[i], fraction);
        // An entry is a fraction of the edge: 0.25 on an edge of 800 gives 200.
        position = fraction * edgeLength;
        return true;
    } catch (const CScriptError& e) {
        // A hole silently placed at the edge's start would go unnoticed.
        ReportError(e);
        position = 0;
        return false;
    }
} CATALOG_FAILED(position = 0; return false)

bool CCatalog::ConfirmNextThickness(int materialID, double thickness, double next, bool quiet)
{
    if (quiet || g_bAllowNextThickness)
        return true;
    // Answers are remembered per material and thickness in hundredths, so 0.88 is kept as 88.
    // Rounding makes tiny differences in the double hit the same key.
    const QPair<int, int> key(materialID, ToWholeInt(std::round(thickness * 100.0)));
    if (m_acceptedNext.contains(key))
        return true;
    const QString text = FormatStr(10118, ResolveID(QStringLiteral("materialarten"), materialID),
                                   QString::number(thickness, 'f', 2), QString::number(next, 'f', 2));
    if (Ask(text, 1156, MB_ICONERROR | MB_OKCANCEL) != IDOK)
        return false;
    // Only a yes is remembered; after a cancel the same question is asked again next time.
    m_acceptedNext.insert(key);
    return true;
}

bool CCatalog::GetMaxPlate(int materialID, double& thickness, long& length, long& width, bool quiet)
try {
    CATALOG_CALL;
    // These sizes stay in place whenever no plate is found, so a caller that ignores false still
    // has a plate to work with.
    length = 3000;
    width = 1500;
    const long bottom = GetProfileInt(QStringLiteral("Nesting"), QStringLiteral("Rand Unten"), 200) / 10;
    const long left = GetProfileInt(QStringLiteral("Nesting"), QStringLiteral("Rand Links"), 200) / 10;
    // Captures thickness by reference: the second call below searches with the larger thickness
    // once it has been assigned.
    auto select = [&]() { return m_plates ? m_plates->SelectPlates(materialID, thickness) : QVector<CStockPlate>(); };
    auto noPlate = [&]() {
        if (!quiet)
            Ask(FormatStr(10116, ResolveID(QStringLiteral("materialarten"), materialID), QString::number(thickness, 'f', 2)),
                1085, MB_ICONWARNING);
        return false;
    };
    QVector<CStockPlate> plates = select();
    if (plates.isEmpty()) {
        // No plate of this thickness. The next sheet of the material is tried once, and only if
        // the user agrees or is not to be asked.
        const double next = GetNextLargerThickness(materialID, thickness);
        if (next <= 0)
            return noPlate();
        if (!ConfirmNextThickness(materialID, thickness, next, quiet))
            return false;
        // The caller's thickness changes here and keeps the new value even if no plate of it turns
        // up.
        thickness = next;
        plates = select();
        if (plates.isEmpty())
            return noPlate();
    }
    // The provider sorts by length and then width, both descending, so the first plate is the
    // longest. The margins are taken off once each.
    length = plates.first().length - left;
    width = plates.first().width - bottom;
    return true;
} CATALOG_FAILED(return false)

bool CCatalog::IsValidMachine(int machineID)
try {
    CATALOG_CALL;
    return m_machines && m_machines->FindMachine(machineID);
} CATALOG_FAILED(return false)

bool CCatalog::GetMachineInfo(int machineID, QString& name, long& length, long& width, long& leftMargin,
                              long& bottomMargin, int& nesting, QString& path)
try {
    CATALOG_CALL;
    // Besides checking the id, this puts m_machines on the machine's row, from which the members
    // below are read. For an unknown machine the outputs are left untouched.
    if (!IsValidMachine(machineID))
        return false;
    name = m_machines->m_Name;
    length = m_machines->m_Length;
    width = m_machines->m_Width;
    leftMargin = m_machines->m_LeftMargin;
    bottomMargin = m_machines->m_BottomMargin;
    nesting = m_machines->m_Nesting ? 1 : 0;
    path = m_machines->m_Path;
    return true;
} CATALOG_FAILED(return false)

bool CCatalog::CheckNesting(int machineID, bool& nests)
try {
    CATALOG_CALL;
    nests = false;
    if (!IsValidMachine(machineID))
        return false;
    nests = m_machines->m_Nesting;
    return true;
} CATALOG_FAILED(nests = false; return false)
