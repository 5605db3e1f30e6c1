// The production run's shape generator: the cutting shapes of a sheet row from its part's
// Shapes script, run on a shapes runner of its own (never the one a window shows).
#pragma once
#include "geometry/ShapeList.h"
#include "views/ShapesRunner.h"

class CCutoutList;

class CScriptShapeGenerator : public CShapeGenerator {
public:
    // A part of a class with production needs a Shapes script and a production macro: without
    // either the row fails with 60205. A script error is reported and gives false.
    bool GenerateShapes(CShapeList& request) override;

    // The cutouts of the row being produced (not owned; null: none).
    void SetCutouts(CCutoutList* cutouts) override { m_runner.SetCutouts(cutouts); }
    CShapesRunner& Runner() { return m_runner; }

private:
    CShapesRunner m_runner;
};
