#include "ui/window/KvApplication.h"

#include "storage/dmDb.h"
#include "sync/dmNet.h"
#include "ui/window/FormMain.h"

KvApplication::KvApplication() {
    _net = std::make_unique<TdmNet>();
    _db = std::make_unique<TdmDb>();
    // The service module reads the open notebook's sign-in state and token
    // through the facade (the synced-flag check after an opening, say).
    _net->Bind(&_db->Db());
    _window = std::make_unique<TFormMain>(*_net, *_db);
}

KvApplication::~KvApplication() {
    _window.reset();
    // A background task may still queue its effect: it finds no notebook.
    _net->Bind(nullptr);
    _db.reset();
    _net.reset();
}
