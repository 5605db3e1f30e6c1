// Printer purposes: five printer set-ups, one per printing purpose (PRINTER_TYPE), so that
// reports, shop lists and labels each go to their own printer and paper.
//
// A purpose is stored in the machine settings, section "Printers/<purpose name>" ("Default
// Printer", "Printer 1" ... "Printer 4"): "DevNames" the printer's name, "DevMode" the text of
// its settings (KPrinterDescription). Printing code selects a purpose (SelectPrinter) before it
// prints; the purpose's description then becomes the application's printer, from which every
// print dialog and printer starts. An orientation set for one print (SelectPrinter's mode,
// SetPrinterMode) applies to the printer in use only: what is stored stays as it was set up.
#pragma once
#include "host/Globals.h"
#include "platform/UserInterface.h"
#include <QString>

class QPrinter;
class QWidget;

class CPrinterSettings {
public:
    // 0 when both values came from the settings, 1 when the system's default printer was taken
    // instead (a missing or empty value counts as missing).
    int Load(const QString& name);
    // 0 when both values were written, else 1. A purpose without a printer writes empty values.
    int Save(const QString& name) const;
    // The print dialog without page range, selection and print-to-file, preset from the purpose;
    // OK replaces the purpose (and the application's printer when this purpose is in force).
    bool Setup(QWidget* parent = nullptr);
    // Makes the purpose the application's printer.
    void Select();
    // Orientation 1 portrait, 2 landscape for the printer in use (without a printer: for the PDF
    // file the pages go into); other modes change nothing.
    void SetOrientation(int mode);
    // The system's default printer; nothing changes when there is none.
    void UseSystemDefaults();

    // What is stored, and what prints (the stored description with a one-print orientation).
    const KPrinterDescription& Description() const { return m_desc; }
    KPrinterDescription Effective() const;
    void SetDescription(const KPrinterDescription& desc) { m_desc = desc; m_nOrientation = 0; }
    void ClearOverride() { m_nOrientation = 0; }

private:
    KPrinterDescription m_desc;
    int m_nOrientation = 0;     // 0 none, else 1 or 2 for the print in progress
};

// The name under which a purpose is stored; "" outside 0..4.
QString PrinterPurposeName(int type);
// The five purposes (index PRINTER_TYPE).
CPrinterSettings& PrinterPurpose(int type);
// Loads the five purposes and selects the default one (start-up).
void LoadPrinterPurposes();
// The description every print dialog and printer starts from.
KPrinterDescription ApplicationPrinter();
void SetApplicationPrinter(const KPrinterDescription& desc);

// When type is the purpose in force and mode 0, nothing. Otherwise the purpose in force is
// saved; a type outside 0..4 stops there (-1 only saves); else the purpose becomes the
// application's printer, mode 1 or 2 sets its orientation for this print, and it is in force.
void SelectPrinter(int type, int mode);
// Orientation 1 or 2 for the purpose in force; nothing otherwise.
void SetPrinterMode(int mode);

// One value of a description's settings text ("Orientation" -> "1"); "" when missing.
QString PrinterModeValue(const QString& mode, const QString& key);
QString WithPrinterModeValue(const QString& mode, const QString& key, const QString& value);
// A QPrinter set up from a description (printer name, paper, orientation, duplex, colour,
// resolution); an empty description leaves a PDF printer on A4.
void ApplyPrinterDescription(const KPrinterDescription& desc, QPrinter& printer);
// The description of a printer as set up.
KPrinterDescription DescribePrinter(const QPrinter& printer);
