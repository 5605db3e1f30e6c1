// The rows of a production run that the nesting module nests: the run's Parts_Data rows that the
// production run placed on a plate (PlateID set and not 0), each with its sheet row's thickness,
// by material, thickness and part index. Read once, before anything is nested (a snapshot).
#pragma once
#include <QString>
#include <vector>

class CDbConnection;

struct KNestRow {
    qint64 key = 0;            // the row's own key
    int length = 0, width = 0;
    int rowId = 0;             // the sheet row
    int idxBrn = 0;            // the part's number in the part file
    int pieces = 0;
    int machineId = 0;
    int materialId = 0;
    double thickness = 0;      // the sheet row's
    float orientation = 0;     // degrees
    QString nestParam;
};

class CNestedParts {
public:
    // Throws CDbException.
    void Open(CDbConnection& db, int shopNo);

    // Whether a row belongs to the group that starts at first: the same material and a thickness
    // within 0.05 of the first row's (inclusive).
    static bool SameGroup(const KNestRow& first, const KNestRow& row);

    std::vector<KNestRow> m_Rows;
};
