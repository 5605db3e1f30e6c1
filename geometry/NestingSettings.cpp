// Nesting settings in the user profile.
#include "geometry/NestingSettings.h"
#include "platform/Settings.h"

namespace {
// Read and Write look values up under this section and the same seven key strings. A key changed
// in only one of them would make Read fall back to the default without notice.
const QString kNestingSection = QStringLiteral("Nesting");
}

CNestingSettings CNestingSettings::Read()
{
    // The default-constructed object brings the member initialisers in as fallbacks, so an empty
    // profile gives a top waste of 2000, read as 200 mm.
    return Read(CNestingSettings());
}

CNestingSettings CNestingSettings::Read(const CNestingSettings& defaults)
{
    // Starting from a copy lets each field serve as the fallback of its own key. Values are taken
    // as stored; HalfGap and Mode do their limiting on access.
    CNestingSettings s = defaults;
    s.m_nTopWaste = GetProfileInt(kNestingSection, QStringLiteral("Abfall Oben"), s.m_nTopWaste);
    s.m_nRightWaste = GetProfileInt(kNestingSection, QStringLiteral("Abfall Rechts"), s.m_nRightWaste);
    s.m_nLeftMargin = GetProfileInt(kNestingSection, QStringLiteral("Rand Links"), s.m_nLeftMargin);
    s.m_nBottomMargin = GetProfileInt(kNestingSection, QStringLiteral("Rand Unten"), s.m_nBottomMargin);
    s.m_nGap = GetProfileInt(kNestingSection, QStringLiteral("Rand zwischen Teile"), s.m_nGap);
    s.m_nMode = GetProfileInt(kNestingSection, QStringLiteral("Optimierungs Modus"), s.m_nMode);
    s.m_nPrecision = GetProfileInt(kNestingSection, QStringLiteral("Optimierungsgenauigkeit"), s.m_nPrecision);
    return s;
}

bool CNestingSettings::Write() const
{
    bool ok = WriteProfileInt(kNestingSection, QStringLiteral("Abfall Oben"), m_nTopWaste);
    // The call stands before "&& ok" so that the key is still written after an earlier failure;
    // the other way round, short-circuiting would skip it.
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Abfall Rechts"), m_nRightWaste) && ok;
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Rand Links"), m_nLeftMargin) && ok;
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Rand Unten"), m_nBottomMargin) && ok;
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Rand zwischen Teile"), m_nGap) && ok;
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Optimierungs Modus"), m_nMode) && ok;
    ok = WriteProfileInt(kNestingSection, QStringLiteral("Optimierungsgenauigkeit"), m_nPrecision) && ok;
    return ok;
}
