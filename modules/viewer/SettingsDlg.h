// The viewer's settings dialog: the seven colours, the grid steps and the snap zone. Every field
// is checked before anything is taken over, so a field out of range leaves every setting as it
// was (colours included).
#pragma once
#include "host/Dialog.h"

namespace kview {

class CViewerSettingsDlg : public CDialog {
    Q_OBJECT
public:
    explicit CViewerSettingsDlg(QWidget* owner = nullptr);

    // Checks the four fields (range message on the first that fails), then takes the colours and
    // the fields over. False when a field failed.
    bool TakeOver();

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    QWidget* m_pOwner;
};

} // namespace kview
