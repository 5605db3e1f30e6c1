// The nesting module's post-processing step: nests the parts of a production run by their real
// contours, group by group (material and thickness), and replaces the run's plate file, its
// Plates_Data rows, the placements in Parts_Data, the stock bookings and the order's summary, all
// or nothing. The module's exports (TessellorModule.cpp) are a thin layer over this class.
//
// Order of work: everything is read and checked first (settings, data folder, part file, the
// plate file, the rows), then every group is nested with no transaction open (the engine's
// callbacks pump events), then the new plate file is written beside the old one as
// "<shop>.TAF.nest", the database changes are made in one transaction on the run's connection,
// and only after the commit the new file replaces the old one.
#pragma once
#include "NestBinding.h"
#include <QString>
#include <functional>

class CDbConnection;

class CTessellor {
public:
    // 1 on success; 0 with ErrorText.
    int Process(int shopNo, CDbConnection* production, const QString& arguments);
    QString ErrorText() const { return m_sError; }

    // The clock of the nesting time (seconds); tests set their own.
    static std::function<qint64()>& ClockFn();

private:
    int Fail(const QString& text);

    QString m_sError;
};
