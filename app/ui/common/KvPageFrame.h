// KvPageFrame: the common frame of a page: a toolbar row (a back button, the
// title, room for more buttons on the right) over the page's body.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

class KvPageFrame {
public:
    // Builds the toolbar and an empty body inside page.
    explicit KvPageFrame(QWidget* page);

    QWidget* Toolbar() const { return _toolbar; }
    QToolButton* BackButton() const { return _back; }
    QLabel* Title() const { return _title; }
    // Buttons put here line up at the right of the toolbar.
    QHBoxLayout* ToolbarRight() const { return _right; }
    QVBoxLayout* Body() const { return _body; }

private:
    QWidget* _toolbar;
    QToolButton* _back;
    QLabel* _title;
    QHBoxLayout* _right;
    QVBoxLayout* _body;
};
