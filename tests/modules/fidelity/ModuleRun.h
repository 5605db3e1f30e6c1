// One shapes-script run of a part-shape module through the shapes runner's module binding
// (CShapeModule), the calls a script's load, setparams, setoption, getsize and draw make: the
// module is loaded afresh for every run (InitModule where exported) and given its ExitModule
// before it is freed; setparams hands over 30 doubles, the selector as an integer and every
// value times the drawing factor 10 (at most 29 values); options go unscaled; getsize's answers
// are divided by the factor; draw gets the factor and the pen position. Values are what a
// script writes: millimetres and degrees. A failure answers 0 and keeps the runner's message.
#pragma once
#include "views/ShapeModule.h"
#include <QString>
#include <vector>

class CShape;
struct XY;

class CModuleRun {
public:
    static constexpr int kFactor = 10;

    explicit CModuleRun(const QString& module);
    CModuleRun(const CModuleRun&) = delete;
    CModuleRun& operator=(const CModuleRun&) = delete;

    bool IsLoaded() const { return m_module.IsLoaded(); }
    int SetParams(const std::vector<double>& args);
    int SetOption(int option, double value);
    int GetSize(int piece, double& widthMm, double& heightMm);
    // pen: the origin in drawing units.
    int Draw(int piece, int layer, CShape& shape, const XY& pen);
    // The message of the last failure: the module's own text, else the runner's words.
    QString ErrorText() const { return m_sError; }

private:
    template <class Call> int Answer(Call call);

    CShapeModule m_module;
    QString m_sError;
};
