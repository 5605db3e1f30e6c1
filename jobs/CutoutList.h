// The cutouts of one sheet row as far as the sheet uses them: the text stored in the row's
// Cutouts field, the row it belongs to, whether it was changed and whether it may be changed.
// The catalogue bar hands the list to the shapes view, which edits and draws it.
#pragma once
#include <QString>

class CCutoutList {
public:
    // Loads a row's text (not appending): the list is then unmodified.
    void SetText(const QString& text, long rowID);
    QString GetText() const { return m_sText; }
    // An editor changes the text: the list is then modified.
    void Edit(const QString& text);
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    long GetRowID() const { return m_nRowID; }
    bool IsEditable() const { return m_bEditable; }
    void SetEditable(bool editable) { m_bEditable = editable; }

private:
    QString m_sText;
    long m_nRowID = 0;
    bool m_bModified = false;
    bool m_bEditable = false;
};
