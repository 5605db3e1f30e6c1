// What the nesting module leaves of a nested run: the plate file in the nesting module's layout
// (docs/cutting-files.md: directory 1-499, headers from record 500, an 'R' before each 'X'), the
// run's Plates_Data and Parts_Data rows, the stock bookings and the order's summary. The plate
// file is built in memory; the database changes are made in the caller's transaction.
#pragma once
#include "NestBinding.h"
#include <QByteArray>
#include <QString>
#include <vector>

class CDbConnection;

class CNestResults {
public:
    static constexpr int MaxPlates = 499;
    static constexpr int FirstHeader = 500;
    static constexpr int MaxPlacements = 255;

    // The whole plate file. The caller has checked the limits (Check).
    static QByteArray PlateFile(const std::vector<KNestPlate>& plates);
    // "" when the plates fit the file; else the failure text (60603 with the path, or 24122).
    static QString Check(const std::vector<KNestPlate>& plates, const QString& platePath);

    // Whether a plate file is the nesting module's own: plate 1's header at record 500, or any
    // 'R' record among the records of its plates.
    static bool IsNestedPlateFile(const QByteArray& bytes);

    // The summary figures of a run.
    struct KSummary {
        int parts = 0, plates = 0;
        qint64 seconds = 0;
        double usedArea = 0, partArea = 0;   // mm²
        bool optimizer = false;
        double improvement = 0;
        int breakCause = 0;
    };
    static KSummary Summarize(const std::vector<KNestGroupResult>& groups);
    // The lines that follow the first line of the order's Info; quality lines come from the
    // settings' section "Quality".
    static QString SummaryText(const KSummary& summary, const CTessellorSettings& settings);
    // The order's new Info: its first line (with or without a line feed after it), then the
    // summary.
    static QString OrderInfo(const QString& oldInfo, const QString& summary);

    // In the caller's transaction: gives the run's old plates back to the stock, replaces its
    // Plates_Data rows by the new plates (booked out of the stock), gives every placement's
    // Parts_Data row its plate, sequence and orientation, and writes the order's Info when the
    // run has an order row. Throws CDbException.
    static void Store(CDbConnection& db, int shopNo, const std::vector<KNestRow>& rows,
                      const std::vector<KNestPlate>& plates, const QString& summary);
};
