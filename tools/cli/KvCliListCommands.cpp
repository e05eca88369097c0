// Commands that list: ls (records of a view, narrowed by tag and title
// search) and tags (the tags view with its counts).
//
// The facade shows one view at a time. ls combines them the only way that
// keeps each view's own meaning: it reads the primary view's rows in that
// view's order, then keeps those that the tag view and the search view also
// show. Fields are tab-separated, one record per line, with tabs and line
// breaks inside a field turned into spaces so that every record stays one
// line.
#include <QSet>
#include <optional>

#include "KvCliCommand.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "storage/KvMemTable.h"

namespace {

struct ViewName {
    const char* name;
    int view;
};
constexpr ViewName kViews[] = {{"all", 0}, {"visited", 1}, {"notes", 2}, {"links", 3}, {"favorites", 4}};

QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return text;
}

// The list picture of a row in words: what it is, then its marks.
QString Kind(qint64 imageIndex) {
    QString kind = (imageIndex & 4) ? QStringLiteral("link") : QStringLiteral("note");
    if (imageIndex & 2) kind += QStringLiteral(",locked");
    if (imageIndex & 1) kind += QStringLiteral(",favorite");
    return kind;
}

QSet<qint64> IdsShown(KvCliNotebook& nb, int view, const QString& text) {
    nb.Db().SetView(view, text);
    QSet<qint64> ids;
    KvMemTable& h = nb.Headers();
    for (int i = 0; i < h.RecordCount(); ++i) ids.insert(h.ValueAt(i, QStringLiteral("id")).toLongLong());
    return ids;
}

class LsCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("ls"); }
    QString Synopsis() const override {
        return QStringLiteral(
            "FILE [--view all|visited|notes|links|favorites] [--tag TAG | --untagged] [--search TEXT]");
    }
    QString Summary() const override { return QStringLiteral("List records."); }
    QString Details() const override {
        return QStringLiteral(
            "Prints one line per record, fields separated by tabs: id, kind (note or\n"
            "link, then \",locked\" and \",favorite\" when they apply), title, tags,\n"
            "creation time. Newest first; the visited view orders by last opening.\n"
            "--tag shows records whose tag list contains TAG (letter case counts, and\n"
            "a longer tag containing TAG matches too, as in the window's tag view);\n"
            "--search matches titles without regard to letter case.\n");
    }
    std::vector<KvCliOption> Options() const override {
        return {
            {{QStringLiteral("view")},
             QStringLiteral("VIEW"),
             QStringLiteral("all (default), visited, notes, links or favorites.")},
            {{QStringLiteral("tag")}, QStringLiteral("TAG"), QStringLiteral("Only records carrying TAG.")},
            {{QStringLiteral("untagged")}, QString(), QStringLiteral("Only records without tags.")},
            {{QStringLiteral("search")},
             QStringLiteral("TEXT"),
             QStringLiteral("Only records whose title contains TEXT.")},
        };
    }
    int MinArgs() const override { return 1; }
    int MaxArgs() const override { return 1; }
    void Run(const KvCliCall& call) override {
        int view = 0;
        if (call.IsSet(QStringLiteral("view"))) {
            const QString name = call.Value(QStringLiteral("view"));
            view = -1;
            for (const ViewName& v : kViews)
                if (name == QLatin1String(v.name)) view = v.view;
            if (view < 0) throw KvCliUsageError{QStringLiteral("unknown view '%1'").arg(name)};
        }
        const bool byTag = call.IsSet(QStringLiteral("tag"));
        const bool untagged = call.IsSet(QStringLiteral("untagged"));
        if (byTag && untagged) throw KvCliUsageError{QStringLiteral("--tag and --untagged exclude each other")};
        const QString tag = call.Value(QStringLiteral("tag"));
        if (byTag && tag.isEmpty()) throw KvCliUsageError{QStringLiteral("--tag needs a tag; use --untagged")};

        KvCliNotebook nb(call.Arg(0), call.Terminal());
        struct Row {
            qint64 id;
            QString line;
        };
        std::vector<Row> rows;
        nb.Db().SetView(view, QString());
        KvMemTable& h = nb.Headers();
        for (int i = 0; i < h.RecordCount(); ++i) {
            const qint64 id = h.ValueAt(i, QStringLiteral("id")).toLongLong();
            const QStringList fields{QString::number(id),
                                     Kind(h.ValueAt(i, QStringLiteral("image_index")).toLongLong()),
                                     OneLine(h.ValueAt(i, QStringLiteral("title")).toString()),
                                     OneLine(h.ValueAt(i, QStringLiteral("tags")).toString()),
                                     h.ValueAt(i, QStringLiteral("created_at_str")).toString()};
            rows.push_back({id, fields.join(u'\t')});
        }
        std::optional<QSet<qint64>> tagged, found;
        if (byTag || untagged) tagged = IdsShown(nb, 6, byTag ? tag : QString());
        if (call.IsSet(QStringLiteral("search"))) found = IdsShown(nb, 7, call.Value(QStringLiteral("search")));
        QString text;
        for (const Row& r : rows) {
            if (tagged && !tagged->contains(r.id)) continue;
            if (found && !found->contains(r.id)) continue;
            text += r.line + u'\n';
        }
        call.Terminal().Out(text);
    }
};

class TagsCommand final : public KvCliCommand {
public:
    QString Name() const override { return QStringLiteral("tags"); }
    QString Synopsis() const override { return QStringLiteral("FILE"); }
    QString Summary() const override {
        return QStringLiteral("List the tags with the number of records carrying each.");
    }
    QString Details() const override {
        return QStringLiteral(
            "Prints one line per tag, the count, a tab and the tag, in order of first\n"
            "appearance (newest records first); the first line counts the records\n"
            "without tags, under the name \"(no tags)\".\n");
    }
    int MinArgs() const override { return 1; }
    int MaxArgs() const override { return 1; }
    void Run(const KvCliCall& call) override {
        KvCliNotebook nb(call.Arg(0), call.Terminal());
        nb.Db().SetView(5, QString());
        KvMemTable& t = nb.Tags();
        QString text;
        for (int i = 0; i < t.RecordCount(); ++i) {
            const QString tag = t.ValueAt(i, QStringLiteral("tag_str")).toString();
            text += QString::number(t.ValueAt(i, QStringLiteral("number")).toLongLong()) + u'\t' +
                    (tag.isEmpty() ? QStringLiteral("(no tags)") : OneLine(tag)) + u'\n';
        }
        call.Terminal().Out(text);
    }
};

}  // namespace

std::vector<std::unique_ptr<KvCliCommand>> KvCliListCommands() {
    std::vector<std::unique_ptr<KvCliCommand>> v;
    v.push_back(std::make_unique<LsCommand>());
    v.push_back(std::make_unique<TagsCommand>());
    return v;
}
