// kivero: the desktop notebook.
#include <QApplication>

#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int code = 0;
    {
        KvApplication program;
        program.Window().show();
        code = app.exec();
    }
    (void)code;
    return 0;
}
