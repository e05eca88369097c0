// Commands that list: ls (records of a view, narrowed by tag and title
// search) and tags (the tags view with its counts).
//
// The facade shows one view at a time. ls combines them the only way that
// keeps each view's own meaning: it reads the primary view's rows in that
// view's order, then keeps those that the tag view and the search view also
// show. Fields are tab-separated, one record per line, with tabs and line
// breaks inside a field turned into spaces so that every record stays one
// line. With --json the same fields come as one JSON array instead.
//
// Both are entries of the table at the end of the file, each with one
// function over the notebook the tool opened for it.
#include <QHash>
#include <QSet>
#include <optional>

#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "shell/KvGlobal.h"
#include "storage/KvContentIndex.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvTables.h"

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

QSet<qint64> IdsShown(KvCliNotebook& nb, KvView view, const QString& text) {
    nb.Db().SetView(view, text);
    QSet<qint64> ids;
    KvMemTable& h = nb.Headers();
    const int idField = h.FieldIndex(KvField::Id);
    for (int i = 0; i < h.RecordCount(); ++i) ids.insert(h.ValueAt(i, idField).toLongLong());
    return ids;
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

// The narrowing views are read first, so that only the rows printed are
// formatted, and the output goes out in pieces rather than as one text the
// size of the whole list.
void Ls(const KvCliCall& call, KvCliNotebook& nb) {
    std::optional<QSet<qint64>> tagged, found;
    if (call.IsSet(kOptTag) || call.IsSet(kOptUntagged)) tagged = IdsShown(nb, kvViewOneTag, call.Value(kOptTag));
    if (call.IsSet(kOptSearch)) found = IdsShown(nb, kvViewTitleSearch, call.Value(kOptSearch));
    nb.Db().SetView(ViewOf(call), QString());
    // Cells by stored position: no value object per cell.
    KvMemTable& h = nb.Headers();
    const int idPos = h.StoredPosition(KvField::Id);
    const int urlPos = h.StoredPosition(KvField::Url);
    const int maskPos = h.StoredPosition(KvField::PasswordChecksum);
    const int favoritePos = h.StoredPosition(KvField::Favorited);
    const int titlePos = h.StoredPosition(KvField::Title);
    const int tagsPos = h.StoredPosition(KvField::Tags);
    const int createdPos = h.StoredPosition(KvField::CreatedAt);
    constexpr qsizetype kPiece = 64 * 1024;
    const bool json = call.IsSet(kKvCliOptJson);
    QString text;
    text.reserve(kPiece + 1024);
    if (json) text += u'[';
    bool first = true;
    for (int i = 0; i < h.RecordCount(); ++i) {
        const KvMemRow& row = h.RowAt(i);
        const qint64 id = h.IntAt(row, idPos);
        if ((tagged && !tagged->contains(id)) || (found && !found->contains(id))) continue;
        const qint64 image = KvTables::HeaderImageIndex(!h.TextEmpty(row, urlPos), !h.TextEmpty(row, maskPos),
                                                        h.IntAt(row, favoritePos));
        const qint64 created = h.IntAt(row, createdPos);
        if (json) {
            // One record per line inside the array, so the list still goes
            // out in pieces.
            const KvCliJson record{
                {"id", id},
                {"kind", (image & kvImageLink) ? "link" : "note"},
                {"locked", (image & kvImageLocked) != 0},
                {"favorite", (image & kvImageFavorite) != 0},
                {"title", KvCliJsonText(h.TextAt(row, titlePos))},
                {"tags", KvCliJsonText(h.TextAt(row, tagsPos))},
                {"created", KvCliJsonText(KvGlobal::FormatUnixTime(static_cast<quint32>(created)))},
                {"created_unix", created},
            };
            text += first ? QStringLiteral("\n") : QStringLiteral(",\n");
            text += QString::fromStdString(KvCliJsonDump(record));
            first = false;
        } else {
            text += QString::number(id);
            text += u'\t';
            text += Kind(image);
            text += u'\t';
            AppendOneLine(text, h.TextAt(row, titlePos));
            text += u'\t';
            if (!h.TextEmpty(row, tagsPos)) AppendOneLine(text, h.TextAt(row, tagsPos));
            text += u'\t';
            text += KvGlobal::FormatUnixTime(static_cast<quint32>(created));
            text += u'\n';
        }
        if (text.size() >= kPiece) {
            call.Terminal().Out(text);
            text.clear();
        }
    }
    if (json) text += first ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
    call.Terminal().Out(text);
}

void Tags(const KvCliCall& call, KvCliNotebook& nb) {
    nb.Db().SetView(kvViewTags, QString());
    KvMemTable& t = nb.Tags();
    const int tagField = t.FieldIndex(KvField::TagStr);
    const int numberField = t.FieldIndex(KvField::Number);
    if (call.IsSet(kKvCliOptJson)) {
        // The records without tags have an empty tag here, not a made-up name.
        KvCliJson list = KvCliJson::array();
        for (int i = 0; i < t.RecordCount(); ++i)
            list.push_back({{"tag", KvCliJsonText(t.ValueAt(i, tagField).toString())},
                            {"count", t.ValueAt(i, numberField).toLongLong()}});
        call.Terminal().Out(KvCliJsonDocument(list));
        return;
    }
    QString text;
    for (int i = 0; i < t.RecordCount(); ++i) {
        const QString tag = t.ValueAt(i, tagField).toString();
        text += QString::number(t.ValueAt(i, numberField).toLongLong()) + u'\t' +
                (tag.isEmpty() ? QStringLiteral("(no tags)") : OneLine(tag)) + u'\n';
    }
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
        .withNotebook = Tags,
    });
    return v;
}
