// The files a production run created for a shop number (template 10484): the order's
// information text, the list of files, and a button that opens the selected file with the text
// or the binary editor of the machine settings.
#pragma once
#include "host/Dialog.h"

class QLabel;
class QListWidget;
class QPushButton;

class CCreatedFilesDlg : public CDialog {
    Q_OBJECT
public:
    explicit CCreatedFilesDlg(int shopNumber, QWidget* parent = nullptr);

    int m_nShopNumber = 0;
    QString m_sTextEditor;     // "%s" stands for the file's path
    QString m_sBinaryEditor;

    QListWidget* List() const { return m_pList; }
    QPushButton* OpenButton() const { return m_pOpen; }
    QString InfoText() const;
    // The editor command of a file type (1 the text editor, others the binary editor).
    QString EditorOf(int fileType) const;
    // The program and arguments of a command with the path put in; the command is split before
    // the path goes in, so the path is one argument whatever it holds. Empty without a program.
    static QStringList EditorCommand(const QString& command, const QString& path);
    // Starts the editor of the selected file; false when nothing was started.
    bool OpenSelected();

protected:
    void OnInitDialog() override;

private:
    void UpdateButton();
    QLabel* m_pInfo = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pOpen = nullptr;
};
