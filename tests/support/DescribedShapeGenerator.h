// A shape generator that reads a small text description instead of the catalogue's shapes
// scripts, so production runs can be tested end to end before the views exist.
//
// One section per part (TeileID), keys as in a settings text (expressions in millimetres, in an
// evaluator holding the request's symbols, values and script variables):
//
//   [7]
//   piece1 = name, width, height, options    a rectangle from the origin on layer 1
//   seam1 = mm                                allowance on the piece's long edges
//   holes1 = diameter, spacing, margin        a hole line through the middle, then GenHoles
//   label = height                            the automatic label: the request's label
//   machine = id                              the shapes' machine
//   accessory1 = id, expression               an accessory of the first piece's shape
//   abort = 1                                 throws CUserAbort (a stop by the user)
//
// A part without a section gets no shapes. Every shape goes through AutoSplitShape(10, false)
// and Generate(options), as the shapes view's generation does.
#pragma once
#include "geometry/ShapeList.h"
#include "platform/IniSections.h"
#include <QString>

class CDescribedShapeGenerator : public CShapeGenerator {
public:
    CDescribedShapeGenerator() = default;
    explicit CDescribedShapeGenerator(const QString& description) { SetDescription(description); }

    void SetDescription(const QString& text);
    bool GenerateShapes(CShapeList& request) override;

    // Handed to every request as its cutouts (null: none).
    const CCutoutRecords* m_pCutouts = nullptr;
    // Requests seen.
    int m_nCalls = 0;

private:
    CIniSections m_Sections;
};
