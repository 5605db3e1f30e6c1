// What the cutouts window does with its fields and its list, without a window: the list texts,
// new and repeated cutouts, the entry selected after a delete, and the preview of one cutout.
#pragma once
#include "platform/DrawSurface.h"
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CCutout;
class CEval;

class CCutoutEditor {
public:
    // The edit fields of the window: x, y, width (the diameter of a round hole) and height.
    struct KFields {
        QString expr[4] = {QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("400")};
    };

    // The type names: the lines of string 311, in type order.
    static QStringList TypeNames();
    // "<type name>: <width> x <height>", a round hole "<type name>: <diameter>".
    static QString ListText(const CCutout& cutout, const QStringList& typeNames);
    // A new cutout of the fields on the piece; a round hole stores "0" as its height.
    static std::unique_ptr<CCutout> Make(int type, const QString& piece, const KFields& fields);
    // count copies stepped from the fields: x "x+(xStep*i)" and y "y+(yStep*i)" for i from 0,
    // each replaced by its value ("%.0f") when it evaluates without the part's variables; width
    // and height as the fields hold them.
    static std::vector<std::unique_ptr<CCutout>> Repeat(int type, const QString& piece, const KFields& fields,
                                                         const QString& xStep, const QString& yStep, int count);
    // The entry selected after the entries from lowestRemoved on were deleted and remaining are
    // left: the one before, -1 for none (the first one went, or nothing is left).
    static int SelectionAfterDelete(int lowestRemoved, int remaining);

    // Draws one cutout from (origin) in logical units, its expressions evaluated as whole numbers
    // and times the scale, with the surface's pen and no fill; false (nothing drawn) when an
    // expression does not evaluate. (x, y) goes to *at.
    static bool Draw(CDrawSurface& dc, int type, const QString expr[4], QPoint origin, int scale, CEval& eval,
                     QPoint* at = nullptr);
};
