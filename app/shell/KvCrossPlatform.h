// KvCrossPlatform: what depends on the desktop the program runs on: the
// device identifier, the platform code sent to the service, and opening a URL
// or file in the user's default application.
#pragma once

#include <QString>

namespace KvCrossPlatform {

// The platform code of this desktop build, sent to the service.
constexpr int kPlatformCode = 2;

QString GetDeviceId();
int GetPlatformCode();

// Hands the text unchanged, as one argument, to the desktop launcher
// (xdg-open found on PATH), started detached and without a shell, so no
// character of it is interpreted. Returns at once; failures are only logged.
void OpenUrl(const QString& text);

}  // namespace KvCrossPlatform
