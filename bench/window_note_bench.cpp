// window_note_bench: opening a long Markdown note in the window, with the
// window offscreen, next to its floor:
//
//   - first open: in a fresh process, the window started on a notebook
//     that holds a 64 KB Markdown note (headings, paragraphs, lists, code
//     blocks, links) among a few short ones; the note's list item is
//     clicked, and the clock runs until the Markdown view has loaded the
//     page and a frame of it has been drawn (two animation frames of the
//     page, reported back through the page's title). This is what a user
//     waits for the first time.
//   - warm opens: back to the list and the same click again, several times
//     in the same process.
//   - the floor: the same work on the same bytes without the window, in a
//     fresh process: the library's Markdown conversion of the same text,
//     the same page template around it, and that page loaded into a bare
//     browser view of the same size until loaded and drawn the same way.
//
//   window_note_bench [--runs N]     N fresh processes each (default 5); medians
//   window_note_bench --once         one window process, one line per figure
//   window_note_bench --floor W H    one floor process, a view of W x H
//   window_note_bench --markdown     prints the note's text
//
// Figures are printed, never judged: the target (a note drawn within
// 150 ms) is shown beside them.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "shell/KvAppConfig.h"
#include "shell/KvEncryptApi.h"
#include "storage/dmDb.h"
#include "test_home.h"
#include "test_notebook.h"
#include "window_bench_common.h"
#include "ui/editor/KvColorSchemes.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/web/KvMdTemplate.h"
#include "ui/window/FormMain.h"
#include "ui/window/KvApplication.h"

namespace {

using KvWindowBench::Figure;
using KvWindowBench::Ms;
using KvWindowBench::PeakKb;

// The note's size: 64 KiB of ASCII text.
constexpr int kNoteBytes = 64 * 1024;
// Warm opens measured after the first one, in the same process.
constexpr int kWarmOpens = 7;
// The editor's default font size and colour scheme, as a new user has them.
constexpr int kFontPoints = 14;
constexpr int kColorScheme = 5;

// The note: a project notebook page as people write them, from a fixed
// seed so that every process (window and floor) renders the same bytes.
// Sections of a heading, paragraphs with emphasis, inline code and links,
// a bullet list, a numbered list, a fenced code block and now and then a
// quote, until 64 KiB; the last paragraph is cut to make the size exact.
// The scheme's link, code and quote rules, as the window's page has them.
QString SchemeRules() {
    return KvMdTemplate::AccentRules(KvMdBrowser::ColorText(KvColorSchemes::LinkColor(kColorScheme)),
                                     KvMdBrowser::ColorText(KvColorSchemes::CodeColor(kColorScheme)),
                                     KvMdBrowser::ColorText(KvColorSchemes::QuoteColor(kColorScheme)));
}

QString NoteMarkdown() {
    static const char* vocab[] = {"server",  "garden",  "invoice", "travel", "kitchen", "project", "weekend",
                                  "library", "review",  "budget",  "coffee", "ticket",  "printer", "backup",
                                  "release", "meeting", "schedule", "notes", "design",  "migration"};
    std::mt19937 rng(64);
    std::uniform_int_distribution<int> word(0, 19), small(0, 99);
    auto words = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i) {
            if (i) s += QLatin1Char(' ');
            s += QString::fromLatin1(vocab[word(rng)]);
        }
        return s;
    };
    auto paragraph = [&](int link) {
        QString p = words(12) + QStringLiteral(" *") + words(2) + QStringLiteral("* ") + words(10) +
                    QStringLiteral(" **") + words(2) + QStringLiteral("** with `") +
                    QString::fromLatin1(vocab[word(rng)]) + QStringLiteral("_id` ") + words(9) +
                    QStringLiteral(", see [the ") + words(2) + QStringLiteral(" page](https://docs.example.org/") +
                    QString::number(link) + QStringLiteral("/") + QString::fromLatin1(vocab[word(rng)]) +
                    QStringLiteral(") and ") + words(14) + QStringLiteral(".\n\n");
        return p;
    };

    QString md = QStringLiteral("# Garden project notes\n\n") + paragraph(0);
    for (int section = 1;; ++section) {
        QString s = QStringLiteral("## ") + QString::number(section) + QStringLiteral(". ") + words(3) +
                    QStringLiteral("\n\n");
        for (int i = 0, n = 1 + small(rng) % 3; i < n; ++i) s += paragraph(section * 10 + i);
        s += QStringLiteral("### ") + words(2) + QStringLiteral("\n\n");
        for (int i = 0, n = 3 + small(rng) % 4; i < n; ++i)
            s += QStringLiteral("- ") + words(4 + small(rng) % 6) + QStringLiteral("\n");
        s += QStringLiteral("\n");
        for (int i = 0, n = 2 + small(rng) % 3; i < n; ++i)
            s += QString::number(i + 1) + QStringLiteral(". ") + words(6) + QStringLiteral(" `") +
                 QString::fromLatin1(vocab[word(rng)]) + QStringLiteral("`\n");
        s += QStringLiteral("\n```cpp\n");
        for (int i = 0, n = 6 + small(rng) % 8; i < n; ++i)
            s += QStringLiteral("    auto %1 = Load(\"%2\", %3);  // %4\n")
                     .arg(QString::fromLatin1(vocab[word(rng)]), QString::fromLatin1(vocab[word(rng)]))
                     .arg(small(rng))
                     .arg(words(3));
        s += QStringLiteral("```\n\n");
        if (small(rng) < 30) s += QStringLiteral("> ") + words(16) + QStringLiteral("\n\n");
        if (md.size() + s.size() > kNoteBytes) break;
        md += s;
    }
    while (md.size() < kNoteBytes) md += words(20) + QStringLiteral(" ");
    md.truncate(kNoteBytes);
    return md;
}

// Waits, handling events, until done() holds; false after the time-out.
bool Await(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A frame of the loaded page drawn: two animation frames of the page (the
// second starts only once the first has been produced), reported back
// through the page's title, which the page's own script never touches.
// Returns false when no frame came.
bool AwaitFrame(QWebEnginePage* page, int round) {
    const QString token = QStringLiteral("kv-frame-%1").arg(round);
    bool seen = false;
    const QMetaObject::Connection c =
        QObject::connect(page, &QWebEnginePage::titleChanged, [&](const QString& title) { seen |= title == token; });
    page->runJavaScript(
        QStringLiteral("requestAnimationFrame(function(){requestAnimationFrame(function(){document.title='%1';});});")
            .arg(token));
    const bool ok = Await([&] { return seen; });
    QObject::disconnect(c);
    return ok;
}

// One open: the time from its start (the click, or for the floor the
// conversion) to the page loaded, and to the page drawn.
struct Open {
    double handled = 0;  // the click's own handling (the window only)
    double loaded = 0;
    double drawn = 0;
    bool ok = false;
};

int Once(int argc, char** argv) {
    TestHome home;
    const QString path = home.Documents() + QStringLiteral("/note.kvdbx");
    const QString markdown = NoteMarkdown();
    qint64 noteId = 0;
    {
        // The notebook is set-up: made through the storage module before the
        // program starts, then closed.
        TestNotebook book;
        if (book.CreateAndOpen(path) != KVR_SUCCESS) return 1;
        qint64 id = 0;
        for (int i = 0; i < 12; ++i)
            book.AddRecord(id, QStringLiteral("Shopping list %1\n\n- bread\n- coffee\n").arg(i));
        if (book.AddRecord(noteId, markdown) != KVR_SUCCESS) return 1;
        for (int i = 0; i < 12; ++i) book.AddRecord(id, QStringLiteral("Meeting %1\n\nAgenda and notes.\n").arg(i));
        book.Db().CloseDb();
    }
    TKvAppConfig::GetFirstRunFlag();
    TKvAppConfig::SetPrivacyAgreement();
    TKvAppConfig::SaveRecentList({path}, QStringLiteral("Recent"));

    KvRegisterWebSchemes();
    QApplication app(argc, argv);
    KvApplication program;
    TFormMain& window = program.Window();
    window.resize(800, 600);
    window.show();
    auto* list = window.findChild<QListView*>(QStringLiteral("ListViewRecords"));
    auto* browser = window.findChild<KvMdBrowser*>(QStringLiteral("WebBrowserMd"));
    auto* back = window.findChild<QToolButton*>(QStringLiteral("toolBack"));
    KvMemTable& headers = *program.Storage().FDMemTableHeaders;
    if (!list || !browser || !back) {
        std::fprintf(stderr, "the window lacks the list, the Markdown view or the back button\n");
        return 1;
    }
    if (!Await([&] { return list->isVisible() && list->model() && list->model()->rowCount() > 0; })) {
        std::fprintf(stderr, "the list never filled\n");
        return 1;
    }
    QTest::qWait(200);  // the start's own late work, outside every figure

    bool loaded = false;
    QObject::connect(browser, &KvMdBrowser::PageLoaded, [&](bool ok) { loaded = ok; });
    // Clicks the note's list item (its body, away from the icon, tags and
    // menu) and waits for its page loaded and drawn.
    auto openNote = [&](int round) {
        Open o;
        int row = -1;
        for (int r = 0; r < headers.RecordCount(); ++r)
            if (headers.ValueAt(r, QStringLiteral("id")).toLongLong() == noteId) row = r;
        if (row < 0) return o;
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        const QPoint at = list->visualRect(index).topLeft() + QPoint(200, 20);
        loaded = false;
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        o.handled = Ms(t.nsecsElapsed());
        if (!Await([&] { return loaded; })) return o;
        o.loaded = Ms(t.nsecsElapsed());
        if (!AwaitFrame(browser->page(), round)) return o;
        o.drawn = Ms(t.nsecsElapsed());
        o.ok = true;
        return o;
    };

    const Open first = openNote(0);
    if (!first.ok) {
        std::fprintf(stderr, "the first open never drew the note\n");
        return 1;
    }
    Figure("first_handled_ms", first.handled);
    Figure("first_loaded_ms", first.loaded);
    Figure("first_drawn_ms", first.drawn);
    // The page the window loaded is the floor's page: the template around
    // the library's HTML of the same text, only the nonce and the click
    // address's token made anew.
    const QString expected = KvMdTemplate::Fill(
        KvMdTemplate::PixelSize(kFontPoints), KvMdBrowser::ColorText(KvColorSchemes::TextColor(kColorScheme)),
        KvMdBrowser::ColorText(KvColorSchemes::Background(kColorScheme)), browser->LastClickAddress(),
        KvEncrypt::GetHTMLFromMarkdownString(markdown), browser->LastNonce(), SchemeRules());
    Figure("same_page", browser->LastPageHtml() == expected ? 1 : 0);
    Figure("page_bytes", browser->LastPageHtml().toUtf8().size());
    Figure("view_w", browser->width());
    Figure("view_h", browser->height());

    std::vector<double> warmHandled, warmLoaded, warmDrawn;
    for (int i = 1; i <= kWarmOpens; ++i) {
        back->click();
        if (!Await([&] { return list->isVisible(); })) return 1;
        QTest::qWait(50);
        const Open o = openNote(i);
        if (!o.ok) {
            std::fprintf(stderr, "warm open %d never drew the note\n", i);
            return 1;
        }
        warmHandled.push_back(o.handled);
        warmLoaded.push_back(o.loaded);
        warmDrawn.push_back(o.drawn);
    }
    std::sort(warmHandled.begin(), warmHandled.end());
    std::sort(warmLoaded.begin(), warmLoaded.end());
    std::sort(warmDrawn.begin(), warmDrawn.end());
    Figure("warm_handled_ms", warmHandled[warmHandled.size() / 2]);
    Figure("warm_loaded_ms", warmLoaded[warmLoaded.size() / 2]);
    Figure("warm_drawn_ms", warmDrawn[warmDrawn.size() / 2]);
    Figure("peak_kb", PeakKb());
    window.close();
    return 0;
}

// The same conversion and the same page in a bare view of the window's
// size, with the library loaded, the view shown and its page process
// started before the clock, as in the window.
int Floor(int argc, char** argv, int width, int height) {
    const QString markdown = NoteMarkdown();
    if (!KvEncrypt::Load()) {
        std::fprintf(stderr, "libkvencrypt.so not found\n");
        return 1;
    }
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(width, height);
    view.show();

    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    auto page = [&](const QString& text) {
        return KvMdTemplate::Fill(KvMdTemplate::PixelSize(kFontPoints),
                                  KvMdBrowser::ColorText(KvColorSchemes::TextColor(kColorScheme)),
                                  KvMdBrowser::ColorText(KvColorSchemes::Background(kColorScheme)),
                                  KvMdTemplate::ClickAddress(KvMdTemplate::NewToken()),
                                  KvEncrypt::GetHTMLFromMarkdownString(text), KvMdTemplate::NewNonce(), SchemeRules());
    };
    // The window's editor page shows its empty document while the window
    // is built, which starts the browser's page process before any note is
    // opened; the bare view does the same before the clock.
    view.setHtml(page(QString()), QUrl());
    if (!Await([&] { return loaded; })) {
        std::fprintf(stderr, "the bare view never loaded the empty page\n");
        return 1;
    }
    QTest::qWait(200);

    auto open = [&](int round) {
        Open o;
        loaded = false;
        QElapsedTimer t;
        t.start();
        view.setHtml(page(markdown), QUrl());
        if (!Await([&] { return loaded; })) return o;
        o.loaded = Ms(t.nsecsElapsed());
        if (!AwaitFrame(view.page(), round)) return o;
        o.drawn = Ms(t.nsecsElapsed());
        o.ok = true;
        return o;
    };
    const Open first = open(0);
    if (!first.ok) {
        std::fprintf(stderr, "the bare view never drew the page\n");
        return 1;
    }
    Figure("floor_first_loaded_ms", first.loaded);
    Figure("floor_first_drawn_ms", first.drawn);
    std::vector<double> warm;
    for (int i = 1; i <= kWarmOpens; ++i) {
        QTest::qWait(50);
        const Open o = open(i);
        if (!o.ok) return 1;
        warm.push_back(o.drawn);
    }
    std::sort(warm.begin(), warm.end());
    Figure("floor_warm_drawn_ms", warm[warm.size() / 2]);
    // The library's conversion alone, once more after the opens.
    QElapsedTimer t;
    t.start();
    const qsizetype htmlSize = KvEncrypt::GetHTMLFromMarkdownString(markdown).size();
    Figure("floor_convert_ms", Ms(t.nsecsElapsed()));
    Figure("html_chars", static_cast<double>(htmlSize));
    Figure("peak_kb", PeakKb());
    return 0;
}

// Runs this program once with the arguments; adds its figures by name.
void RunOnce(const QString& self, const QStringList& args, std::map<std::string, std::vector<double>>& figures) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, args);
    if (!child.waitForFinished(300000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s run failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2) figures[parts[0].toStdString()].push_back(parts[1].toDouble());
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--once") return Once(argc, argv);
    if (mode == "--markdown") {
        std::fputs(NoteMarkdown().toUtf8().constData(), stdout);
        return 0;
    }
    if (mode == "--floor" && argc > 3) return Floor(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]));
    int runs = 5;
    if (mode == "--runs" && argc > 2) runs = std::max(1, std::atoi(argv[2]));

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // Window and floor take turns, so that a change in the machine's load
    // during the runs falls on both alike; the floor's view takes the size
    // of the window's.
    std::map<std::string, std::vector<double>> window, floor;
    QString w, h;
    for (int i = 0; i < runs; ++i) {
        RunOnce(self, {QStringLiteral("--once")}, window);
        if (i == 0) w = QString::number(window["view_w"][0]), h = QString::number(window["view_h"][0]);
        RunOnce(self, {QStringLiteral("--floor"), w, h}, floor);
    }

    const double first = Median(window["first_drawn_ms"]), floorFirst = Median(floor["floor_first_drawn_ms"]);
    const double warm = Median(window["warm_drawn_ms"]), floorWarm = Median(floor["floor_warm_drawn_ms"]);
    std::printf("a %d KB Markdown note opened from the list, view %sx%s, page %.0f bytes, median of %d fresh "
                "processes (ms)\n",
                kNoteBytes / 1024, qPrintable(w), qPrintable(h), Median(window["page_bytes"]), runs);
    std::printf("  %-34s %9.1f   target < 150; floor %.1f, ratio %.2f\n", "first open, click to drawn", first,
                floorFirst, floorFirst > 0 ? first / floorFirst : 0);
    std::printf("  %-34s %9.1f   floor %.1f\n", "first open, click to loaded", Median(window["first_loaded_ms"]),
                Median(floor["floor_first_loaded_ms"]));
    std::printf("  %-34s %9.1f   target < 150; floor %.1f, ratio %.2f (median of %d opens a process)\n",
                "warm open, click to drawn", warm, floorWarm, floorWarm > 0 ? warm / floorWarm : 0, kWarmOpens);
    std::printf("  %-34s %9.1f\n", "warm open, click to loaded", Median(window["warm_loaded_ms"]));
    std::printf("  %-34s %9.1f   first %.1f\n", "warm open, the click's own handling", Median(window["warm_handled_ms"]),
                Median(window["first_handled_ms"]));
    std::printf("  %-34s %9.1f\n", "the conversion alone (warm)", Median(floor["floor_convert_ms"]));
    std::printf("  peak memory %.0f MB (floor %.0f MB); the window's page is the floor's page: %s\n",
                Median(window["peak_kb"]) / 1024, Median(floor["peak_kb"]) / 1024,
                Median(window["same_page"]) == 1 ? "yes" : "NO");
    return 0;
}
