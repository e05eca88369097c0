// libkivero-cli-clip.so: the GUI application and the clipboard for clip,
// built as a plugin so that no other command loads Qt's GUI module.
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include "KvCliClipPlugin.h"
#include "ui/editor/KvSecretClipboard.h"

#define KV_CLIP_EXPORT extern "C" __attribute__((visibility("default")))

KV_CLIP_EXPORT QCoreApplication* KvClipMakeApplication(int* argc, char** argv) {
    return new QGuiApplication(*argc, argv);
}

KV_CLIP_EXPORT int KvClipHold(const QString* value, int seconds, void (*copied)(void*), void* context) {
    KvSecretClipboard clipboard;
    clipboard.CopySecret(*value, seconds);
    copied(context);
    // The clipboard holds the text only while this process owns it: wait
    // until the countdown has cleared it or something else was copied.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!clipboard.IsPending()) loop.quit();
    });
    poll.start(100);
    loop.exec();
    return QGuiApplication::clipboard()->text().isEmpty() ? 1 : 0;
}
