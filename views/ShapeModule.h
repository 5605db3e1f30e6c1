// The part-shape module a shapes script binds with "load": one module at a time, loaded from the
// program folder by the module name rule (a plain name; "Conifold", "conifold.dll" and
// "Conifold.so" are Conifold.so), and its seven entry points:
//   InitModule()                                    after every load; optional
//   ExitModule()                                    before every unload; optional
//   SetParams(const double* p) -> int               30 doubles; 0 = failure
//   GetSize(int piece, double* w, double* h) -> int logical units; 0 = failure
//   Draw(int piece, int layer, double scale, CShape*, const XY* origin) -> int
//   SetOption(int option, double value) -> int
//   GetErrString(QString* text)                     the last error; optional
// Every failure is a thrown CScriptError in the words the scripts have always shown.
#pragma once
#include "platform/Module.h"
#include <QString>
#include <QVector>

class CShape;
struct XY;

class CShapeModule {
public:
    static constexpr int MaxParams = 30;   // p[0] the selector, p[1] .. p[29] the values

    CShapeModule() = default;
    ~CShapeModule();   // ExitModule, then the module is freed
    CShapeModule(const CShapeModule&) = delete;
    CShapeModule& operator=(const CShapeModule&) = delete;

    // "load": another module is given its ExitModule and freed; the name is loaded (a name
    // already loaded keeps its one hold) and InitModule called. An empty name only unloads.
    // Throws "Cannot load DLL: <name>".
    void Load(const QString& name);
    void Unload();
    bool IsLoaded() const { return m_module.IsLoaded(); }
    QString GetName() const { return m_sName; }

    // The module calls; scaled values are the caller's (the script's values times the scale).
    void SetParams(int selector, const QVector<double>& scaledValues);
    void GetSize(int piece, double& width, double& height);
    void Draw(int piece, int layer, double scale, CShape* shape, const XY* origin);
    void SetOption(int option, double value);

private:
    void* Require(const char* entry, const QString& noModule);
    QString ErrorText(const QString& fallback);

    CModule m_module;
    QString m_sName;
};
