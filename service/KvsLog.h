// KvsLog: the service's log, one line per event on standard error with the
// UTC time in front (a service manager or the terminal keeps it). Lines
// never carry a password, a token, a captcha code, a record or a sign-in
// code: callers pass what happened and to which account or notebook id.
#pragma once

#include <string>

class KvsLog {
public:
    KvsLog() = delete;
    static void Line(const std::string& text);
    // Quiet mode for tests that start many servers in one process.
    static void SetQuiet(bool quiet);
};
