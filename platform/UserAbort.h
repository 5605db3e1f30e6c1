// The stop a person asked for: thrown through everything between the place that noticed it
// (a script, a shape generator, a dialog's stop button) and the command the person started,
// which ends quietly. Deliberately not a std::exception, so that handlers for errors never
// swallow it by accident.
#pragma once

class CUserAbort {
public:
    CUserAbort() = default;
};
