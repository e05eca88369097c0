// KvLog: the program's diagnostic log, one class-level operation that takes a
// finished line.
//
// By default the sink is empty and every line is discarded: nothing is
// created on disk and nothing reaches the console. Setting the environment
// variable KIVERO_LOG before Init turns a sink on: the word "stderr" writes to
// the standard error stream, anything else is taken as a file path that lines
// are appended to (created with mode 0600). Each line reaches the sink with a
// single write under one process-wide mutex, so lines from the UI thread and
// the background tasks never interleave. Callers never put passwords, tokens,
// keys, key masks, request bodies or decrypted documents into a line.
#pragma once

#include <QString>

class KvLog {
public:
    KvLog() = delete;

    // Reads KIVERO_LOG and (re)opens the sink it names; an unset or empty
    // variable leaves the sink empty. Log calls it once by itself when no one
    // has yet.
    static void Init();

    // Writes one line. Line breaks inside the text are replaced by blanks so
    // that one call is always one line. Never fails; a failed write is dropped.
    static void Log(const QString& line);
};
