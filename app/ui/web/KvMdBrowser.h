// KvMdBrowser: the embedded browser that shows a record's document (and the
// help text) rendered from Markdown. It builds the page from the template
// with the font size and the colours it is given, and it filters every
// navigation: a click into the page (the page's own click address) is
// reported as EnterClicked, a link as LinkClicked, and nothing else loads.
#pragma once

#include <QColor>
#include <QUrl>
#include <QWidget>

class KvMdBrowser : public QWidget {
    Q_OBJECT
public:
    explicit KvMdBrowser(QWidget* parent = nullptr);
    ~KvMdBrowser() override;

    // Renders the Markdown text and loads the page. fontPoints is the
    // editor's font size; the colours are the scheme's text and background.
    void ShowMdString(const QString& markdown, int fontPoints, const QColor& text, const QColor& background);

signals:
    // The page's click address: the user clicked into the rendered text.
    void EnterClicked();
    // A link of the document; the window opens it outside.
    void LinkClicked(const QUrl& url);
    // The page finished loading (tests, benchmarks).
    void PageLoaded(bool ok);
};
