// This workstation's id, the owner id of the sheet locks that several workstations share.
//
// Machine settings "Config" / "Workstation ID" hold 8 hex digits of a random non-zero 32-bit
// value, made once from the system's random source and written back. The id is the first four
// bytes (little-endian) of SHA-256 over that value, the host name and the login name, joined
// by line feeds; 0 becomes 1. It stays the same across runs of one user on one installation,
// and differs between cloned installations and between users of one machine.
#pragma once
#include <QString>
#include <cstdint>

// The id for the machine settings in force. When the new value cannot be written, message
// 1419 shows (once per run) and the value made holds for the rest of this run.
std::uint32_t GetWorkstationID();

// The login name: from the password database, else $USER; at most 50 characters.
QString GetLoginName();

// The id from its three parts (exposed for tests).
std::uint32_t MakeWorkstationID(const QString& installationId, const QString& host, const QString& user);
