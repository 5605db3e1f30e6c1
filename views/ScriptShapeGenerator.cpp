// Cutting shapes for production from the parts' Shapes scripts.
#include "views/ScriptShapeGenerator.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"

bool CScriptShapeGenerator::GenerateShapes(CShapeList& request)
{
    // The production run asks only for parts of a class with production: an empty script or
    // macro would let the row count as produced without a single piece.
    if (request.m_sScript.trimmed().isEmpty() || request.m_sMacro.trimmed().isEmpty()) {
        ReportError(FormatStr(60205, request.m_sPartName.isEmpty() ? request.m_sLabel : request.m_sPartName));
        return false;
    }
    return m_runner.GenerateShapes(request);
}
