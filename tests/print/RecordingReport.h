// A reader's reporter that keeps what the reader says and answers its questions (the printing
// tests and the viewer's fuzz targets).
#pragma once
#include "modules/print/CadFiles.h"

#include <QStringList>

class CRecordingReport : public kprint::CReaderReport {
public:
    void Message(const QString& text) override { messages << text; }
    bool Question(const QString& text) override
    {
        questions << text;
        return answer;
    }
    void WaitCursor(bool on) override { waits += on ? 1 : -1; }
    QStringList messages, questions;
    bool answer = true;
    int waits = 0;
};
