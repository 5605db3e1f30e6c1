// The cutting shapes of one part, and the request that carries one sheet row from the production
// run to whoever generates its shapes (the shapes view, once it exists) and back.
#pragma once
#include "geometry/Shape.h"
#include <QString>
#include <memory>
#include <vector>

// What the production run reads of a row's cutouts: per record its type, the shape it belongs
// to and its first two evaluated sizes. The shapes view's cutout list implements it.
class CCutoutRecords {
public:
    virtual ~CCutoutRecords() = default;
    virtual int GetCount() const = 0;
    // False for an empty entry (it is skipped).
    virtual bool GetRecord(int index, int& type, QString& shapeName, double& size1, double& size2) const = 0;
};

class CShapeList {
public:
    CShapeList();
    ~CShapeList();   // deletes the shapes, last first
    CShapeList(const CShapeList&) = delete;
    CShapeList& operator=(const CShapeList&) = delete;

    void Add(CShape* shape);   // takes ownership
    int GetCount() const { return int(m_Shapes.size()); }
    // The pieces Generate made, over all shapes.
    int GetPieces() const;
    // Positions are indices, 0 the head; GetNext gives null past the end.
    int GetHeadPosition() const { return 0; }
    CShape* GetNext(int& position) const;
    // The first shape of that name, compared case-blind; throws CScriptError "Shape not found: %s".
    CShape* GetShapeByName(const QString& name) const;

    // Operations of the shapes script on whole shapes' pieces.
    void Mirror(const QString& name, char axis);
    void Rotate(const QString& name, double angle, bool bestFit);
    // Joins the single piece of second into the single piece of first (both must have exactly
    // one); second keeps its place in the list with 0 pieces.
    void Merge(const QString& first, const QString& second, XY& offset, double angle);

    // The request of one sheet row.
    QString m_sMacro;          // the production type's macro
    QString m_sParams;         // the type's script variables, then the row's Params
    QString m_sScript;         // the part's shapes script
    QString m_sSymbols;        // the part's symbol list
    QString m_sValues;         // the row's values
    QString m_sLabel;          // the row's label
    QString m_sPartName;       // the part's short name (messages)
    const CCutoutRecords* m_pCutouts = nullptr;   // not owned; null when the row has none
    double m_dMaterial = 0;    // the material id the generator found ("mat")
    int m_nPieces = 0;         // the row's amount

private:
    std::vector<std::unique_ptr<CShape>> m_Shapes;
};

class CCutoutList;

// The production request of a sheet row is a shape list.
using SHAPE_REQUEST = CShapeList;

// Who makes the cutting shapes of a production request. Contract: per piece a new CShape
// (material, thickness, name, nesting parameters), drawn, AutoSplitShape(10, false) (on true the
// shape's thickness goes back into "dicke"), Generate(options), added to the request when that
// gave pieces and deleted otherwise; m_dMaterial and m_pCutouts set. A failure is reported by
// the generator (ReportError) and gives false; CUserAbort only for a real stop.
class CShapeGenerator {
public:
    virtual ~CShapeGenerator() = default;
    virtual bool GenerateShapes(CShapeList& request) = 0;
    // The cutouts of the row the next requests are for (not owned; null: none). A generator
    // that cuts no openings ignores them.
    virtual void SetCutouts(CCutoutList* cutouts) { (void)cutouts; }
};

// The program's shape generator (not owned); null: none, and production rows of parts with the
// Production flag fail.
void SetShapeGenerator(CShapeGenerator* generator);
CShapeGenerator* GetShapeGenerator();
