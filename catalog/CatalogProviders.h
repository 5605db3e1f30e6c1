// What the catalogue's row calculations ask of the rest of the program: the current job, the
// stored sheet rows, the plate stock and the user's choice of an end. Each is a small interface
// set on the catalogue object; without one the catalogue answers as if nothing were there, so
// every calculation runs headless.
#pragma once
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>

// The current job's list of parts billed per piece (Jobs.Stueckpreise).
class CPerPieceProvider {
public:
    virtual ~CPerPieceProvider() = default;
    // False when no job is open.
    virtual bool GetPerPieceList(QString& list) = 0;
};

// One stored sheet row with the columns of its sheet that the value list needs.
struct CStoredRow {
    QHash<QString, QVariant> columns;   // Sheet_Data columns by lower-case name
    qint64 materialID = 0, leitblechID = 0, dichtheitsklassenID = 0, druckStufeID = 0;
    QVariant Value(const QString& column) const { return columns.value(column.toLower()); }
};

class CStoredRowProvider {
public:
    virtual ~CStoredRowProvider() = default;
    // False for an unknown row. A database failure is thrown as the platform's exception.
    virtual bool GetRow(qint64 rowID, CStoredRow& row) = 0;
};

struct CStockPlate {
    double thickness = 0;
    int32_t length = 0, width = 0;
};

class CPlateStockProvider {
public:
    virtual ~CPlateStockProvider() = default;
    // The plates of a material and thickness: in stock unless stock is unlimited, sorted by
    // thickness ascending, then length and width descending.
    virtual QVector<CStockPlate> SelectPlates(int materialID, double thickness) = 0;
};

class CEndChooser {
public:
    virtual ~CEndChooser() = default;
    // The end (1-3) of the source part an end piece is attached to; 0 or less for cancel.
    virtual int ChooseEnd(int teileID, int sourceTeileID, const QString& sourceLetters) = 0;
};
