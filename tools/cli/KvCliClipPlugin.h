// The two entries of the clipboard plugin (libkivero-cli-clip.so), looked up
// by name with dlsym. Both sides are built from one tree with one Qt, so Qt
// types may cross.
#pragma once

class QCoreApplication;
class QString;

extern "C" {
// Makes the GUI application (a QGuiApplication) for argc and argv.
typedef QCoreApplication* (*KvClipMakeApplicationFn)(int* argc, char** argv);
// Puts *value on the clipboard as a secret, calls copied(context), waits
// until it was cleared after seconds or replaced; 1 when it was cleared.
typedef int (*KvClipHoldFn)(const QString* value, int seconds, void (*copied)(void*), void* context);
}
