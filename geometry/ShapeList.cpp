// The shape list and the slot of the shape generator.
#include "geometry/ShapeList.h"
#include "script/ScriptError.h"
#include <atomic>

namespace {
// The atomic covers the pointer alone. The generator is not owned here, so it must be taken out of
// the slot before it is deleted.
std::atomic<CShapeGenerator*> g_generator{nullptr};
} // namespace

void SetShapeGenerator(CShapeGenerator* generator)
{
    g_generator.store(generator);
}

CShapeGenerator* GetShapeGenerator()
{
    return g_generator.load();
}

CShapeList::CShapeList() = default;

CShapeList::~CShapeList()
{
    // std::vector promises no order for destroying its elements; popping from the back makes it
    // last first.
    while (!m_Shapes.empty())
        m_Shapes.pop_back();
}

void CShapeList::Add(CShape* shape)
{
    // Nulls are dropped here, which lets the loops below dereference entries unchecked.
    if (shape)
        m_Shapes.emplace_back(shape);
}

int CShapeList::GetPieces() const
{
    int pieces = 0;
    for (const auto& shape : m_Shapes)
        pieces += shape->GetNumParts();
    return pieces;
}

CShape* CShapeList::GetNext(int& position) const
{
    // position advances only on success: with two shapes, a walk from 0 ends at 2 and stays there,
    // giving null.
    if (position < 0 || size_t(position) >= m_Shapes.size())
        return nullptr;
    return m_Shapes[size_t(position++)].get();
}

CShape* CShapeList::GetShapeByName(const QString& name) const
{
    for (const auto& shape : m_Shapes)
        if (shape->GetShapeName().compare(name, Qt::CaseInsensitive) == 0)
            return shape.get();
    throw CScriptError(QStringLiteral("Shape not found: %1").arg(name), -1, -1);
}

void CShapeList::Mirror(const QString& name, char axis)
{
    CShape* shape = GetShapeByName(name);
    for (int i = 0; i < shape->GetNumParts(); ++i) {
        shape->Mirror(CShape::FirstPieceLayer + i, axis);
        shape->Normalize(CShape::FirstPieceLayer + i);
    }
}

void CShapeList::Rotate(const QString& name, double angle, bool bestFit)
{
    CShape* shape = GetShapeByName(name);
    for (int i = 0; i < shape->GetNumParts(); ++i) {
        const int layer = CShape::FirstPieceLayer + i;
        // A best fit ignores angle.
        if (bestFit) {
            shape->BestFitRect(layer);
        } else {
            shape->RotateLayer(layer, angle);
            shape->Normalize(layer);
        }
    }
}

void CShapeList::Merge(const QString& first, const QString& second, XY& offset, double angle)
{
    CShape* a = GetShapeByName(first);
    CShape* b = GetShapeByName(second);
    // Names match case-blind, so two spellings can find one shape. A refused merge is silent and
    // changes nothing.
    if (a == b || a->GetNumParts() != 1 || b->GetNumParts() != 1)
        return;
    const int layer = CShape::FirstPieceLayer;
    // second is turned and normalized before the join, so offset meets the piece in its turned
    // position.
    b->RotateLayer(layer, angle);
    b->Normalize(layer);
    CShape::MergeLayers(a->Layer(layer), b->Layer(layer), offset);
    a->Normalize(layer);
    // The emptied shape stays in the list, so positions held by a GetNext walk remain valid.
    b->m_nParts = 0;
}
