// The post-processing module interface: what a module such as Tessellor or Platemend exports
// for a production run's post-processing steps, and what the host hands it.
//
// A module is a shared library <Name>.so in the program folder, linked against libkestrin. It
// exports, with C names:
//
//   extern "C" int Process(int shopNo, PROCESS_INFO* info, const QString* args);
//       Does the module's work for production run shopNo. 1 means success; any other value is
//       a failure whose reason the module keeps for GetErrString. args is the text behind the
//       step's name in the production type's PostProcessor list (empty when there is none).
//
//   extern "C" QString* GetErrString(QString* text);      (optional)
//       Copies the module's last error into *text and returns text. The host presets the text
//       to "-- no error info. --" and calls it only after a failed Process.
//
// The record and the connections stay the host's; they are valid for the one Process call and
// are handles in the calling thread's database session, so the module sees the run's rows as
// written. No transaction is open during the call. A module may register the files it creates
// through GetFactory()->RegisterFile and change the Info of the run's order row, which becomes
// the run's summary.
#pragma once
#include <QString>

class CDbConnection;

struct PROCESS_INFO {
    CDbConnection* pCatalog;      // the open catalogue
    int nReserved;                // always 0
    CDbConnection* pProduction;   // the run's production database
};

typedef int (*PROCESS_PROC)(int shopNo, PROCESS_INFO* info, const QString* args);
typedef QString* (*POSTPROCESS_ERRSTRING_PROC)(QString* text);
