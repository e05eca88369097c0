// MacDeviceIdentifier: storage of this installation's device identifier.
//
// The identifier lives in "$HOME/.<app>_device_id.txt", where <app> is the
// environment variable APP_NAME when set and not empty, else "kivero". The
// file holds 32 upper-case hex digits (a time-based GUID without braces and
// dashes), UTF-8, no line break. It is created once and then only read; no
// value is kept in memory.
#pragma once

#include <QString>

namespace MacDeviceIdentifier {

// The path of the identifier file, or an empty text when HOME is unset.
QString DeviceIdFilePath();

// Reads the identifier, creating the file when it is missing or blank.
// Never empty: when the file cannot be read or written the result is
// "Err_" followed by a random number from 0 to 999999, and nothing is
// written, so the next call tries again.
QString ReadOrCreateDeviceId();

}  // namespace MacDeviceIdentifier
