// Colour schemes: five fixed ones, the user's (profile "Colors") and the catalogue's.
#include "app/KestrinApp.h"
#include "catedit/CatalogBar.h"
#include "host/HostHelpers.h"
#include "catalog/Catalog.h"
#include "platform/Settings.h"

namespace {

// Keeps the program's seven colours in global variables and fills them from the fixed table, the
// profile or the open catalogue's attributes. ApplyScheme picks the source by number, 1000 being
// the profile and 1001 the catalogue. Each source sets the globals and m_nScheme before
// ApplyColors passes the result to the catalogue bar and the job documents.
struct SScheme {
    int number;
    COLORREF background, dark, shaded, normal, onDark, dimmed, highlighted;
};

// COLORREF holds red in its lowest byte, so 0x800000 is a dark blue and 0x005B00 a dark green.
const SScheme kSchemes[] = {
    { 0, 0xFFFFFF, 0x005B00, 0xCCF8CB, 0, 0xFFFFFF, 0x3A9F35, 0x1CC145 },   // Forest
    { 1, 0xFFFFFF, 0x800000, 0xFFE6E6, 0, 0xFFFFFF, 0xD09791, 0x3D0CBE },   // Ocean
    { 2, 0xFFFFFF, 0x1111A6, 0x8CBBEA, 0, 0xFFFFFF, 0x5263D6, 0x0A1DC9 },   // Sunset
    { 3, 0xFFFFFF, 0x710071, 0xFCB6EB, 0, 0xFFFFFF, 0x670A9A, 0x6C00D9 },   // Lavender
    { 4, 0xFFFFFF, 0x054B8B, 0x9DC4D7, 0, 0xFFFFFF, 0x4646D9, 0xFF0000 },   // Mocca
};

// The user scheme's profile keys ("Colors"), in the order of the globals.
const char* const kUserKeys[7] = { "Background", "Background Dark", "Background Shaded", "Text Normal",
                                   "Text On Dark", "Text Dimmed", "Text Hilighted" };

// Index i must mean the same colour here, in kUserKeys, in the values of SetColors and in the
// attribute names of ApplyScheme.
COLORREF* const kGlobals[7] = { &g_clrBackground, &g_clrBackground_Dark, &g_clrBackground_Shaded, &g_clrTextNormal,
                                &g_clrTextOnDark, &g_clrTextDimmed, &g_clrTextHighlighted };

void SetColors(const SScheme& s)
{
    const COLORREF values[7] = { s.background, s.dark, s.shaded, s.normal, s.onDark, s.dimmed, s.highlighted };
    for (int i = 0; i < 7; ++i)
        *kGlobals[i] = values[i];
}

} // namespace

void CKestrinApp::ApplyColors()
{
    if (auto* bar = dynamic_cast<CCatalogBar*>(GetCatalogView()))
        bar->SetColors(g_clrBackground_Shaded, g_clrBackground_Dark);
    UpdateAllDocuments(HINT_COLORS);
}

void CKestrinApp::SetUserColors()
{
    m_nScheme = 1000;
    for (int i = 0; i < 7; ++i) {
        // A missing key keeps the colour in force.
        const QString v = GetProfileString(QStringLiteral("Colors"), QString::fromLatin1(kUserKeys[i]), QString());
        bool ok = false;
        // Only a decimal number is taken; other text leaves the colour alone. The mask then keeps
        // 24 bits, so -1 becomes 0xFFFFFF.
        const qlonglong n = v.trimmed().toLongLong(&ok);
        if (ok)
            *kGlobals[i] = COLORREF(n) & 0xFFFFFF;
    }
    ApplyColors();
}

void CKestrinApp::SaveUserColors()
{
    for (int i = 0; i < 7; ++i)
        WriteProfileInt(QStringLiteral("Colors"), QString::fromLatin1(kUserKeys[i]), int(*kGlobals[i]));
}

void CKestrinApp::ApplyScheme(int scheme)
{
    if (scheme == 1000) {
        SetUserColors();
        return;
    }
    if (scheme == 1001) {
        // The catalogue's attributes; an empty or missing one gives Ocean's colour.
        const char* attributes[7] = { "Color Normal", "Color Dark", "Color Shaded", "Text Normal",
                                      "Text on Dark", "Text Shaded", "Text Hilighted" };
        // Ocean goes in first because the loop overwrites only what it can read; with no catalogue
        // open all seven colours stay Ocean's.
        SetColors(kSchemes[1]);
        CCatalog& catalog = GetCatalog();
        for (int i = 0; i < 7; ++i) {
            const QString v = catalog.IsOpen() ? catalog.GetCatalogAttr(QString::fromLatin1(attributes[i])).trimmed()
                                               : QString();
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (ok)
                *kGlobals[i] = COLORREF(n) & 0xFFFFFF;
        }
        m_nScheme = 1001;
        ApplyColors();
        return;
    }
    // A number that is not in the table, such as 7, changes nothing.
    for (const SScheme& s : kSchemes)
        if (s.number == scheme) {
            SetColors(s);
            m_nScheme = scheme;
            ApplyColors();
            return;
        }
}

void CKestrinApp::LoadColorsFromRegistry()
{
    if (!MainFrame())
        return;
    const int scheme = GetProfileInt(QStringLiteral("Colors"), QStringLiteral("Scheme"), 4);
    // A missing setting reads as 4, Mocca. The user scheme's 1000 and unknown numbers end in
    // SetUserColors.
    if ((scheme >= 0 && scheme <= 4) || scheme == 1001)
        ApplyScheme(scheme);
    else
        SetUserColors();
}
