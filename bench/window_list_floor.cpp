// window_list_floor: the floor of the window's start, executed by
// window_list_bench exactly as it executes kivero. It opens the notebook
// given on the command line into the same tables with the storage module
// alone, shows the titles of the list table in a plain list view, and
// writes "rows N" to the descriptor named by KIVERO_ROWS_PAINTED_FD once
// the view has first been painted with rows and put on screen. No Kivero
// window, no browser engine: what is left of starting is opening the
// notebook and painting a list.
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"

namespace {
class PaintMark : public QObject {
public:
    PaintMark(QListView* list, int fd) : _list(list), _fd(fd) { list->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_marked && _list->model()->rowCount() > 0) {
            _marked = true;
            QTimer::singleShot(0, this, [this] {
                const QByteArray line = "rows " + QByteArray::number(_list->model()->rowCount()) + "\n";
                (void)!write(_fd, line.constData(), static_cast<size_t>(line.size()));
                close(_fd);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* _list;
    int _fd;
    bool _marked = false;
};
}  // namespace

int main(int argc, char** argv) {
    const char* fd = std::getenv("KIVERO_ROWS_PAINTED_FD");
    if (argc < 2 || !fd) {
        std::fprintf(stderr, "usage: KIVERO_ROWS_PAINTED_FD=N window_list_floor NOTEBOOK\n");
        return 2;
    }
    QApplication app(argc, argv);
    TdmDb module;
    if (module.Db().OpenDb(QString::fromLocal8Bit(argv[1]), QString()) != KVR_SUCCESS) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    KvMemTable* headers = module.FDMemTableHeaders;
    QListView list;
    list.setUniformItemSizes(true);
    list.setModel(headers);
    list.setModelColumn(headers->FieldIndex(KvField::Title));
    PaintMark mark(&list, std::atoi(fd));
    list.resize(800, 600);
    list.show();
    return app.exec();
}
