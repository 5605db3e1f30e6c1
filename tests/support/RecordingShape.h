// A stand-in for the cutting shape in the tests of the part-shape modules. Linked instead of
// libkestrin, it defines the shape's constructor, destructor and the four operations the modules
// call (AddLine, SetSeam, MakeNotch, SetNotchMode): each call is recorded, nothing else happens.
// So a module's call sequence can be checked exactly, zero-length lines included.
#pragma once
#include "geometry/Shape.h"
#include <QString>
#include <vector>

struct CShapeCall {
    enum Kind { AddLine, SetSeam, MakeNotch, SetNotchMode } kind = AddLine;
    XY from, to;                 // AddLine
    int layer = 0;               // AddLine
    int frame = 0;               // AddLine
    long width = 0;              // SetSeam
    int extension = 0;           // SetSeam
    int size = 0;                // MakeNotch
    int variant = 0;             // MakeNotch
    int mode = 0;                // SetNotchMode

    double Length() const { return (to - from).Length(); }
};

// A shape with its record.
class CRecordingShape {
public:
    CShape* Shape() { return &m_Shape; }
    operator CShape*() { return &m_Shape; }
    const std::vector<CShapeCall>& Calls() const;
    // The AddLine calls, on any layer, or on one layer.
    std::vector<CShapeCall> Lines() const;
    std::vector<CShapeCall> Lines(int layer) const;
    // The record in short: consecutive AddLine calls on the contour layer as "L<count>", on
    // layer 5 as "P<count>", SetSeam as "S<width>", MakeNotch as "N<size>", SetNotchMode as
    // "M<mode>", separated by blanks. Other arguments (extension, variant, frame) must be 0, or
    // the call shows as "?".
    QString Signature(int contourLayer = 1) const;
    void Clear();

private:
    CShape m_Shape;
};
