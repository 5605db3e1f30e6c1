// One shapes-script run of a part-shape module, called directly until the shapes runner exists,
// with the conventions that runner keeps: the module is loaded afresh from the program folder for
// every run and InitModule called when exported; SetParams gets an array of 30 doubles filled
// with zeros, element 0 the selector as an integer and element 1 + i argument i times the drawing
// factor 10 (at most 29 arguments); options go unscaled; GetSize's answers are divided by the
// factor; Draw gets the factor and the pen position; ExitModule is called before unloading.
// Arguments are what a script writes: millimetres and degrees.
#pragma once
#include "platform/Module.h"
#include <QString>
#include <vector>

class CShape;
struct XY;

class CDirectShapesRun {
public:
    static constexpr int kFactor = 10;
    static constexpr int kMaxArguments = 29;

    explicit CDirectShapesRun(const QString& module);
    ~CDirectShapesRun();
    CDirectShapesRun(const CDirectShapesRun&) = delete;
    CDirectShapesRun& operator=(const CDirectShapesRun&) = delete;

    bool IsLoaded() const { return m_Module.IsLoaded(); }
    // The module's answer; 0 also when more than 29 arguments are given or an export is missing.
    int SetParams(const std::vector<double>& args);
    int SetOption(int option, double value);
    int GetSize(int piece, double& widthMm, double& heightMm);
    // pen: the origin in drawing units.
    int Draw(int piece, int layer, CShape& shape, const XY& pen);
    // GetErrString's text; empty when the module has none.
    QString ErrorText();

private:
    CModule m_Module;
};
