// The viewer's settings dialog.
#include "modules/viewer/SettingsDlg.h"
#include "modules/viewer/ViewerState.h"
#include "host/Controls.h"
#include "host/HostHelpers.h"
#include "platform/Language.h"
#include "platform/Numbers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kview {

namespace {

// The pointer leads to the live setting. OnInitDialog reads through it and TakeOver writes through
// it, so a new colour needs only an entry in the list.
struct KColourControl {
    UINT id;
    const char* fallback;
    COLORREF* value;
};

// The colour buttons in their two columns, and what each edits.
QVector<KColourControl> ColourControls()
{
    // The order places the buttons, not the ids: the first four fill the left column, the rest the
    // right one.
    return {
        {1000, "&Background color", &g_Settings.clrBackground}, {1003, "&Grid color", &g_Settings.clrGrid},
        {1005, "&Cross color", &g_Settings.clrHaircross},       {1001, "&Plate color", &kprint::g_clrPlate},
        {1006, "&Move color", &kprint::g_clrMoves},             {1002, "&Torch color", &kprint::g_clrTorch},
        {1004, "&Pen color", &kprint::g_clrPen},
    };
}

// The limits are in whole millimetres as typed, while the settings hold tenths.
struct KField {
    UINT id;
    int low, high;
};
// TakeOver reads the results by position: entries 0 and 1 are the grid steps, 2 and 3 the snap
// zone. Reordering them here would swap the settings.
const KField kFields[] = {{1007, 1, 1000}, {1008, 1, 1000}, {1009, 1, 100}, {1010, 1, 100}};

// A text of the dialog in the viewer's language.
QString DialogString(const QString& key, const QString& fallback)
{
    return ViewerText(QStringLiteral("Dialog 1008"), key, fallback);
}

} // namespace

CViewerSettingsDlg::CViewerSettingsDlg(QWidget* owner)
    : CDialog(1008, QStringLiteral("Dialogs/Plate_Viewer"), owner), m_pOwner(owner)
{
}

// Each button and field carries its id as object name, and for the buttons the id is also the key
// of the text in the language file. The fields are filled last, because they must exist before
// Control can find them.
void CViewerSettingsDlg::OnInitDialog()
{
    setWindowTitle(DialogString(QStringLiteral("caption"), QStringLiteral("Preferences")));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* colours = new QGridLayout;
    const QVector<KColourControl> controls = ColourControls();
    for (int i = 0; i < controls.size(); ++i) {
        const KColourControl& c = controls.at(i);
        auto* button = new CColorButton(this);
        button->setObjectName(QString::number(c.id));
        button->setText(DialogString(QString::number(c.id), QString::fromLatin1(c.fallback)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A colour picked later stays in the button until TakeOver reads it, so Abort has nothing
        // to undo.
        button->SetColor(*c.value);
        // Button 5, for example, lands in row 1 of column 1.
        colours->addWidget(button, i < 4 ? i : i - 4, i < 4 ? 0 : 1);
    }
    left->addLayout(colours);
    auto group = [this, left](const QString& key, const QString& fallback, UINT x, UINT y) {
        auto* box = new QGroupBox(DialogString(key, fallback), this);
        auto* row = new QHBoxLayout(box);
        for (const UINT id : {x, y}) {
            row->addWidget(new QLabel(id == x ? QStringLiteral("X:") : QStringLiteral("Y:"), box));
            auto* edit = new QLineEdit(box);
            edit->setObjectName(QString::number(id));
            row->addWidget(edit);
        }
        left->addWidget(box);
    };
    group(QStringLiteral("grid"), QStringLiteral("&Grid raster size"), 1007, 1008);
    group(QStringLiteral("snap"), QStringLiteral("&Snap zone"), 1009, 1010);
    top->addLayout(left);

    auto* buttons = new QVBoxLayout;
    auto addButton = [this, buttons](UINT id, const QString& fallback) {
        auto* b = new QPushButton(DialogString(QString::number(id), fallback), this);
        b->setObjectName(QString::number(id));
        buttons->addWidget(b);
        return b;
    };
    QPushButton* ok = addButton(1, QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(addButton(2, QStringLiteral("Abort")), &QPushButton::clicked, this, [this] { OnCancel(); });
    // Apply keeps the dialog open. When a field fails nothing is repainted; without an owner the
    // values are still taken over.
    connect(addButton(1011, QStringLiteral("&Apply")), &QPushButton::clicked, this, [this] {
        if (TakeOver() && m_pOwner)
            m_pOwner->update();
    });
    buttons->addStretch(1);
    top->addLayout(buttons);

    // Tenths of a millimetre become whole millimetres and the rest is cut: a stored 255 shows as
    // 25, and a later OK or Apply writes 250.
    Control<QLineEdit>(1007)->setText(QString::number(g_Settings.nTickX / 10));
    Control<QLineEdit>(1008)->setText(QString::number(g_Settings.nTickY / 10));
    Control<QLineEdit>(1009)->setText(QString::number(kprint::TruncInt(kprint::g_SnapZone.x * 0.1)));
    Control<QLineEdit>(1010)->setText(QString::number(kprint::TruncInt(kprint::g_SnapZone.y * 0.1)));
}

bool CViewerSettingsDlg::TakeOver()
{
    // The numbers wait here until all four have passed. Writing a setting inside the loop would
    // leave half the values changed when a later field fails.
    qint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const KField& f = kFields[i];
        QLineEdit* edit = Control<QLineEdit>(f.id);
        QString why;
        // A field that cannot be found is read as an empty text.
        if (!ReadTypedWhole(edit ? edit->text() : QString(), f.low, f.high, &values[i], &why)) {
            Ask(why, QString(), MB_OK | MB_ICONEXCLAMATION);
            if (edit) {
                // The faulty entry is focused and selected so that typing replaces it at once.
                edit->setFocus();
                edit->selectAll();
            }
            return false;
        }
    }
    // From here on nothing can fail, so colours and fields change together.
    for (const KColourControl& c : ColourControls())
        if (auto* button = Control<CColorButton>(c.id))
            *c.value = button->Color();
    // Back from millimetres to tenths: 25 typed is stored as 250, and the upper limit of 1000
    // gives 10000.
    g_Settings.nTickX = int(values[0]) * 10;
    g_Settings.nTickY = int(values[1]) * 10;
    kprint::g_SnapZone = kprint::XY(int(values[2]) * 10, int(values[3]) * 10);
    return true;
}

void CViewerSettingsDlg::OnOK()
{
    // A failed check leaves the dialog open with the entries as typed.
    if (TakeOver())
        EndDialog(IDOK);
}

} // namespace kview
