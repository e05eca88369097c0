// KvApplication: the program's process-wide objects. The service module
// dmNet, the storage module dmDb and the main window FormMain are created in
// that order and destroyed in the reverse order; each is reachable through
// its global reference while it lives. main() and the window tests build
// the program through this one class, so a test starts the window exactly
// as the program does.
#pragma once

#include <memory>

class TdmNet;
class TdmDb;
class TFormMain;

extern TdmNet* dmNet;
extern TFormMain* FormMain;

class KvApplication {
public:
    // Needs the toolkit's application object. Creates the three objects.
    KvApplication();
    // Destroys them: the window, then dmDb, then dmNet.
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
