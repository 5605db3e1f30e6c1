// The 3D part script: runs a part's 3D script (catalogue column Drawing3D) into a C3DScene. The
// script gets 23 modelling words on top of the script language; points can be mirrored and
// moved by an offset, and polygons made between "cutout" and "endcut" become holes of the last
// object. The 3D part view shows, turns and paints the scene; this object only builds it.
#pragma once
#include "geometry/Points.h"
#include "geometry/Scene3D.h"
#include "platform/KTypes.h"
#include "script/ScriptEngine.h"
#include <QImage>
#include <QString>
#include <memory>

// The display settings a new scene gets (the view keeps them in the profile).
struct K3DSettings {
    int segmentSize = 10;          // degrees
    int renderMode = 2;            // 0 wire frame .. 3
    bool outlineSurfaces = true;
    COLORREF fillColor = 0xDCDCDC;
    COLORREF outlineColor = 0;
};

class C3DPartScript {
public:
    enum Command {
        CMD_SIZE, CMD_CONTRAST, CMD_OUTLINE, CMD_SEGMENTSIZE, CMD_OFFSET, CMD_ROTATE, CMD_HUE, CMD_IMAGE, CMD_CONNECT,
        CMD_CLONE, CMD_CUBE, CMD_RECT, CMD_FRAME, CMD_CUTOUT, CMD_ENDCUT, CMD_CIRCLE, CMD_CYL, CMD_CONE, CMD_TRI,
        CMD_QUAD, CMD_POLY, CMD_MIRROR, CMD_SETCENTER, CMD_COUNT
    };
    static const char* const c_Words[CMD_COUNT];

    C3DPartScript();
    ~C3DPartScript();
    C3DPartScript(const C3DPartScript&) = delete;
    C3DPartScript& operator=(const C3DPartScript&) = delete;

    // Builds a new scene from the script. The view angles are previousAngles when given, else
    // those of this object's previous scene, else (45, -45, 0). A script error is thrown with
    // the 3D script's kind (154) and its line; the scene built so far is kept (GetScene).
    C3DScene& Build(const QString& script, const QString& symbols, const QString& values,
                    const double* previousAngles, const K3DSettings& settings);

    C3DScene* GetScene() const { return m_pScene.get(); }

    // The command code of a word, 0x7000 for an evaluator function, -1 when unknown.
    int FindCommand(const QString& word) const { return m_engine.LookupCommand(word); }
    CScriptEngine& GetEngine() { return m_engine; }

    // What the script set: the model size and centring offset, the background picture.
    CPoint3D GetSize() const { return m_size; }
    CPoint3D GetCenter() const { return m_center; }
    bool IsAutoCenter() const { return m_bAutoCenter; }
    const QImage& GetPicture() const { return m_picture; }
    int GetPictureMode() const { return m_nPictureMode; }

private:
    static int OnScriptCommand(void* self, CScriptEngine* engine);
    bool Execute(CScriptEngine& e);
    CPoint3D ReadPoint(CScriptEngine& e, int first, bool raw);
    static int ReadAxis(CScriptEngine& e, int index);
    // The cut-out flag for a new polygon; a hole needs an object to belong to.
    bool Cut() const;

    CScriptEngine m_engine;
    std::unique_ptr<C3DScene> m_pScene;
    QString m_sSymbols, m_sValues;
    CPoint3D m_size, m_center, m_offset;
    bool m_mirror[3] = {false, false, false};
    bool m_bAutoCenter = true;
    bool m_bOutlineSurfaces = true;
    bool m_bOutlined = true;
    bool m_bCut = false;
    QString m_sPicture;
    QImage m_picture;
    int m_nPictureMode = 0;
};
