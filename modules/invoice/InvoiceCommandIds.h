// The invoice module's commands ([Menu 32001] the journal, [Menu 30003] its context menus,
// [Menu 30008] the invoice dialog, in the language file; the comment gives the English menu
// text). Help is the standard ID_HELP_USING of host/HostCommandIds.h. The print menus take ten
// print jobs from their first id on (CHostApp::InstallPrintMenus).
#pragma once
#include "platform/KTypes.h"

constexpr UINT IDM_QUIT = 31000;               // "&Quit"
constexpr UINT IDM_CANCEL = 31005;             // "&Cancel" (the invoice)
constexpr UINT IDM_EDIT = 31006;               // "&Edit..."
constexpr UINT IDM_STATUS = 31010;             // "&Set status" > "&in progress"
constexpr UINT IDM_STATUS_BOOKED = 31011;      // "&booked"
constexpr UINT IDM_STATUS_REMINDER_1 = 31012;  // "Reminder &1"
constexpr UINT IDM_STATUS_REMINDER_2 = 31013;  // "Reminder &2"
constexpr UINT IDM_STATUS_PAID = 31014;        // "&paid"
constexpr UINT IDM_PRINT_JOURNAL = 31020;      // "&Print" > "&Journal"
constexpr UINT IDM_PREVIEW_JOURNAL = 31030;    // "&Preview" > "&Journal"
constexpr UINT IDM_PRINT_INVOICE = 31040;      // "&Print" > "Invoice"
constexpr UINT IDM_PREVIEW_INVOICE = 31050;    // "&Preview" > "Invoice" (also the invoice dialog's "&Preview")
constexpr UINT IDM_INSERT = 31061;             // "&Insert"
constexpr UINT IDM_DELETE = 31062;             // "&Delete"
constexpr UINT IDM_CLOSE = 31063;              // "&Close" (the invoice dialog)
constexpr UINT IDM_OPEN_SHEET = 31065;         // "&Open sheet"
