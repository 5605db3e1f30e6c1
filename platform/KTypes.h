// Windows values the system keeps by number: integer types, colours and the
// message-box type bits and answers that modules and stored data rely on.
#pragma once
#include <cstdint>
#include <QColor>

typedef std::uint32_t UINT;
typedef std::uint32_t DWORD;
typedef std::uint32_t COLORREF;   // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

QColor ColorFromRef(COLORREF c);
COLORREF ColorToRef(const QColor& c);

// Message-box buttons, icons and default buttons.
enum : UINT {
    MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
    MB_TYPEMASK = 0x0F,
    MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00,
    // Ours: Esc and the window's close answer No, for a Yes/No box where only Yes goes on (a box
    // without it keeps both away: No may be the answer that drops something).
    MB_ESCAPENO = 0x01000000,
};

// Message-box answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };
