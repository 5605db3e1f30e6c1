// Texts that pages print: the input expanded as a text-macro template (without a catalogue or
// databases: their macros give their failure texts), then drawn by every barcode symbology.
#include "FuzzTarget.h"
#include "modules/print/Barcodes.h"
#include "platform/DrawSurface.h"
#include "script/TextMacros.h"

namespace {

bool Callback(const QString& name, const QString& arguments, QString& value)
{
    if (name == QLatin1String("field")) {
        value = arguments + QStringLiteral("&field(") + arguments + QLatin1Char(')');
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    QString text = FuzzText(data, size);
    ExpandMacroText(text, &Callback);
    for (const char* symbology : {"Code128", "Code39", "I2of5", "RationalCodabar"}) {
        CRecordingSurface dc;
        const QString input = FuzzText(data, std::min<size_t>(size, 64));
        kprint::DrawBarcodeItem(dc, 0, 0, QString::fromLatin1(symbology), input, 3, 100);
        FUZZ_CHECK(dc.MappingDepth() == 0);
    }
    return 0;
}
