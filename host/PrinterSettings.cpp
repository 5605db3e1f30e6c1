// Printer purposes and their descriptions.
#include "host/PrinterSettings.h"
#include "platform/Settings.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Index 0 is the default purpose, 1 to 4 the numbered ones, and g_nPrinterType is the index in
// force. The elements stay in place, so a purpose can find out whether it is in force by comparing
// its own address.
CPrinterSettings g_purposes[5];
// A copy, not a reference: a changed purpose reaches it only through Select.
KPrinterDescription g_appPrinter;

QString Section(const QString& name)
{
    return QStringLiteral("Printers/") + name;
}

} // namespace

QString PrinterPurposeName(int type)
{
    // The names also serve as the keys of the stored settings, so changing one loses what was
    // saved under it.
    if (type == 0)
        return QStringLiteral("Default Printer");
    if (type >= 1 && type <= 4)
        return QStringLiteral("Printer %1").arg(type);
    return QString();
}

CPrinterSettings& PrinterPurpose(int type)
{
    // Out-of-range types are clamped: -3 gives purpose 0, 9 gives purpose 4.
    return g_purposes[qBound(0, type, 4)];
}

KPrinterDescription ApplicationPrinter()
{
    return g_appPrinter;
}

void SetApplicationPrinter(const KPrinterDescription& desc)
{
    g_appPrinter = desc;
}

// --- descriptions --------------------------------------------------------------------------------

QString PrinterModeValue(const QString& mode, const QString& key)
{
    // The first matching entry wins, and entries without a key before "=" are skipped.
    // "PageSize=A4; orientation = 2" asked for "Orientation" gives "2".
    for (const QString& part : mode.split(QLatin1Char(';'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1).trimmed();
    }
    return QString();
}

QString WithPrinterModeValue(const QString& mode, const QString& key, const QString& value)
{
    // Other entries keep their order and text; a missing key goes to the end. "PageSize=A4" with
    // Orientation 2 becomes "PageSize=A4;Orientation=2", and an empty mode becomes
    // "Orientation=2".
    QStringList parts = mode.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    bool found = false;
    for (QString& part : parts) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            part = key + QLatin1Char('=') + value;
            found = true;
        }
    }
    if (!found)
        parts << key + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(';'));
}

void ApplyPrinterDescription(const KPrinterDescription& desc, QPrinter& printer)
{
    const QString mode = desc.mode;
    // Naming a valid printer switches a QPrinter back to native output, so one set up for a PDF
    // file must not get the name.
    if (!desc.name.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat)
        printer.setPrinterName(desc.name);
    const QString paper = PrinterModeValue(mode, QStringLiteral("PageSize"));
    // A4 stays when the entry is missing or matches no known page size key.
    QPageSize size(QPageSize::A4);
    if (!paper.isEmpty()) {
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
            if (QPageSize::key(QPageSize::PageSizeId(id)).compare(paper, Qt::CaseInsensitive) == 0) {
                size = QPageSize(QPageSize::PageSizeId(id));
                break;
            }
    }
    printer.setPageSize(size);
    printer.setPageOrientation(PrinterModeValue(mode, QStringLiteral("Orientation")) == QLatin1String("2")
                                   ? QPageLayout::Landscape : QPageLayout::Portrait);
    // A missing or unreadable number reads as 0, here no duplex, and further down the printer's
    // own resolution.
    const int duplex = PrinterModeValue(mode, QStringLiteral("Duplex")).toInt();
    printer.setDuplex(duplex == 1 ? QPrinter::DuplexLongSide : duplex == 2 ? QPrinter::DuplexShortSide
                                                                            : QPrinter::DuplexNone);
    // Only an explicit "0" gives greyscale; a missing entry means colour.
    printer.setColorMode(PrinterModeValue(mode, QStringLiteral("ColorMode")) == QLatin1String("0")
                             ? QPrinter::GrayScale : QPrinter::Color);
    const int dpi = PrinterModeValue(mode, QStringLiteral("Resolution")).toInt();
    if (dpi > 0)
        printer.setResolution(dpi);
}

// Writes the codes ApplyPrinterDescription reads. An A4 portrait colour printer at 600 dpi without
// duplex gives "PageSize=A4;Orientation=1;Duplex=0;ColorMode=1;Resolution=600". Any other duplex
// mode, such as automatic, is stored as 0.
KPrinterDescription DescribePrinter(const QPrinter& printer)
{
    KPrinterDescription d;
    d.name = printer.printerName();
    const QPageLayout layout = printer.pageLayout();
    const int duplex = printer.duplex() == QPrinter::DuplexLongSide ? 1
                       : printer.duplex() == QPrinter::DuplexShortSide ? 2 : 0;
    d.mode = QStringLiteral("PageSize=%1;Orientation=%2;Duplex=%3;ColorMode=%4;Resolution=%5")
                 .arg(QPageSize::key(layout.pageSize().id()))
                 .arg(layout.orientation() == QPageLayout::Landscape ? 2 : 1)
                 .arg(duplex)
                 .arg(printer.colorMode() == QPrinter::GrayScale ? 0 : 1)
                 .arg(printer.resolution());
    return d;
}

// --- one purpose ---------------------------------------------------------------------------------

int CPrinterSettings::Load(const QString& name)
{
    KPrinterDescription d;
    d.name = GetMachineString(Section(name), QStringLiteral("DevNames"), QString());
    d.mode = GetMachineString(Section(name), QStringLiteral("DevMode"), QString());
    m_nOrientation = 0;
    if (d.IsEmpty()) {
        // Emptied first because UseSystemDefaults leaves the description alone when the system has
        // no default printer. The result 1 tells the caller that nothing was stored.
        m_desc = KPrinterDescription();
        UseSystemDefaults();
        return 1;
    }
    m_desc = d;
    return 0;
}

int CPrinterSettings::Save(const QString& name) const
{
    // Two separate variables, so the name is written even when the mode fails. The orientation
    // override is not saved.
    const bool a = WriteMachineString(Section(name), QStringLiteral("DevMode"), m_desc.mode);
    const bool b = WriteMachineString(Section(name), QStringLiteral("DevNames"), m_desc.name);
    return a && b ? 0 : 1;
}

KPrinterDescription CPrinterSettings::Effective() const
{
    // Also without a printer: the PDF file the pages then go into takes the orientation.
    KPrinterDescription d = m_desc;
    // 0 means no override; 1 or 2 replaces the stored orientation in the returned copy only.
    if (m_nOrientation)
        d.mode = WithPrinterModeValue(d.mode, QStringLiteral("Orientation"), QString::number(m_nOrientation));
    return d;
}

void CPrinterSettings::Select()
{
    SetApplicationPrinter(Effective());
}

void CPrinterSettings::SetOrientation(int mode)
{
    if (mode != 1 && mode != 2)
        return;
    m_nOrientation = mode;
    // Only the purpose in force may change the application's printer; the range check comes first
    // because the type is used as an index.
    if (g_nPrinterType >= 0 && g_nPrinterType <= 4 && &g_purposes[g_nPrinterType] == this)
        Select();
}

void CPrinterSettings::UseSystemDefaults()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return;
    QPrinter printer(info);
    m_desc = DescribePrinter(printer);
    // Falls back to the system's name for the printer, since a description without one would
    // select no printer.
    if (m_desc.name.isEmpty())
        m_desc.name = info.printerName();
    m_nOrientation = 0;
}

bool CPrinterSettings::Setup(QWidget*)
{
    KPrintDialogRequest request;
    // The dialog starts from the stored description, without the override. Cancel changes nothing.
    request.printer = m_desc;
    request.pageRange = false;
    if (!GetUI()->PrintDialog(request))
        return false;
    m_desc = request.printer;
    // The orientation chosen in the dialog must count, so an earlier override is dropped before
    // Select.
    m_nOrientation = 0;
    if (g_nPrinterType >= 0 && g_nPrinterType <= 4 && &g_purposes[g_nPrinterType] == this)
        Select();
    return true;
}

// --- purposes ------------------------------------------------------------------------------------

void LoadPrinterPurposes()
{
    g_purposes[0].Load(PrinterPurposeName(0));
    g_purposes[0].Select();
    g_nPrinterType = 0;
    for (int t = 1; t <= 4; ++t)
        g_purposes[t].Load(PrinterPurposeName(t));
}

void SelectPrinter(int type, int mode)
{
    // Selecting the purpose in force again without a mode keeps its override.
    if (type == g_nPrinterType && mode == 0)
        return;
    const int current = g_nPrinterType;
    // Saved before the new type is checked, so a call with type -1 just saves the current purpose
    // and leaves it in force.
    if (current >= 0 && current <= 4)
        g_purposes[current].Save(PrinterPurposeName(current));
    if (type < 0 || type > 4)
        return;
    if (type != current) {
        if (current >= 0 && current <= 4)
            g_purposes[current].ClearOverride();
        g_purposes[type].ClearOverride();
    }
    // Must be set before SetOrientation, which passes the change on only for the purpose in force.
    // With type 2 and mode 2, Select first installs the stored orientation, then SetOrientation
    // installs landscape.
    g_nPrinterType = type;
    g_purposes[type].Select();
    if (mode > 0)
        g_purposes[type].SetOrientation(mode);
}

void SetPrinterMode(int mode)
{
    // Modes other than 1 and 2 are ignored by SetOrientation, so 0 does not remove an override.
    if (g_nPrinterType >= 0 && g_nPrinterType <= 4)
        g_purposes[g_nPrinterType].SetOrientation(mode);
}
