// Nesting settings in the user profile.
#include "geometry/NestingSettings.h"
#include "platform/Settings.h"

namespace {
const QString kSection = QStringLiteral("Nesting");
}

CNestingSettings CNestingSettings::Read()
{
    return Read(CNestingSettings());
}

CNestingSettings CNestingSettings::Read(const CNestingSettings& defaults)
{
    CNestingSettings s = defaults;
    s.m_nTopWaste = GetProfileInt(kSection, QStringLiteral("Abfall Oben"), s.m_nTopWaste);
    s.m_nRightWaste = GetProfileInt(kSection, QStringLiteral("Abfall Rechts"), s.m_nRightWaste);
    s.m_nLeftMargin = GetProfileInt(kSection, QStringLiteral("Rand Links"), s.m_nLeftMargin);
    s.m_nBottomMargin = GetProfileInt(kSection, QStringLiteral("Rand Unten"), s.m_nBottomMargin);
    s.m_nGap = GetProfileInt(kSection, QStringLiteral("Rand zwischen Teile"), s.m_nGap);
    s.m_nMode = GetProfileInt(kSection, QStringLiteral("Optimierungs Modus"), s.m_nMode);
    s.m_nPrecision = GetProfileInt(kSection, QStringLiteral("Optimierungsgenauigkeit"), s.m_nPrecision);
    return s;
}

bool CNestingSettings::Write() const
{
    bool ok = WriteProfileInt(kSection, QStringLiteral("Abfall Oben"), m_nTopWaste);
    ok = WriteProfileInt(kSection, QStringLiteral("Abfall Rechts"), m_nRightWaste) && ok;
    ok = WriteProfileInt(kSection, QStringLiteral("Rand Links"), m_nLeftMargin) && ok;
    ok = WriteProfileInt(kSection, QStringLiteral("Rand Unten"), m_nBottomMargin) && ok;
    ok = WriteProfileInt(kSection, QStringLiteral("Rand zwischen Teile"), m_nGap) && ok;
    ok = WriteProfileInt(kSection, QStringLiteral("Optimierungs Modus"), m_nMode) && ok;
    ok = WriteProfileInt(kSection, QStringLiteral("Optimierungsgenauigkeit"), m_nPrecision) && ok;
    return ok;
}
