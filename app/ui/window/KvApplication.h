// KvApplication: the program's three long-lived objects. The service module,
// the storage module and the main window are created in that order and
// destroyed in the reverse order. No global points at them: the window gets
// the two modules when it is made, and its pages reach them through the
// host. main() and the window tests build the program through this one
// class, so a test starts the window exactly as the program does.
#pragma once

#include <memory>

class TdmNet;
class TdmDb;
class TFormMain;

class KvApplication {
public:
    // Needs the toolkit's application object. Creates the three objects.
    KvApplication();
    // Destroys them: the window, then the storage module, then the service one.
    ~KvApplication();
    KvApplication(const KvApplication&) = delete;
    KvApplication& operator=(const KvApplication&) = delete;

    TdmNet& Net() { return *_net; }
    TdmDb& Storage() { return *_db; }
    TFormMain& Window() { return *_window; }

private:
    std::unique_ptr<TdmNet> _net;
    std::unique_ptr<TdmDb> _db;
    std::unique_ptr<TFormMain> _window;
};
