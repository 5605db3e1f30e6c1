/*
 * Turns the nested plates of a run into the plate file's bytes, the summary text and the database
 * rows. PlateFile builds the bytes in memory, Check tests the counts against the limits, and
 * IsNestedPlateFile tells from a file's records whether it holds nested plates. Summarize adds up
 * the groups, SummaryText words the totals, and Store puts that text into the order through
 * OrderInfo. Store also exchanges the run's old plates for the new ones and links the part rows to
 * them. The methods share no state of their own, but Store reads the global switch for unlimited
 * stock.
 */
#include "NestResults.h"
#include "host/Globals.h"
#include "geometry/CutRecord.h"
#include "jobs/ProductionSets.h"
#include "platform/Language.h"
#include "platform/Numbers.h"
#include "platform/db/DbConnection.h"

#include <QDir>
#include <cmath>
#include <deque>
#include <map>

namespace {

constexpr double kResultsPi = 3.14159265358979323846;

// Writes a record at its index and grows the file with zero bytes when it ends earlier. This lets
// PlateFile jump between the pointer records at the front and the plate data further back.
void Put(QByteArray& file, qint64 index, const CCutRecord& record)
{
    const qint64 end = (index + 1) * CCutRecord::Size;
    if (file.size() < end)
        file.append(QByteArray(int(end - file.size()), '\0'));
    const QByteArray bytes = record.Encode();
    std::copy(bytes.begin(), bytes.end(), file.begin() + index * CCutRecord::Size);
}

// A record's float as a whole number, as readers take it (docs/cutting-files.md rule 2).
qint64 Whole(float value)
{
    // NaN and infinity have no whole number, and converting them would be undefined, so they count
    // as 0. The clamp below keeps huge values inside the range of qint64; fractions are cut off
    // towards zero.
    if (!std::isfinite(value))
        return 0;
    return qint64(std::max(-1e15, std::min(1e15, double(value))));
}

} // namespace

// Record 0 holds the plate count, record p + 1 points to the header of plate p, and the headers
// with their placements follow from FirstHeader on. The plate count must stay below FirstHeader,
// or a pointer would overwrite the first header.
QByteArray CNestResults::PlateFile(const std::vector<KNestPlate>& plates)
{
    QByteArray file;
    Put(file, 0, CCutRecord('#', float(plates.size())));
    qint64 next = FirstHeader;
    for (size_t p = 0; p < plates.size(); ++p) {
        const KNestPlate& plate = plates[p];
        Put(file, qint64(p) + 1, CCutRecord('*', float(next)));
        // A header takes one record and each placement two, so after a first plate with 3
        // placements the second header is at FirstHeader + 7. The count is kept in the one-byte
        // record code, which holds at most 255.
        Put(file, next++, CCutRecord(quint8(plate.placements.size() & 0xFF), float(plate.usedLength),
                                     float(plate.usedWidth), float(plate.thickness)));
        for (const KNestPlacement& place : plate.placements) {
            // The rotation goes before the position and is stored in radians: 90 degrees become
            // about 1.5708.
            Put(file, next++, CCutRecord('R', 0, 0, float(place.rotation * kResultsPi / 180.0)));
            Put(file, next++, CCutRecord('X', float(place.x), float(place.y), float(place.part)));
        }
    }
    return file;
}

// Returns an empty string when the plates fit, otherwise the message for the first limit exceeded.
// The path serves only the message, and plates are numbered from 1 in it.
QString CNestResults::Check(const std::vector<KNestPlate>& plates, const QString& platePath)
{
    if (plates.size() > size_t(MaxPlates))
        return FormatStr(60603, QDir::toNativeSeparators(platePath));
    for (size_t p = 0; p < plates.size(); ++p)
        if (plates[p].placements.size() > size_t(MaxPlacements))
            return FormatStr(24122, int(p + 1), int(plates[p].placements.size()));
    return QString();
}

bool CNestResults::IsNestedPlateFile(const QByteArray& bytes)
{
    const qint64 records = bytes.size() / CCutRecord::Size;
    CCutRecord r;
    if (!CCutRecord::Decode(bytes, 0, r))
        return false;
    // The count comes from the file, so it is capped by the records really there. A count of zero
    // or less skips the loop and gives false.
    const qint64 count = std::min<qint64>(Whole(r.a), records);
    for (qint64 p = 1; p <= count; ++p) {
        if (!CCutRecord::Decode(bytes, p * CCutRecord::Size, r))
            return false;
        const qint64 header = Whole(r.a);
        // PlateFile puts its first header exactly here, so this pointer alone settles the answer
        // without looking at placements.
        if (p == 1 && header == FirstHeader)
            return true;
        // A header cannot lie among the pointer records or behind the last record.
        if (header <= count || header >= records)
            continue;   // an unreadable plate says nothing
        CCutRecord h;
        CCutRecord::Decode(bytes, header * CCutRecord::Size, h);
        int placed = 0;
        // Looks at no more records than the header's count, so that the search stays within this
        // plate; one rotation record is enough.
        for (qint64 i = header + 1; i < records && placed < int(h.code); ++i) {
            CCutRecord place;
            CCutRecord::Decode(bytes, i * CCutRecord::Size, place);
            if (place.code == 'R' || place.code == 'r')
                return true;
            ++placed;
        }
    }
    return false;
}

CNestResults::KSummary CNestResults::Summarize(const std::vector<KNestGroupResult>& groups)
{
    KSummary s;
    for (const KNestGroupResult& g : groups) {
        s.parts += g.nestedParts;
        s.plates += int(g.plates.size());
        s.seconds += g.seconds;
        for (const KNestPlate& plate : g.plates) {
            s.usedArea += plate.usedLength * plate.usedWidth;
            s.partArea += plate.partArea;
        }
        if (g.optimizer) {
            // The optimizer's figures are those of the last group that ran it.
            s.optimizer = true;
            s.improvement = g.improvement;
            s.breakCause = g.breakCause;
        }
    }
    return s;
}

QString CNestResults::SummaryText(const KSummary& s, const CTessellorSettings& settings)
{
    QString text;
    // The texts of the program's language; each line ends with a line feed but the quality line.
    const QChar lf = QLatin1Char('\n');
    // Whole minutes are shown, cut off: 125 seconds give 2. Below a minute the text without a time
    // is used.
    if (s.seconds >= 60)
        text += FormatStr(60822, s.parts, s.plates, s.seconds / 60) + lf;
    else
        text += FormatStr(60823, s.parts, s.plates) + lf;
    text += FormatStr(60824, NumberToText(s.usedArea * 0.000001, 1), NumberToText(s.partArea * 0.000001, 1)) + lf;
    // The quality is judged on the figure the line shows (one decimal), so that 64.96 % shown as
    // "65.0%" is judged as 65.
    const double exact = s.usedArea > 0 ? s.partArea / s.usedArea * 100.0 : 0.0;
    const QString shown = NumberToText(exact, 1);
    const double utilization = NumberValue(shown);
    text += FormatStr(60825, shown) + lf;
    if (s.optimizer) {
        if (s.improvement != 0)
            text += FormatStr(60826, NumberToText(s.improvement, 1)) + lf;
        // The four causes in one text, separated by '|'.
        const QStringList causes = _str(60828).split(QLatin1Char('|'));
        // An unknown cause gives an empty text instead of an index outside the list.
        text += FormatStr(60827, s.breakCause >= 0 && s.breakCause <= 3 ? causes.value(s.breakCause) : QString()) + lf;
    }
    // The quality words of the interface's language ("Quality_ENU") where the file has them, the
    // plain section's otherwise.
    const QByteArray ownWords = "Quality_" + g_sLang.toUpper().toLatin1();
    const QByteArray quality = settings.m_Ini.GetSection(QString::fromLatin1(ownWords)) ? ownWords : QByteArray("Quality");
    // The first entry whose limit is reached wins, so the entries must run from the highest limit
    // down: with 80, 65 and 0, a utilization of 70 takes the second. The first missing entry ends
    // the search.
    for (int i = 1; i <= 9; ++i) {
        const QStringList entry = settings.List(quality.constData(), QByteArray::number(i).constData());
        if (entry.isEmpty())
            break;
        if (IntValue(entry.value(0)) <= utilization) {
            text += FormatStr(60829, entry.value(1));
            break;
        }
    }
    return text;
}

// Keeps the first line of the old info and replaces everything after it: "A\nold" with the summary
// "new" becomes "A\nnew".
QString CNestResults::OrderInfo(const QString& oldInfo, const QString& summary)
{
    if (oldInfo.isEmpty())
        return summary;
    const int lf = oldInfo.indexOf(QLatin1Char('\n'));
    return (lf < 0 ? oldInfo : oldInfo.left(lf)) + QLatin1Char('\n') + summary;
}

void CNestResults::Store(CDbConnection& db, int shopNo, const std::vector<KNestRow>& rows,
                         const std::vector<KNestPlate>& plates, const QString& summary)
{
    // The run's old plates go back to the stock, the new ones are booked out of it, with the
    // production run's own stock calls (unlimited stock books nothing).
    CPlatesSet stock(&db);
    // Read before the delete below, because the stock booking needs the sizes and amounts of these
    // rows.
    const CDbRows old = db.Select(
        QStringLiteral("SELECT MaterialID, Thickness, Length, Width, Amount FROM Plates_Data WHERE ShopNo = ?"), {shopNo});
    if (!g_bInfinitePlates) {
        for (int i = 0; i < old.Count(); ++i) {
            stock.SelectPlates(old.Value(i, 0).toInt(), old.Value(i, 1).toDouble(), true);
            stock.AddToStock(old.Value(i, 2).toInt(), old.Value(i, 3).toInt(), old.Value(i, 4).toInt());
        }
    }
    // Must come before the inserts, which use the same ShopNo and would otherwise be deleted too.
    db.Execute(QStringLiteral("DELETE FROM Plates_Data WHERE ShopNo = ?"), {shopNo});

    // Every row to nest starts without a plate; the placements give theirs back. A part index's
    // rows take its placements in RowID order.
    std::map<int, std::deque<const KNestRow*>> free;
    for (const KNestRow& row : rows) {
        db.Execute(QStringLiteral("UPDATE Parts_Data SET PlateID = -1, NestSeq = -1 WHERE _rowid_ = ?"), {row.key});
        free[row.idxBrn].push_back(&row);
    }
    // Counts on across the plates, so the sequence is unique within the run and not per plate.
    int nestSeq = 0;
    for (size_t p = 0; p < plates.size(); ++p) {
        const KNestPlate& plate = plates[p];
        const int length = int(plate.length), width = int(plate.width);
        db.Execute(QStringLiteral("INSERT INTO Plates_Data (MaterialID, Thickness, Length, CutLength, Width, CutWidth, "
                                  "Amount, NumNested, ShopNo, PlateNo, Utilization) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)"),
                   {plate.material, float(plate.thickness), length, int(plate.usedLength), width, int(plate.usedWidth),
                    int(plate.placements.size()), shopNo, int(p + 1), float(plate.Utilization())});
        // Taken right after the insert, before another statement can change it; the part rows
        // below refer to the plate by this id.
        const qint64 plateId = db.GetLastInsertId();
        if (!g_bInfinitePlates) {
            stock.SelectPlates(plate.material, plate.thickness, false);
            stock.AddToStock(length, width, -1);
        }
        for (const KNestPlacement& place : plate.placements) {
            auto it = free.find(place.part);
            // A placement without a free row left for its part index changes no part row and uses
            // no sequence number.
            if (it == free.end() || it->second.empty())
                continue;
            const KNestRow* row = it->second.front();
            it->second.pop_front();
            // The engine's rotation is added to the row's own orientation and wrapped once: 300 +
            // 90 = 390 becomes 30. One step is enough as long as the sum lies from -360 to below
            // 720.
            double orientation = row->orientation + place.rotation;
            if (orientation < 0)
                orientation += 360;
            else if (orientation >= 360)
                orientation -= 360;
            db.Execute(QStringLiteral("UPDATE Parts_Data SET PlateID = ?, NestSeq = ?, Orientation = ?, Flipped = 0 "
                                      "WHERE _rowid_ = ?"),
                       {plateId, nestSeq++, float(orientation), row->key});
        }
    }

    // An order number can occur in several rows; only the one with the smallest rowid is read and
    // updated.
    const QString firstOrder = QStringLiteral("rowid = (SELECT MIN(rowid) FROM Orders WHERE OrderNumber = ?)");
    const CDbRows order = db.Select(QStringLiteral("SELECT Info FROM Orders WHERE ") + firstOrder, {shopNo});
    if (!order.IsEmpty())
        db.Execute(QStringLiteral("UPDATE Orders SET Info = ? WHERE ") + firstOrder,
                   {OrderInfo(order.Value(0, 0).toString(), summary), shopNo});
}
