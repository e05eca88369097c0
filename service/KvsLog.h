// KvsLog: the service's log, one line per event on standard error with the
// UTC time in front (a service manager or the terminal keeps it). Lines
// never carry a password, a token, a captcha code, a record or a sign-in
// code: callers pass what happened and to which account or notebook id.
// Much of a line comes from outside (paths, account names, error texts), so
// every line is escaped here, where no caller can forget it: control
// characters (C0, DEL and the UTF-8 forms of C1) become "\xNN" and a
// backslash is doubled, so a line can neither be split into a forged second
// line nor drive the terminal that shows it.
#pragma once

#include <string>

class KvsLog {
public:
    KvsLog() = delete;
    static void Line(const std::string& text);
    // The text as it is written: control characters escaped.
    static std::string Escape(const std::string& text);
    // Quiet mode for tests that start many servers in one process.
    static void SetQuiet(bool quiet);
};
