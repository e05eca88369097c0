#include "ui/window/KvApplication.h"

#include "storage/dmDb.h"
#include "sync/dmNet.h"
#include "ui/window/FormMain.h"

KvApplication::KvApplication() {
    _net = std::make_unique<TdmNet>();
    _db = std::make_unique<TdmDb>();
    _window = std::make_unique<TFormMain>(*_net, *_db);
}

KvApplication::~KvApplication() {
    _window.reset();
    _db.reset();
    _net.reset();
}
