// Commands that list: ls (records of a view, narrowed by tag and title
// search) and tags (the tags view with its counts).
//
// ls and tags read the list row by row from the file (TKvDb::ReadList) in the
// view's order, keeps the rows that the tag and title filters also keep and
// prints each as it comes, so its memory does not grow with the notebook.
// Fields are tab-separated, one record per line, with tabs and line breaks
// inside a field turned into spaces so that every record stays one line.
// With --json the same fields come as one JSON array instead.
//
// Both are entries of the table at the end of the file, each with one
// function over the notebook the tool opened for it.
#include <QHash>
#include <QSet>

#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "shell/KvGlobal.h"
#include "storage/KvContentIndex.h"
#include "storage/KvListReader.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvTables.h"
#include "storage/KvTags.h"

namespace {

// The views ls can show, by the name --view takes.
struct ViewName {
    const char* name;
    KvView view;
};
constexpr ViewName kViews[] = {{"all", kvViewAll},
                               {"visited", kvViewVisited},
                               {"notes", kvViewNotes},
                               {"links", kvViewLinks},
                               {"favorites", kvViewFavorites}};

const QString kOptView = QStringLiteral("view");
const QString kOptTag = QStringLiteral("tag");
const QString kOptUntagged = QStringLiteral("untagged");
const QString kOptSearch = QStringLiteral("search");

QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return text;
}

// Appends text to out as OneLine would give it, without a copy of its own.
void AppendOneLine(QString& out, QStringView text) {
    const qsizetype start = out.size();
    out += text;
    for (qsizetype i = start; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r') out[i] = u' ';
    }
}

// The list picture of a row in words: what it is, then its marks.
QString Kind(qint64 imageIndex) {
    QString kind = (imageIndex & kvImageLink) ? QStringLiteral("link") : QStringLiteral("note");
    if (imageIndex & kvImageLocked) kind += QStringLiteral(",locked");
    if (imageIndex & kvImageFavorite) kind += QStringLiteral(",favorite");
    return kind;
}

// The view --view names; throws on a name ls does not know.
KvView ViewOf(const KvCliCall& call) {
    if (!call.IsSet(kOptView)) return kvViewAll;
    const QString name = call.Value(kOptView);
    for (const ViewName& v : kViews)
        if (name == QLatin1String(v.name)) return v.view;
    throw KvCliUsageError{QStringLiteral("unknown view '%1'").arg(name)};
}

void CheckLs(const KvCliCall& call) {
    ViewOf(call);
    const bool byTag = call.IsSet(kOptTag);
    if (byTag && call.IsSet(kOptUntagged))
        throw KvCliUsageError{QStringLiteral("--tag and --untagged exclude each other")};
    if (byTag && call.Value(kOptTag).isEmpty())
        throw KvCliUsageError{QStringLiteral("--tag needs a tag; use --untagged")};
}

// The rows are read, filtered and printed one by one, straight from the
// file: the list is never held, and the output goes out in pieces rather
// than as one text the size of the whole list.
void Ls(const KvCliCall& call, KvCliNotebook& nb) {
    KvListQuery query;
    query.view = ViewOf(call);
    if (call.IsSet(kOptTag) || call.IsSet(kOptUntagged)) query.tag = call.Value(kOptTag);
    if (call.IsSet(kOptSearch)) query.title = call.Value(kOptSearch);
    constexpr qsizetype kPiece = 64 * 1024;
    const bool json = call.IsSet(kKvCliOptJson);
    QString text;
    text.reserve(kPiece + 1024);
    if (json) text += u'[';
    bool first = true;
    const KvActionResult r = nb.Db().ReadList(query, [&](const KvListEntry& row) {
        const qint64 image = KvTables::HeaderImageIndex(row.link, row.locked, row.favorited);
        const qint64 created = row.createdAt;
        if (json) {
            // One record per line inside the array, so the list still goes
            // out in pieces.
            const KvCliJson record{
                {"id", row.id},
                {"kind", (image & kvImageLink) ? "link" : "note"},
                {"locked", (image & kvImageLocked) != 0},
                {"favorite", (image & kvImageFavorite) != 0},
                {"title", KvCliJsonText(row.title)},
                {"tags", KvCliJsonText(row.tags)},
                {"created", KvCliJsonText(KvGlobal::FormatUnixTime(static_cast<quint32>(created)))},
                {"created_unix", created},
            };
            text += first ? QStringLiteral("\n") : QStringLiteral(",\n");
            text += QString::fromStdString(KvCliJsonDump(record));
            first = false;
        } else {
            text += QString::number(row.id);
            text += u'\t';
            text += Kind(image);
            text += u'\t';
            AppendOneLine(text, row.title);
            text += u'\t';
            AppendOneLine(text, row.tags);
            text += u'\t';
            text += KvGlobal::FormatUnixTime(static_cast<quint32>(created));
            text += u'\n';
        }
        if (text.size() >= kPiece) {
            call.Terminal().Out(text);
            text.clear();
        }
    });
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("ls"));
    if (json) text += first ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
    call.Terminal().Out(text);
}

// The tags view's counts, read row by row like ls: each distinct tag list
// is kept once with the number of its records, then split, so memory grows
// with the distinct lists, not with the notebook. Tags come in the order of
// their first appearance, newest records first, as in the window.
void Tags(const KvCliCall& call, KvCliNotebook& nb) {
    qint64 untagged = 0;
    QHash<QString, qsizetype> listIndex;
    std::vector<std::pair<QString, qint64>> lists;
    const KvActionResult r = nb.Db().ReadList(KvListQuery{}, [&](const KvListEntry& row) {
        if (row.tags.isEmpty()) {
            ++untagged;
            return;
        }
        auto it = listIndex.constFind(row.tags);
        if (it == listIndex.constEnd()) {
            it = listIndex.insert(row.tags, static_cast<qsizetype>(lists.size()));
            lists.emplace_back(row.tags, 0);
        }
        ++lists[static_cast<size_t>(*it)].second;
    });
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("tags"));
    // The records without tags first, under the empty tag.
    std::vector<std::pair<QString, qint64>> counts{{QString(), untagged}};
    QHash<QString, qsizetype> tagIndex;
    for (const auto& [list, records] : lists)
        for (const QString& tag : KvTags::Split(list)) {
            if (tag.isEmpty()) continue;
            auto it = tagIndex.constFind(tag);
            if (it == tagIndex.constEnd()) {
                it = tagIndex.insert(tag, static_cast<qsizetype>(counts.size()));
                counts.emplace_back(tag, 0);
            }
            counts[static_cast<size_t>(*it)].second += records;
        }
    if (call.IsSet(kKvCliOptJson)) {
        // The records without tags have an empty tag here, not a made-up name.
        KvCliJson list = KvCliJson::array();
        for (const auto& [tag, number] : counts) list.push_back({{"tag", KvCliJsonText(tag)}, {"count", number}});
        call.Terminal().Out(KvCliJsonDocument(list));
        return;
    }
    QString text;
    for (const auto& [tag, number] : counts)
        text += QString::number(number) + u'\t' + (tag.isEmpty() ? QStringLiteral("(no tags)") : OneLine(tag)) + u'\n';
    call.Terminal().Out(text);
}

// The names of the fields a search hit was found in, in the order search
// prints them.
QStringList FieldNames(unsigned fields) {
    static const std::pair<unsigned, const char*> kNames[] = {{kvSearchTitle, "title"},
                                                              {kvSearchLink, "link"},
                                                              {kvSearchTags, "tags"},
                                                              {kvSearchAccount, "account"},
                                                              {kvSearchDocument, "document"}};
    QStringList names;
    for (const auto& [bit, name] : kNames)
        if (fields & bit) names << QLatin1StringView(name);
    return names;
}

void CheckSearch(const KvCliCall& call) {
    if (KvSearchTerms(call.Args().mid(1).join(u' ')).empty())
        throw KvCliUsageError{QStringLiteral("search needs a term")};
}

// The terms are the arguments after the file, joined with spaces, so a
// quoted phrase given as one argument ('"brown fox"') stays one phrase.
void Search(const KvCliCall& call, KvCliNotebook& nb) {
    KvSearchResult result;
    const KvActionResult r = nb.Db().SearchContent(call.Args().mid(1).join(u' '), result);
    if (r != KVR_SUCCESS) nb.Fail(r, QStringLiteral("search"));
    KvMemTable& h = nb.Headers();
    const int idPos = h.StoredPosition(KvField::Id);
    const int titlePos = h.StoredPosition(KvField::Title);
    QHash<qint64, int> rowOf;
    for (int i = 0; i < h.RecordCount(); ++i) rowOf.insert(h.IntAt(h.RowAt(i), idPos), i);
    auto title = [&](qint64 id) {
        const auto it = rowOf.constFind(id);
        return it == rowOf.constEnd() ? QString() : QString(h.TextAt(h.RowAt(*it), titlePos));
    };
    if (call.IsSet(kKvCliOptJson)) {
        KvCliJson hits = KvCliJson::array();
        for (const KvSearchHit& hit : result.hits) {
            KvCliJson fields = KvCliJson::array();
            for (const QString& f : FieldNames(hit.fields)) fields.push_back(f.toStdString());
            hits.push_back({{"id", hit.id}, {"title", KvCliJsonText(title(hit.id))}, {"fields", fields}});
        }
        call.Terminal().Out(KvCliJsonDocument({{"hits", hits}, {"skipped", result.skipped}}));
        return;
    }
    QString text;
    for (const KvSearchHit& hit : result.hits) {
        text += QString::number(hit.id);
        text += u'\t';
        AppendOneLine(text, title(hit.id));
        text += u'\t';
        text += FieldNames(hit.fields).join(u',');
        text += u'\n';
    }
    call.Terminal().Out(text);
    if (result.skipped > 0)
        call.Terminal().Err(
            QStringLiteral("%1 record(s) under their own password were not searched\n").arg(result.skipped));
}

}  // namespace

std::vector<KvCliCommand> KvCliListCommands() {
    std::vector<KvCliCommand> v;
    v.push_back({
        .name = QStringLiteral("ls"),
        .synopsis =
            QStringLiteral("FILE [--view all|visited|notes|links|favorites] [--tag TAG | --untagged] [--search TEXT] "
                           "[--json]"),
        .summary = QStringLiteral("List records."),
        .details = QStringLiteral("Prints one line per record, fields separated by tabs: id, kind (note or\n"
                                  "link, then \",locked\" and \",favorite\" when they apply), title, tags,\n"
                                  "creation time. Newest first; the visited view orders by last opening.\n"
                                  "--tag shows records whose tag list contains TAG (letter case counts, and\n"
                                  "a longer tag containing TAG matches too, as in the window's tag view);\n"
                                  "--search matches titles without regard to letter case.\n"
                                  "--json prints one JSON array instead, one object per record with id,\n"
                                  "kind, locked, favorite, title, tags, created and created_unix (seconds).\n"),
        .options =
            {
                {{kOptView},
                 QStringLiteral("VIEW"),
                 QStringLiteral("all (default), visited, notes, links or favorites.")},
                {{kOptTag}, QStringLiteral("TAG"), QStringLiteral("Only records carrying TAG.")},
                {{kOptUntagged}, QString(), QStringLiteral("Only records without tags.")},
                {{kOptSearch}, QStringLiteral("TEXT"), QStringLiteral("Only records whose title contains TEXT.")},
                KvCliJsonOption(),
            },
        .minArgs = 1,
        .maxArgs = 1,
        .withoutList = true,
        .check = CheckLs,
        .withNotebook = Ls,
    });
    v.push_back({
        .name = QStringLiteral("search"),
        .synopsis = QStringLiteral("FILE TERMS... [--json]"),
        .summary = QStringLiteral("Find records by the text inside them."),
        .details = QStringLiteral("Searches the title, link, tags, account name and document of every record\n"
                                  "(never the account password) for records holding all TERMS, without\n"
                                  "regard to letter case or accents; a term matches inside words, in any\n"
                                  "script. Text in double quotes is one phrase. Prints one line per record,\n"
                                  "fields separated by tabs: id, title, and the fields where a term matched\n"
                                  "(title, link, tags, account, document). Title hits come first, then\n"
                                  "newest first. Records under their own password are not searched; their\n"
                                  "number goes to standard error. --json prints one JSON object instead,\n"
                                  "with hits (id, title, fields) and skipped.\n"),
        .options = {KvCliJsonOption()},
        .minArgs = 2,
        .maxArgs = kKvCliAnyCount,
        .check = CheckSearch,
        .withNotebook = Search,
    });
    v.push_back({
        .name = QStringLiteral("tags"),
        .synopsis = QStringLiteral("FILE [--json]"),
        .summary = QStringLiteral("List the tags with the number of records carrying each."),
        .details = QStringLiteral("Prints one line per tag, the count, a tab and the tag, in order of first\n"
                                  "appearance (newest records first); the first line counts the records\n"
                                  "without tags, under the name \"(no tags)\". --json prints one JSON array\n"
                                  "of objects with tag and count instead, the untagged records under the\n"
                                  "empty tag.\n"),
        .options = {KvCliJsonOption()},
        .minArgs = 1,
        .maxArgs = 1,
        .withoutList = true,
        .withNotebook = Tags,
    });
    return v;
}
