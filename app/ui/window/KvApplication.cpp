#include "ui/window/KvApplication.h"

#include "storage/dmDb.h"
#include "sync/dmNet.h"
#include "ui/window/FormMain.h"

TdmNet* dmNet = nullptr;
TFormMain* FormMain = nullptr;

KvApplication::KvApplication() {
    _net = std::make_unique<TdmNet>();
    dmNet = _net.get();
    _db = std::make_unique<TdmDb>();
    _window = std::make_unique<TFormMain>(*_net, *_db);
    FormMain = _window.get();
}

KvApplication::~KvApplication() {
    FormMain = nullptr;
    _window.reset();
    _db.reset();
    dmNet = nullptr;
    _net.reset();
}
