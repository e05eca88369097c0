// The tag list text rule; see the header.
#include "storage/KvTags.h"

namespace KvTags {

namespace {

// Every code point at or below the space, control characters included, separates items, which is
// the same set Join puts in quotes.
bool Blank(QChar c) { return c.unicode() <= u' '; }

}  // namespace

QStringList Split(const QString& text) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n && Blank(text[p])) ++p;
    while (p < n) {
        QString item;
        // A quoted item reads up to the next lone quote, and a doubled quote gives one quote, so
        // "a""b" gives a"b; without a closing quote the item runs to the end of the text.
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p].unicode() > u' ' && text[p] != u',') ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (p < n && Blank(text[p])) ++p;
        if (p < n && text[p] == u',') {
            // The loop ends once p reaches n, so a final comma would add nothing without this
            // line; "a," gives "a" and an empty item.
            if (p + 1 == n) items << QString();
            ++p;
            while (p < n && Blank(text[p])) ++p;
        }
    }
    return items;
}

QString Join(const QStringList& items) {
    // Joining a lone empty item would give empty text, which Split reads as no items, so it is
    // written as a pair of quotes instead.
    if (items.size() == 1 && items.front().isEmpty()) return QStringLiteral("\"\"");
    QStringList out;
    out.reserve(items.size());
    for (const QString& item : items) {
        bool quote = false;
        for (QChar c : item)
            if (c.unicode() <= u' ' || c == u'"' || c == u',') {
                quote = true;
                break;
            }
        if (!quote) {
            out << item;
            continue;
        }
        QString q = item;
        q.replace(u'"', QStringLiteral("\"\""));
        out << u'"' + q + u'"';
    }
    return out.join(u',');
}

}  // namespace KvTags
