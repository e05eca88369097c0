// KvCliClip: the clipboard half of clip, in a plugin of its own
// (libkivero-cli-clip.so), loaded with dlopen by clip alone.
//
// The clipboard needs Qt's GUI module, whose libraries (X11, OpenGL, fonts,
// D-Bus) would otherwise be loaded by every command at start. The plugin is
// looked up through the program's RUNPATH (beside it in the build tree, in
// the private library folder once installed), then in those two places by
// hand, as the encryption library is.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QCoreApplication;

namespace KvCliClip {

// The plugin's file name.
constexpr const char* kPluginName = "libkivero-cli-clip.so";

// Loads the plugin and makes the GUI application there; nullptr when the
// plugin cannot be loaded (LoadError says why).
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv);
// Why the plugin could not be loaded; empty when it was, or was not tried.
QString LoadError();
// Puts value on the clipboard as a secret, calls copied, and waits until the
// clipboard was cleared after seconds or something else was copied; true
// when it was cleared. Only after MakeApplication made the application.
bool Hold(const QString& value, int seconds, const std::function<void()>& copied);

}  // namespace KvCliClip
